"""Reference values of every colour space's forward conversion, worked out in double
precision from the formulas as written, independently of the program's code. Its output is
the table in colorspace_test.cpp; run it again after a deliberate change of a formula."""
import math

INPUTS = [(0, 0, 0), (255, 255, 255), (128, 128, 128), (255, 0, 0), (0, 255, 0), (0, 0, 255),
          (200, 100, 50)]
GAMMA = 2.2


def limit8(p):
    p = [max(v, 0.0) for v in p]
    m = max(p)
    return [v * 255.0 / m for v in p] if m > 255 else p


def hsv(p):
    r, g, b = [max(v, 0.0) for v in p]
    v, lo = max(r, g, b), min(r, g, b)
    if v == lo:
        v += 0.00001
        r += 0.00001
    d = v - lo
    if lo == b:
        h = 60 * (1 + (g - r) / d)
    elif lo == g:
        h = 60 * (5 + (r - b) / d)
    else:
        h = 60 * (3 + (b - g) / d)
    return [h, d / v, v]


def hsl(p):
    h, s, v = hsv(p)
    if s <= 0:
        return [h, 0.0, v]
    d = s * v / 2
    l = v - d
    return [h, d / l if l < 127.5 else d / (255 - l), l]


def hsi(p):
    r, g, b = [max(v, 0.0) for v in p]
    if r == g == b:
        r += 1e-6
    i = (r + g + b) / 3
    s = 1 - min(r, g, b) / i
    c = (2 * r - g - b) / math.sqrt(6.00000001 * ((i - r) ** 2 + (i - g) ** 2 + (i - b) ** 2))
    h = math.degrees(math.acos(max(-1.0, min(1.0, c))))
    return [360 - h if g < b else h, s, i]


def cmy(p):
    return [255 - v for v in p]


def cmyk(p):
    c, m, y = [255 - v for v in limit8(p)]
    k = min(c, m, y)
    if 255 - k > 0:
        return [(c - k) / (255 - k), (m - k) / (255 - k), (y - k) / (255 - k), k]
    return [1.0, 1.0, 1.0, k]


def logrgb(p):
    return [math.log(v + 0.001) for v in limit8(p)]


def logcmy(p):
    return [math.log(255.001) - math.log(v + 0.001) for v in limit8(p)]


def lab(p):
    r, g, b = limit8(p)
    x = 0.0017018 * r + 0.0014754 * g + 0.0007444 * b
    y = 0.000834 * r + 0.0028046 * g + 0.000283 * b
    z = 0.0000696 * r + 0.0004293 * g + 0.0034226 * b
    f = lambda t: t ** (1 / 3) if t > 0.008856 else 7.787 * t + 0.13793
    return [116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))]


def hcl(p):
    l, a, b = lab(p)
    c = math.hypot(a, b)
    if a == 0:
        h = 90.0 if b > 0 else 270.0 if b < 0 else -1e32
    else:
        m = math.degrees(math.atan(abs(b / a)))
        h = m if a > 0 and b >= 0 else 360 - m if a > 0 else 180 - m if b > 0 else 180 + m
    return [h, c, l]


def ycbcr(p):
    r, g, b = p
    return [0.299 * r + 0.587 * g + 0.114 * b, 0.5 * b - 0.3313 * g - 0.1687 * r,
            0.5 * r - 0.4187 * g - 0.0813 * b]


def ycbcr2(p):
    r, g, b = p
    return [(r + g + b) / 3, (2 * b - r - g) / 3, (2 * r - g - b) / 3]


def yuv(p):
    r, g, b = p
    return [0.299 * r + 0.587 * g + 0.114 * b, 0.436 * b - 0.14713 * r - 0.28886 * g,
            0.615 * r - 0.51499 * g - 0.10001 * b]


def rgbx(p):
    return [math.copysign(255 * (abs(v) / 255) ** GAMMA, v) for v in p]


def norm(p, s, zero):
    p = [max(v, 0.0) for v in p]
    n = s(p)
    return [v / n for v in p] + [n] if n else [zero] * 3 + [0.0]


SPACES = [
    ("kRGB", lambda p: list(p)),
    ("kL1", lambda p: norm(p, sum, 1 / 3)),
    ("kL2", lambda p: norm(p, lambda q: math.sqrt(sum(v * v for v in q)), 1 / math.sqrt(3))),
    ("kLinf", lambda p: norm(p, max, 1.0)),
    ("kHSV", hsv), ("kHSL", hsl), ("kHSI", hsi), ("kCMY", cmy), ("kCMYK", cmyk),
    ("kLogCMY", logcmy), ("kLAB", lab), ("kHCL", hcl), ("kYCbCr", ycbcr), ("kLogRGB", logrgb),
    ("kRGBX", rgbx), ("kYCbCrX", lambda p: ycbcr(rgbx(p))), ("kYCbCr2", ycbcr2), ("kYUV", yuv),
]

for name, forward in SPACES:
    for p in INPUTS:
        q = forward(p) + [0.0]
        print("      {cspace::%s, {%d, %d, %d}, {%s}}," %
              (name, *p, ", ".join("%.9g" % v for v in q[:4])))
