"""The figures a peer script prints beside each of its times, as bench/peerline.h does for
the benchmark programs: every measurement carries its own wall time, user and system CPU
apart (system time is mostly the kernel clearing fresh pages) and peak resident memory,
and a row prints them beside the fresh-memory probe's figure to read them against (the
milliseconds a megabyte costs at its first touch: the program bench/fresh.cpp, found by
ZEP_FRESH_MEMORY, which scripts/bench sets).

    t = measure(lambda: work())           # a call in this process
    t = command([...], env=...)           # a process of its own, by the kernel's account
    t = best(3, lambda: measure(...))     # the best of several
    print(row_text(t), "|", figures(t, threads))
"""
import os
import re
import resource
import subprocess
import tempfile
import threading
import time


class Times:
    """What one stretch of work took: wall, user and system milliseconds, and the peak
    resident MB while it ran with its rise over what was resident when it began (for a
    process of its own: its whole peak). `out` is what the work returned (a command: its
    CompletedProcess)."""

    def __init__(self, wall, user, system, peak, rise, out=None):
        # peak and rise are None where the peak was not measured
        self.wall, self.user, self.system, self.peak, self.rise = wall, user, system, peak, rise
        self.out = out

    @property
    def cpu(self):
        return self.user + self.system

    def less(self, other):
        """These figures less another's (a timed part that also did the other's work, such
        as a peer's read of its file): the times subtracted, the peak kept."""
        return Times(self.wall - other.wall, self.user - other.user,
                     self.system - other.system, self.peak, self.rise, self.out)

    def scaled(self, factor):
        """The times multiplied by factor (ms from another unit, or a share), peak kept."""
        return Times(self.wall * factor, self.user * factor, self.system * factor, self.peak,
                     self.rise, self.out)


def _status_mb(field):
    try:
        with open("/proc/self/status") as f:
            found = re.search(rf"^{field}:\s+(\d+) kB", f.read(), re.M)
        return int(found.group(1)) * 1024 / 1e6 if found else 0.0
    except OSError:
        return 0.0


def _reset_peak():
    # The process's peak back to what is resident now, so that the peak read after the
    # work is the work's; where the kernel refuses, it stays the peak so far.
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def measure(work, thread=False):
    """The figures of one call of work in this process; with thread=True the CPU is the
    calling thread's alone (the steadier figure where the call runs on that thread)."""
    _reset_peak()
    before = _status_mb("VmRSS")
    who = resource.RUSAGE_THREAD if thread else resource.RUSAGE_SELF
    u0 = resource.getrusage(who)
    start = time.perf_counter()
    out = work()
    wall = time.perf_counter() - start
    u1 = resource.getrusage(who)
    peak = _status_mb("VmHWM")
    return Times(1e3 * wall, 1e3 * (u1.ru_utime - u0.ru_utime), 1e3 * (u1.ru_stime - u0.ru_stime),
                 peak, max(0.0, peak - before), out)


GNU_TIME = "/usr/bin/time"


