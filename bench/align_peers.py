#!/usr/bin/env python3
"""Peer estimates for bench_align on raw little-endian float32 planes (loading not timed).

  align_peers.py shift W H TEMPLATE IMAGE     cv2.phaseCorrelate, findTransformECC
                                               (MOTION_TRANSLATION), and align_image_stack
                                               (hugin-tools, when installed: the mean offset of
                                               its control points, 16-bit TIFF copies written
                                               untimed); prints per method "name dx dy seconds
                                               cpu-seconds", the shift that maps the template
                                               onto the image
  align_peers.py rotate W H TEMPLATE IMAGE     findTransformECC (MOTION_EUCLIDEAN); prints
                                               "ecc theta dx dy seconds" (theta in radians,
                                               about the origin) or "ecc failed seconds"
  align_peers.py flow W H TEMPLATE IMAGE OUT   DISOpticalFlow MEDIUM on 8-bit copies; writes
                                               the flow (x plane, then y plane) to OUT and
                                               prints "dis seconds cpu-seconds"
CPU seconds are the process's, over all of OpenCV's threads.
  align_peers.py warp W H IMAGE                warpAffine LANCZOS4 of a turn by 10 degrees;
                                               prints "warp seconds"
After each timed line, "NAME times ..." gives the same run's figures (bench/rowfigures.py's
machine(): wall, user and system CPU, peak memory), for bench_align's figure lines.
"""
import os
import shutil
import sys
import tempfile

import cv2
import numpy as np

sys.dont_write_bytecode = True  # it imports its neighbour; the tree stays as checked out
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rowfigures  # noqa: E402


def load(name, w, h):
    return np.fromfile(name, dtype="<f4", count=w * h).reshape(h, w)


def seconds(t):
    """The wall and CPU seconds of a measurement, as the lines give them."""
    return f"{t.wall / 1e3:.6f} {t.cpu / 1e3:.6f}"


def figures(name, t):
    print(f"{name} {rowfigures.machine(t)}")


def ecc(a, b, motion, criteria):
    """findTransformECC's warp, or None where it fails to converge."""
    try:
        return cv2.findTransformECC(a, b, np.eye(2, 3, dtype=np.float32), motion, criteria,
                                    None, 5)[1]
    except cv2.error:
        return None


def shift(w, h, t, i):
    a, b = load(t, w, h), load(i, w, h)
    m = rowfigures.measure(lambda: cv2.phaseCorrelate(a, b))
    (dx, dy), _ = m.out
    print(f"phaseCorrelate {dx:.6f} {dy:.6f} {seconds(m)}")
    figures("phaseCorrelate", m)
    m = rowfigures.measure(lambda: ecc(a, b, cv2.MOTION_TRANSLATION,
                                       (cv2.TERM_CRITERIA_EPS | cv2.TERM_CRITERIA_COUNT, 100, 1e-5)))
    if m.out is None:
        print(f"eccTranslation failed {m.wall / 1e3:.6f}")
    else:
        print(f"eccTranslation {m.out[0, 2]:.6f} {m.out[1, 2]:.6f} {seconds(m)}")
    figures("eccTranslation", m)
    align_image_stack(a, b)


def align_image_stack(a, b):
    """The mean offset of the control points align_image_stack matches between 16-bit copies
    of the two planes (one scale for both); nothing when the program is not installed."""
    program = shutil.which("align_image_stack")
    if not program:
        return
    lo, hi = float(a.min()), float(a.max())
    scale = 65535.0 / (hi - lo) if hi > lo else 1.0
    with tempfile.TemporaryDirectory() as work:
        names = []
        for k, plane in enumerate((a, b)):
            name = os.path.join(work, f"{k}.tif")
            cv2.imwrite(name, np.clip((plane - lo) * scale, 0, 65535).astype(np.uint16))
            names.append(name)
        pto = os.path.join(work, "out.pto")
        m = rowfigures.command([program, "-p", pto, "--use-given-order", *names], check=False)
        offsets = []
        if m.out.returncode == 0 and os.path.exists(pto):
            with open(pto, encoding="utf-8", errors="replace") as project:
                for line in project:
                    fields = dict((f[0], f[1:]) for f in line.split()[1:] if f[:1] in "xyXY")
                    if line.startswith("c ") and len(fields) == 4:
                        offsets.append((float(fields["X"]) - float(fields["x"]),
                                        float(fields["Y"]) - float(fields["y"])))
        if offsets:
            dx, dy = np.mean(np.array(offsets), axis=0)
            print(f"alignImageStack {dx:.6f} {dy:.6f} {seconds(m)}")
        else:
            print(f"alignImageStack failed {m.wall / 1e3:.6f}")
        figures("alignImageStack", m)


def rotate(w, h, t, i):
    a, b = load(t, w, h), load(i, w, h)
    m = rowfigures.measure(lambda: ecc(a, b, cv2.MOTION_EUCLIDEAN,
                                       (cv2.TERM_CRITERIA_EPS | cv2.TERM_CRITERIA_COUNT, 200, 1e-6)))
    warp = m.out
    if warp is None:
        print(f"ecc failed {m.wall / 1e3:.6f}")
    else:
        theta = float(np.arctan2(warp[1, 0], warp[0, 0]))
        print(f"ecc {theta:.8f} {warp[0, 2]:.6f} {warp[1, 2]:.6f} {m.wall / 1e3:.6f}")
    figures("ecc", m)


def flow(w, h, t, i, out):
    a = np.clip(load(t, w, h), 0, 255).astype(np.uint8)
    b = np.clip(load(i, w, h), 0, 255).astype(np.uint8)
    dis = cv2.DISOpticalFlow_create(cv2.DISOPTICAL_FLOW_PRESET_MEDIUM)
    m = rowfigures.measure(lambda: dis.calc(a, b, None))
    f = m.out
    np.ascontiguousarray(np.stack([f[:, :, 0], f[:, :, 1]])).astype("<f4").tofile(out)
    print(f"dis {seconds(m)}")
    figures("dis", m)


def warp(w, h, i):
    a = load(i, w, h)
    turn = cv2.getRotationMatrix2D(((w - 1) / 2, (h - 1) / 2), 10, 1)
    m = rowfigures.measure(lambda: cv2.warpAffine(a, turn, (w, h), flags=cv2.INTER_LANCZOS4,
                                                  borderMode=cv2.BORDER_REFLECT))
    print(f"warp {m.wall / 1e3:.6f}")
    figures("warp", m)


if __name__ == "__main__":
    mode, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if mode == "shift":
        shift(w, h, sys.argv[4], sys.argv[5])
    elif mode == "rotate":
        rotate(w, h, sys.argv[4], sys.argv[5])
    elif mode == "flow":
        flow(w, h, sys.argv[4], sys.argv[5], sys.argv[6])
    elif mode == "warp":
        warp(w, h, sys.argv[4])
