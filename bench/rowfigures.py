"""The figures a peer script prints beside each of its times, as bench/peerline.h's
RowFigures does for the benchmark programs: the user and the system CPU of a stretch of
this process apart (system time is mostly the kernel clearing fresh pages), the process's
peak resident size so far, and the fresh-memory probe's figure to read them against (the
milliseconds a megabyte costs at its first touch: the program bench/fresh.cpp, found by
ZEP_FRESH_MEMORY, which scripts/bench sets)."""
import os
import re
import resource
import subprocess


def fresh_ms_per_mb(threads, mb=64, probe=None):
    """The probe's figure now on `threads` threads over `mb` MB; None without the probe."""
    probe = probe or os.environ.get("ZEP_FRESH_MEMORY")
    if not probe or not os.access(probe, os.X_OK):
        return None
    done = subprocess.run([probe, str(mb), str(threads)], capture_output=True, text=True)
    found = re.search(r"^fresh ([0-9.eE+-]+) ms/MB", done.stdout, re.M)
    return float(found.group(1)) if done.returncode == 0 and found else None


def figures(since, threads):
    """The text of the figures of the stretch since `since` (an os.times() taken at its
    start), ending with the probe's figure on `threads` threads."""
    now = os.times()
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024 / 1e6
    fresh = fresh_ms_per_mb(threads)
    probe = f"{fresh:.3f} ms/MB" if fresh is not None else "not run (no ZEP_FRESH_MEMORY)"
    return (f"user {now.user - since.user:.3f} s system {now.system - since.system:.3f} s, "
            f"peak resident {peak:.0f} MB, fresh memory {probe}")
