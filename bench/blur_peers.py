#!/usr/bin/env python3
"""The Gaussian blur of a 4000 x 3000 RGB float image beside the peers, with one thread
and with all of them: ours (bench_blur, three planes), OpenCV's GaussianBlur through
python3-opencv on the interleaved float image with our taps (length max(3, trunc(6 sigma
+ 0.5)) made odd) and reflecting borders, ImageMagick's `convert -gaussian-blur 0xS`
(a two-dimensional kernel: sigma 1 and 3 only, the wider ones take minutes) timed less
its reading of the file, and `gmic -blur` when it is installed (timed by gmic's own tic/toc
around the blur: its reading of the file takes longer than the blur and varies more). Prints
each time and the ratio ours / peer (below 1: ours is faster); the calls alone (ours and
OpenCV's in memory, convert's less its reading) are also compared by CPU time, which a
peer's fresh result array would otherwise flatter. Under each row the figures of every
tool's run (bench/rowfigures.py): user and system CPU, peak memory (gmic's and convert's of
the whole process) and the fresh-memory probe's figure.

    bench/blur_peers.py BENCH_BLUR [WORK-DIR] [--size WxH] [--repeat N]

--size and --repeat set the picture and the runs of each peer (4000x3000, 3); ours keeps
bench_blur's own picture, so with another size the ratios are not like for like: it is
for checking the script runs.
"""
import argparse
import json
import os
import re
import shutil
import sys
import tempfile

import cv2
import numpy as np

sys.dont_write_bytecode = True  # it imports its neighbour; the tree stays as checked out
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rowfigures  # noqa: E402

SIGMAS = (1, 3, 10, 32)


def ours(bench, repeat):
    """Our figures by (sigma, threads): the repetition of the best wall time, with the user
    and system CPU and peak memory bench_blur counts in the same runs."""
    done = rowfigures.command([bench, "--benchmark_format=json",
                               "--benchmark_filter=^BM_GaussianBlur/",
                               f"--benchmark_repetitions={repeat}"])
    times = {}
    for b in json.loads(done.out.stdout)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        parts = b["run_name"].split("/")
        key = (int(parts[1]), int(parts[2].split(":")[1]))
        if key not in times or b["real_time"] < times[key].wall:  # milliseconds
            times[key] = rowfigures.Times(b["real_time"], b["user_ms"], b["system_ms"],
                                          b["peak_MB"], b["rise_MB"])
    return times


def gaussian(image, sigma):
    """OpenCV's GaussianBlur with our taps: length max(3, trunc(6 sigma + 0.5)) made odd,
    reflecting borders. bench/everyday.py's peer too."""
    length = max(3, int(6 * sigma + 0.5))
    length += 1 - length % 2
    return cv2.GaussianBlur(image, (length, length), sigma, sigmaY=sigma,
                            borderType=cv2.BORDER_REFLECT_101)


def opencv(sigma, threads, image, repeat):
    cv2.setNumThreads(threads)
    return rowfigures.best(repeat, lambda: rowfigures.measure(lambda: gaussian(image, sigma)))


def threads_env(threads):
    env = dict(os.environ)
    env["MAGICK_THREAD_LIMIT"] = str(threads)
    env["OMP_NUM_THREADS"] = str(threads)
    return env


def command_times(args, threads, repeat):
    env = threads_env(threads)
    return rowfigures.best(repeat, lambda: rowfigures.command(args, env=env))


def gmic_times(gmic, pfm, sigma, threads, repeat):
    """gmic's figures with the wall time its tic/toc gives for the blur alone (its CPU and
    peak are the whole process's, reading the file included)."""
    def run():
        t = rowfigures.command([gmic, pfm, "tic", "blur", str(sigma), "toc", "rm", "q"],
                               env=threads_env(threads))
        found = re.search(r"Elapsed time: ([0-9.]+) s", t.out.stdout + t.out.stderr)
        if not found:
            raise RuntimeError("gmic printed no elapsed time")
        t.wall = 1e3 * float(found.group(1))
        return t
    return rowfigures.best(repeat, run)


def main(bench, work, w, h, repeat):
    all_threads = os.cpu_count() or 1
    zep = ours(bench, repeat)
    rng = np.random.default_rng(5)
    image = (rng.random((h, w, 3), dtype=np.float32) * 255).astype(np.float32)
    miff = os.path.join(work, "in.miff")
    rowfigures.command(["convert", "-size", f"{w}x{h}", "xc:", "-seed", "5", "+noise", "Random",
                        "-depth", "32", "-define", "quantum:format=floating-point", miff])
    gmic = shutil.which("gmic")
    if gmic:
        pfm = os.path.join(work, "in.pfm")
        rowfigures.command(["convert", miff, pfm])
    else:
        print("gmic is not installed: its column is left out")
    load = {t: command_times(["convert", miff, "null:"], t, repeat) for t in (1, all_threads)}
    print(f"{'sigma':>5} {'threads':>7} {'ours ms':>9} {'OpenCV ms':>10} {'ratio':>6} {'cpu':>6}"
          f" {'convert ms':>11} {'ratio':>6} {'cpu':>6}"
          + (f" {'gmic ms':>9} {'ratio':>6}" if gmic else ""))
    for sigma in SIGMAS:
        for threads in (1, all_threads):
            mine = zep[(sigma, threads)]
            cv = opencv(sigma, threads, image, repeat)
            line = (f"{sigma:>5} {threads:>7} {mine.wall:>9.1f} {cv.wall:>10.1f}"
                    f" {rowfigures.ratio(mine, cv):>6.2f} {rowfigures.ratio(mine, cv, True):>6.2f}")
            im = g = None
            if sigma <= 3:
                im = command_times(["convert", miff, "-gaussian-blur", f"0x{sigma}", "null:"],
                                   threads, repeat).less(load[threads])
                line += (f" {im.wall:>11.1f} {rowfigures.ratio(mine, im):>6.2f}"
                         f" {rowfigures.ratio(mine, im, True):>6.2f}")
            else:
                line += f" {'-':>11} {'-':>6} {'-':>6}"
            if gmic:
                g = gmic_times(gmic, pfm, sigma, threads, repeat)
                line += f" {g.wall:>9.1f} {rowfigures.ratio(mine, g):>6.2f}"
            print(line)
            print("      " + rowfigures.figures(threads, ("ZEP", mine), ("OpenCV", cv),
                                                 ("convert less its reading", im), ("gmic", g)),
                  flush=True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("work", nargs="?")
    parser.add_argument("--size", default="4000x3000")
    parser.add_argument("--repeat", type=int, default=3)
    a = parser.parse_args()
    width, height = (int(v) for v in a.size.split("x"))
    work = a.work or tempfile.mkdtemp()
    os.makedirs(work, exist_ok=True)
    main(a.bench, work, width, height, a.repeat)
