#!/usr/bin/env python3
"""The cost of a change: two builds of zep-run (the main a change starts from and the
change) on the same files and the same scripts, one process a run, interleaved pair by pair
(old, new, then new, old in the next round), with one thread and with all of them, and for
each row the medians of both and the ratios new / old of the CPU time (user + system, and
each apart), the wall time and the peak resident memory (GNU time's). A ratio of CPU or
peak above 1.10 is flagged with "!": a road that got slower or bigger is mended or named.
The load (the one-minute average) is printed beside every row and at the start and the end.

The table:
- every format's whole road, opened (a process that opens the file and ends) and saved (a
  process that opens the picture's FDIB file and saves it in the format): PNG at the level
  the settings store, TIFF, JPEG, FITS of floats, plain and tile-compressed (GZIP), and
  FDIB, each on a 6000 x 4000 photograph and on a 640 x 480 one;
- the everyday commands on the 6000 x 4000 photograph (opened from FDIB): Lanczos-3 to
  50%, Gaussian blur of sigma 2, unsharp mask, median of radius 1, Gamma 2 by F2, Scale
  and Shift to [0,255];
- a row of 30 commands, one after another in one process, on 640 x 480 and on 1000 x 1000.

    bench/compare.py OLD_BUILD NEW_BUILD [--repeat N] [--quick] [--only REGEX] [--work DIR]

A build is a build folder holding tools/zep-run (or the zep-run itself); the inputs are
made once, by the old build, into the work folder (default: NEW_BUILD/compare). No test
runs this: it is a measurement the developer runs and puts in the change's closing note.
"""
import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # it imports its neighbour; the tree stays as checked out
sys.path.insert(0, HERE)
from everyday import Failed, run, uptime  # noqa: E402  (its neighbour, imported by path)
PYTHON = "/usr/bin/python3"
ALL = os.cpu_count() or 1
FLAG = 1.10

# The row of 30 commands: each at its defaults, the picture changing as they go (colour
# spaces there and back, both layers, blurs and sharpeners, flips and point operations).
ROW_OF_30 = [
    "Negative", "GammaAdjustment", "ScaleAndShiftTo0255", "ClipNegativeValuesToZero",
    "AddSubtractConstant", "MultiplyDivideByConstant", "HistogramEqualization",
    "Rotate90Degrees", "VerticalFlip", "HorizontalFlip", "Fast3x3Average", "LensBlur",
    "Median", "WeightedMajorityWithMinimumRange", "GaussianBlur", "MotionBlur", "UnsharpMask",
    "Xsharpen", "BilateralFilter", "FastBilateralApproximation", "Hsv", "Rgb", "YCbCr", "Rgb",
    "CreateSecondLayer", "ExchangeLayers", "AddSubtractLayers", "Minimum", "Maximum",
    "Negative",
]
assert len(ROW_OF_30) == 30

# Each format: the file name's ending and the settings its save takes.
FORMATS = [
    ("PNG", "png", ""),
    ("TIFF", "tif", ""),
    ("JPEG", "jpg", ""),
    ("FITS", "fit", "set fitsBitDepth 32 bit floating point\nset fitsCompression 0\n"),
    ("FITS GZIP tiles", "fit", "set fitsBitDepth 32 bit floating point\nset fitsCompression 2\n"),
    ("FDIB", "fdib", ""),
]

SIZES = [("24 MP", 6000, 4000), ("640x480", 640, 480)]

EVERYDAY = [
    ("Lanczos-3 50%", "set precedence Horizontal Scale (Maintain Aspect Ratio)\n"
                      "set horizontalScaleFactor 0.5\nset lanczosOrder 3\ncommand Lanczos\n"),
    ("Gaussian sigma 2", "set gaussianSx 2\nset gaussianSy 2\ncommand GaussianBlur\n"),
    ("unsharp mask", "command UnsharpMask\n"),
    ("median radius 1", "set medianRadius 1\nset medianGaussianWeighted False\n"
                        "command Median\n"),
    ("Gamma 2 by F2", "set gamma 2\ncommand GammaAdjustment\nf2\n"),
    ("Scale and Shift", "command ScaleAndShiftTo0255\n"),
]

HEAD = "new\nset autoQuery False\nset conditional False\n"


def zep_run(build):
    path = os.path.join(build, "tools", "zep-run") if os.path.isdir(build) else build
    if not os.access(path, os.X_OK):
        raise SystemExit(f"no zep-run at {path}")
    return os.path.abspath(path)


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def measure(zep, script, home, threads):
    """One process: wall, user and system seconds and the peak resident bytes (everyday.run,
    GNU time's figures)."""
    r, _ = run([zep, "--threads", str(threads), "--home", home, script])
    return r.wall, r.user, r.system, r.peak


