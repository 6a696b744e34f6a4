#!/usr/bin/env python3
"""The first touch of a picture: the whole road (open a 6000 x 4000 8-bit TIFF, one
command, save it) at one thread, where the system time is mostly the kernel's first touch
of the float picture's pages (and of the saved file's pages in the file cache), run again
and again, each run after the fresh-memory probe's figure (bench/fresh.cpp, one thread,
256 MB). The same program runs also with its huge pages withheld (the preloaded
zep-no-huge-pages library turns its requests for huge pages into refusals), so that the
large planes come in 4 KB pages, interleaved with the runs as built.

Printed per road and build: the system time's smallest, median and largest value over the
runs (its spread), the user and wall time, the peak, the anonymous memory in huge pages
after the command (zep-run's `memory`), the system milliseconds per MB of the peak, and the
machine's counters of /proc/vmstat summed over the runs: synchronous compactions (a fault
of a region that asks for huge pages compacts memory while the process waits, when no free
huge page is left), huge pages faulted in, and faults that fell back to 4 KB pages. Beside
them the probe's spread: fresh memory, memory touched again, memory given back and asked
for again at once, and fresh memory in 4 KB pages. The machine's load is given at the start
and the end.

Where fresh memory costs many times memory given back and asked for again, the first touch
waits for a virtual machine's host to back pages the guest had handed back to it; that
share swings with the host's load, not with anything the program does.

    bench/first_touch.py BUILD_DIR [--runs N] [--work DIR] [--before ZEP-RUN]

BUILD_DIR holds tools/zep-run, bench/fresh-memory and bench/libzep-no-huge-pages.so
(scripts/bench builds build/bench). --before names another build's zep-run, whose runs are
interleaved with this one's (probe, this, 4 KB, before; then probe, before, 4 KB, this; ...)
so that all meet the same machine; it must know the `memory` statement (from ca169fb on).
"""
import argparse
import os
import re
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import rowfigures  # noqa: E402

PYTHON = "/usr/bin/python3"
W, H = 6000, 4000


def scripts(work, photo):
    with open(os.path.join(HERE, "..", "tests", "ops", "resize", "lanczos_half.zep.in")) as f:
        half = f.read()
    gauss = ("new\nset autoQuery False\nset conditional False\nset gaussianSx 2\n"
             f"set gaussianSy 2\nopen @IN@\ncommand GaussianBlur\nsave @OUT@\nquit\n")
    roads = []
    for name, text in (("Gaussian sigma 2", gauss), ("Lanczos-3 50%", half)):
        job = name.split()[0].lower()
        out = os.path.join(work, f"{job}.tif")
        script = os.path.join(work, f"{job}.zep")
        # The huge pages are read after the command, while the picture is live.
        text = text.replace("save @OUT@", "memory\nsave @OUT@")
        with open(script, "w") as f:
            f.write(text.replace("@IN@", photo).replace("@OUT@", out))
        roads.append((name, script, out))
    return roads


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


VMSTAT = ("compact_stall", "thp_fault_alloc", "thp_fault_fallback")


def vmstat():
    with open("/proc/vmstat") as f:
        counters = dict(line.split() for line in f)
    return [int(counters.get(k, 0)) for k in VMSTAT]


def probe_figures(probe):
    """The probe's fresh, again, reused and 4 KB ms/MB now, on one thread over 256 MB."""
    done = rowfigures.command([probe, "256", "1"]).out
    found = re.search(r"^fresh ([0-9.eE+-]+) ms/MB again ([0-9.eE+-]+) ms/MB reused "
                      r"([0-9.eE+-]+) ms/MB small ([0-9.eE+-]+) ms/MB", done.stdout, re.M)
    if not found:
        raise SystemExit(f"the fresh-memory probe {probe} printed {done.stdout!r}")
    return [float(x) for x in found.groups()]


def spread(values, unit="", digits=2):
    return (f"{min(values):.{digits}f} / {statistics.median(values):.{digits}f} / "
            f"{max(values):.{digits}f}{unit}")