def command(args, check=True, timeout=None, **popen):
    """The figures of a process of its own; out is its CompletedProcess, its output captured
    as text unless stdout or stderr is given. Its CPU is the kernel's account of it (its
    waited-for children included). Its peak comes from GNU time (Debian package time),
    which starts it from a small process of its own: a process started straight from this
    one would count this one's size at its start as its peak. Without GNU time the peak is
    not measured (None). Past `timeout` seconds the process is killed and
    subprocess.TimeoutExpired raised."""
    captured = {}
    for stream in ("stdout", "stderr"):
        if stream not in popen:
            captured[stream] = popen[stream] = tempfile.TemporaryFile("w+")
    peak_file = None
    run = list(args)
    if os.access(GNU_TIME, os.X_OK):
        handle, peak_file = tempfile.mkstemp(prefix="zep-bench-peak-")
        os.close(handle)
        run = [GNU_TIME, "-f", "%M", "-o", peak_file] + run
    start = time.perf_counter()
    p = subprocess.Popen(run, text=True, **popen)
    timer = threading.Timer(timeout, p.kill) if timeout else None
    if timer:
        timer.start()
    # Reaped here rather than by Popen, for the kernel's account of the process.
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    if timer:
        timer.cancel()
        if wall >= timeout:
            raise subprocess.TimeoutExpired(args, timeout)
    p.returncode = os.waitstatus_to_exitcode(status)
    text = {}
    for stream, f in captured.items():
        f.seek(0)
        text[stream] = f.read()
        f.close()
    done = subprocess.CompletedProcess(args, p.returncode, text.get("stdout"), text.get("stderr"))
    peak = None
    if peak_file:
        with open(peak_file) as f:
            lines = f.read().split()
        os.unlink(peak_file)
        # The last word: GNU time puts a line about a failed exit before it.
        if lines and lines[-1].isdigit():
            peak = int(lines[-1]) * 1024 / 1e6
    if check:
        done.check_returncode()
    return Times(1e3 * wall, 1e3 * usage.ru_utime, 1e3 * usage.ru_stime, peak, peak, done)


def _larger(a, b):
    """The larger of two peaks, either of which may not have been measured (None)."""
    return b if a is None else a if b is None else max(a, b)


def best(runs, take):
    """The best of `runs` measurements by take(): the shortest wall time, the CPU figures of
    the run that took the least CPU (on a busy machine the steadier), the largest peak."""
    kept = None
    for _ in range(runs):
        if kept is not None:
            kept.out = None  # the last run's result alone is kept, not held during the next
        t = take()
        if kept is None:
            kept = t
            continue
        if t.cpu < kept.cpu:
            kept.user, kept.system = t.user, t.system
        kept.wall = min(kept.wall, t.wall)
        kept.peak, kept.rise = _larger(kept.peak, t.peak), _larger(kept.rise, t.rise)
        kept.out = t.out
    return kept


def fresh_ms_per_mb(threads, mb=64, probe=None):
    """The probe's figure now on `threads` threads over `mb` MB; None without the probe."""
    probe = probe or os.environ.get("ZEP_FRESH_MEMORY")
    if not probe or not os.access(probe, os.X_OK):
        return None
    done = subprocess.run([probe, str(mb), str(threads)], capture_output=True, text=True)
    found = re.search(r"^fresh ([0-9.eE+-]+) ms/MB", done.stdout, re.M)
    return float(found.group(1)) if done.returncode == 0 and found else None


def own(t):
    """A measurement's own figures, as a row prints them beside its time."""
    if t is None:
        return "not run"
    peak = "peak not measured" if t.peak is None else f"peak {t.peak:.0f} MB (+{t.rise:.0f})"
    return f"user {t.user:.1f} ms system {t.system:.1f} ms {peak}"


def figures(threads, *named):
    """The line under a row: each (name, Times) pair's figures, then the probe's figure on
    `threads` threads."""
    fresh = fresh_ms_per_mb(threads)
    probe = f"{fresh:.3f} ms/MB" if fresh is not None else "not run (no ZEP_FRESH_MEMORY)"
    parts = [f"{name} {own(t)}" for name, t in named if t is not None]
    return "; ".join(parts + [f"fresh memory {probe}"])


def ratio(ours, theirs, cpu=False):
    """ours / theirs by wall time, or by CPU time for a call alone (a peer's fresh result
    array would otherwise flatter us)."""
    a, b = (ours.cpu, theirs.cpu) if cpu else (ours.wall, theirs.wall)
    return a / b if b > 0 else float("nan")


def machine(t):
    """One measurement as a line a benchmark program reads back (bench/peerline.h's
    ReadTimes): wall, user, system ms, peak and rise MB (-1 not measured)."""
    peak, rise = (-1, -1) if t.peak is None else (t.peak, t.rise)
    return f"times {t.wall:.3f} {t.user:.3f} {t.system:.3f} {peak:.1f} {rise:.1f}"