class Compare:
    def __init__(self, old, new, work, repeat):
        self.old, self.new = zep_run(old), zep_run(new)
        self.work = os.path.abspath(work)
        self.repeat = repeat
        os.makedirs(self.work, exist_ok=True)

    def path(self, *names):
        return os.path.join(self.work, *names)

    def inputs(self):
        """The photographs as TIFF (bench/road_input.py), then every format's file of each,
        written by the old build, so that both builds open the same bytes."""
        for label, w, h in SIZES + [("1000x1000", 1000, 1000)]:
            tag = f"{w}x{h}"
            done = self.path(f"inputs-{tag}.done")
            if os.path.exists(done):
                continue
            print(f"making the {label} inputs ...", flush=True)
            tif = self.path(f"photo-{tag}.tif")
            subprocess.run([PYTHON, os.path.join(HERE, "road_input.py"), tif, str(w), str(h)],
                           check=True)
            lines = [HEAD, f"open {tif}\n"]
            for name, ext, settings in FORMATS:
                lines.append(settings + f"save {self.file(name, ext, tag)}\n")
            lines.append("quit\n")
            script = self.path(f"make-{tag}.zep")
            with open(script, "w") as f:
                f.write("".join(lines))
            home = self.path("home-inputs")
            os.makedirs(home, exist_ok=True)
            subprocess.run([self.old, "--home", home, script], check=True,
                           stdout=subprocess.DEVNULL)
            open(done, "w").close()

    def file(self, name, ext, tag):
        return self.path(f"in-{tag}-{name.replace(' ', '-').lower()}.{ext}")

    def rows(self):
        rows = []
        for label, w, h in SIZES:
            tag = f"{w}x{h}"
            fdib = self.file("FDIB", "fdib", tag)
            for name, ext, settings in FORMATS:
                rows.append((f"open {name} {label}",
                             HEAD + f"open {self.file(name, ext, tag)}\nquit\n"))
                out = self.path(f"out-{tag}.{ext}")
                rows.append((f"save {name} {label}",
                             HEAD + settings + f"open {fdib}\nsave {out}\nquit\n"))
        fdib = self.file("FDIB", "fdib", "6000x4000")
        for label, text in EVERYDAY:
            rows.append((f"{label} 24 MP", HEAD + f"open {fdib}\n{text}quit\n"))
        for label, tag in (("640x480", "640x480"), ("1000x1000", "1000x1000")):
            commands = "".join(f"command {c}\n" for c in ROW_OF_30)
            rows.append((f"30 commands {label}",
                         HEAD + f"open {self.file('FDIB', 'fdib', tag)}\n{commands}quit\n"))
        return rows

    def row(self, label, text):
        slug = re.sub(r"[^a-z0-9]+", "-", label.lower()).strip("-")
        script = self.path(f"{slug}.zep")
        with open(script, "w") as f:
            f.write(text)
        runs = {}
        loads = []
        for r in range(self.repeat):
            for threads in (1, ALL):
                # Pairs side by side, each build first in every other round.
                order = [("old", self.old), ("new", self.new)]
                if r % 2:
                    order.reverse()
                for side, zep in order:
                    home = self.path(f"home-{side}")
                    os.makedirs(home, exist_ok=True)
                    # Each run starts from the same settings: none kept from the last.
                    ini = os.path.join(home, "zep.ini")
                    if os.path.exists(ini):
                        os.remove(ini)
                    loads.append(load())
                    runs.setdefault((side, threads), []).append(
                        measure(zep, script, home, threads))
        lines = []
        for threads in (1, ALL):
            med = {side: [statistics.median(run[k] for run in runs[(side, threads)])
                          for k in range(4)] for side in ("old", "new")}
            o, n = med["old"], med["new"]

            def ratio(a, b):
                return b / a if a > 0 else float("nan")

            cpu = ratio(o[1] + o[2], n[1] + n[2])
            peak = ratio(o[3], n[3])
            flag = "!" if cpu > FLAG or peak > FLAG else ""
            lines.append(
                f"{label:<28} {threads:3d} {o[0]:7.3f} {n[0]:7.3f} {o[1]:7.3f} {n[1]:7.3f} "
                f"{o[2]:6.3f} {n[2]:6.3f} {o[3] / 1e6:7.0f} {n[3] / 1e6:7.0f}  "
                f"{cpu:5.2f} {ratio(o[1], n[1]):5.2f} {ratio(o[2], n[2]):5.2f} "
                f"{ratio(o[0], n[0]):5.2f} {peak:5.2f} {flag:1} "
                f"{statistics.median(loads):5.1f}")
        return lines


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("--repeat", type=int, default=3, help="pairs of each row (default 3)")
    p.add_argument("--quick", action="store_true", help="one pair of each row")
    p.add_argument("--only", help="the rows whose name matches this regular expression")
    p.add_argument("--work", help="the folder of the inputs (default NEW_BUILD/compare)")
    a = p.parse_args()
    new_dir = a.new if os.path.isdir(a.new) else os.path.dirname(os.path.dirname(a.new))
    c = Compare(a.old, a.new, a.work or os.path.join(new_dir, "compare"),
                1 if a.quick else a.repeat)
    started = time.perf_counter()
    print(f"old: {c.old}\nnew: {c.new}")
    print(f"uptime at the start: {uptime()}", flush=True)
    c.inputs()
    print(f"{ALL} hardware threads; the medians of {c.repeat} interleaved pair(s); seconds, "
          "peak resident MB (10^6 bytes); ratios new / old (CPU = user + system); "
          f"'!': CPU or peak above {FLAG:.2f}; load: the one-minute average during the row")
    print(f"{'row':<28} {'thr':>3} {'wall s':>15} {'user s':>15} {'system s':>13} "
          f"{'peak MB':>15}  {'CPU':>5} {'user':>5} {'sys':>5} {'wall':>5} {'peak':>5}   "
          f"{'load':>5}")
    print(f"{'':<28} {'':>3} {'old':>7} {'new':>7} {'old':>7} {'new':>7} {'old':>6} {'new':>6} "
          f"{'old':>7} {'new':>7}")
    failed = 0
    for label, text in c.rows():
        if a.only and not re.search(a.only, label):
            continue
        try:
            for line in c.row(label, text):
                print(line, flush=True)
        except Failed as e:
            failed += 1
            print(f"{label}: failed, left out\n{e}", flush=True)
    print(f"uptime at the end: {uptime()}")
    print(f"the run took {(time.perf_counter() - started) / 60:.1f} minutes")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
