"""Non-local means of a 4 x 4 plane (search radius 1, patch radius 1, threshold 12) worked out
in double precision from the written definition, for every distribution, without and with
the modification: the values of three pixels, as the table in fpnlmeans_test.cpp holds
them."""
import math

import numpy as np

PLANE = [[10, 12, 40, 41], [11, 13, 42, 40], [60, 62, 20, 22], [61, 63, 21, 25]]
H, B, C = 12.0, 1, 1
PIXELS = [(0, 0), (1, 2), (3, 3)]  # (row, column)
WEIGHTS = {1: lambda x: 1 / (1 + x), 2: lambda x: math.exp(-math.sqrt(x)),
           3: lambda x: math.exp(-x), 4: lambda x: 1.0 if abs(x) <= 1 else 0.0}

plane = np.array(PLANE, dtype=float)
ny, nx = plane.shape
padded = np.pad(plane, C, mode="edge")
t = 2 * C + 1
q = float(np.float32(1 / (H * H * t * t)))


def window(v, n):
    lo = min(max(v - B, 0), n - (2 * B + 1))
    return range(lo, lo + 2 * B + 1)


def nlmeans(y, x, fn, modification):
    ref = padded[y:y + t, x:x + t]
    total = weighted = 0.0
    for yy in window(y, ny):
        for xx in window(x, nx):
            d = float(((ref - padded[yy:yy + t, xx:xx + t]) ** 2).sum())
            w = fn(d * q)
            if modification and (yy, xx) == (y, x):
                w *= 1e-8
            total += w
            weighted += w * plane[yy, xx]
    return weighted / total


for dist in (1, 2, 3, 4):
    for modification in (False, True):
        values = ", ".join("%.7g" % nlmeans(y, x, WEIGHTS[dist], modification) for y, x in PIXELS)
        print("      {%d, %s, {%s}}," % (dist, "true" if modification else "false", values))