def huge_pages(figures):
    """The most huge-page MB a run's `memory` statement printed, or that none did."""
    read = [h for _, _, h in figures if h == h]
    return f"{max(read):.0f} MB" if read else "not printed"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("--runs", type=int, default=8)
    p.add_argument("--work")
    p.add_argument("--before")
    a = p.parse_args()
    build = os.path.abspath(a.build)
    zep = os.path.join(build, "tools", "zep-run")
    probe = os.path.join(build, "bench", "fresh-memory")
    no_huge = os.path.join(build, "bench", "libzep-no-huge-pages.so")
    for need in (zep, probe, no_huge):
        if not os.access(need, os.R_OK | (os.X_OK if need != no_huge else 0)):
            raise SystemExit(f"no {need}: build it first (scripts/bench)")
    work = a.work or tempfile.mkdtemp(prefix="zep-first-touch-")
    os.makedirs(os.path.join(work, "home"), exist_ok=True)
    photo = os.path.join(work, "photo.tif")
    if not os.path.exists(photo):
        rowfigures.command([PYTHON, os.path.join(HERE, "road_input.py"), photo, str(W), str(H)])
    small = dict(os.environ, LD_PRELOAD=no_huge)
    builds = [("this build", zep, None), ("4 KB pages", zep, small)]
    if a.before:
        builds.append(("before", os.path.abspath(a.before), None))
    print(f"First touch of the float picture: whole roads at 1 thread, {a.runs} runs each, "
          f"smallest / median / largest (load {load()})")
    for name, script, out in scripts(work, photo):
        probes, runs = [], {label: [] for label, _, _ in builds}
        for run in range(a.runs):
            probes.append(probe_figures(probe))
            for label, program, env in builds if run % 2 == 0 else builds[::-1]:
                if os.path.exists(out):
                    os.remove(out)
                before = vmstat()
                t = rowfigures.command([program, "--threads", "1", "--home",
                                        os.path.join(work, "home"), script], env=env)
                after = vmstat()
                if not os.path.exists(out) or not os.path.getsize(out):
                    raise SystemExit(f"{program} wrote no {out}")
                found = re.search(r"^memory .* huge ([0-9.]+) MB", t.out.stdout, re.M)
                huge = float(found.group(1)) if found else float("nan")
                runs[label].append((t, [b - a for a, b in zip(before, after)], huge))
        fresh, again, reused, small_pages = zip(*probes)
        print(f"  {name} road; fresh memory {spread(fresh, ' ms/MB', 3)}, again "
              f"{spread(again, ' ms/MB', 3)}, given back and reused {spread(reused, ' ms/MB', 3)}"
              f", fresh in 4 KB pages {spread(small_pages, ' ms/MB', 3)}")
        for label, figures in runs.items():
            system = [t.system / 1e3 for t, _, _ in figures]
            per_mb = [t.system / t.peak for t, _, _ in figures if t.peak]
            counters = [sum(d[i] for _, d, _ in figures) for i in range(len(VMSTAT))]
            print(f"    {label:<11} system {spread(system, ' s')}, user "
                  f"{statistics.median(t.user for t, _, _ in figures) / 1e3:.2f} s, CPU "
                  f"{statistics.median(t.cpu for t, _, _ in figures) / 1e3:.2f} s, wall "
                  f"{statistics.median(t.wall for t, _, _ in figures) / 1e3:.2f} s, peak "
                  f"{max(t.peak or 0 for t, _, _ in figures):.0f} MB, in huge pages "
                  f"{huge_pages(figures)}; system {spread(per_mb, ' ms/MB', 3)}"
                  f" of the peak; over the runs (machine-wide) compaction stalls {counters[0]},"
                  f" huge pages faulted {counters[1]}, fallbacks to 4 KB {counters[2]}")
    print(f"  (load {load()})")


if __name__ == "__main__":
    main()
