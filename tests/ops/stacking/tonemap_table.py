"""Tone Map 2's output on a grey exponential ramp, worked out from the written steps in
double precision. With its gradients kept as they are (no equalisation, no curve, plain
differences) the solve gives back ln L up to a constant, which the log normalisation
removes; what is left is the output scale: the median to 127.5 and the maximum to 255 in
the exponential, then [lo, 255] and the final stretch onto [0, 255]. Prints the columns
of tonemap_test.cpp's table."""
import math

import numpy as np

W = 24
COLUMNS = [0, 1, 4, 8, 12, 16, 20, 23]

grey = np.exp(0.2 * np.arange(W, dtype=float))
g = (grey - grey.min()) / (grey.max() - grey.min()) * 255  # the stretch to [0, 255]
lum = 0.0001 + g  # 0.299 + 0.587 + 0.114 = 1
ratio = g / lum
v = np.log(lum)
# Every row is the same ramp: the median is that of all rows together, the ramp's own.
hi, med = v.max(), np.median(v)
e = np.exp(v * math.log(2) / (hi - med) + (math.log(127.5) - math.log(2) * med / (hi - med)))
lo = e.min()
e = e * 255 / (255 - lo) - lo * 255 / (255 - lo)
out = e * ratio  # saturation 1
out = (out - out.min()) / (out.max() - out.min()) * 255
print(", ".join("%.4f" % out[c] for c in COLUMNS))
