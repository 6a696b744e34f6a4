#!/usr/bin/python3
"""Enlargement quality and speed, every enlargement command of the Resize menu beside the
peers, in one run.

Quality: ground-truth pictures (the photographs python3-skimage ships and the enlargement
harness's synthetic pictures, cropped to a multiple of 12) are reduced by f = 2, 3, 4 with
a box area average and with an antialiased Lanczos-3, then enlarged back by f through
zep-run (open the PNG, the command with an automatic pass setting, save the PNG) and by
`convert -filter Lanczos|Catrom -resize`, `vips resize --kernel lanczos3|cubic` and
OpenCV's INTER_CUBIC and INTER_LANCZOS4. Measured on BT.601 luma without a 2f border:
PSNR, SSIM, edge-PSNR (the harness's edge mask: the truth's Sobel magnitude in its top
10 %, grown by a pixel); on the slanted edge also the overshoot and the RMS error within
1.5 pixels of the edge line. Matched back-projection and pseudo-inverse (the reduction
model that made the input) also give RMS(reduce(X) - LR) on luma where the method reaches f
exactly, over the input pixels whose reduction reads no clipped output sample.

Speed: every command from 1 MP to 4 MP, the linear-cost ones also from 4 MP to 16 MP, at
one thread and at every thread, with OpenCV's Lanczos-4 on the same job as the unit;
methods over 60 s are flagged, and the longest stretch without a cancel poll is printed
(zep-run's `timing`). The calls alone are compared by wall and by CPU time (a peer's fresh
result array would otherwise flatter us); under each row the figures of each run
(bench/rowfigures.py): user and system CPU of the call, the peak memory of zep-run's whole
process (of this process for OpenCV) and the fresh-memory probe's figure. The quality
tables' seconds are of jobs run side by side, which share the machine and so give no
figures of their own.

  bench/enlarge_quality.py ZEP-RUN [--work DIR] [--quick] [--no-speed] [--no-quality]
                           [--crop N] [--jobs N] [--only LABEL,...] [--per-picture]
--per-picture prints each matched goal row picture by picture: the PSNR against our
Lanczos-3, and the RMS and the largest error of the reduction (one input pixel the
refinement leaves alone shows as a largest error far above the RMS).
Commands zep-run lists as not built are skipped and named.
"""
import argparse
import concurrent.futures
import glob
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

import cv2
import numpy as np
from PIL import Image
from skimage import data as skdata
from skimage.metrics import structural_similarity

sys.dont_write_bytecode = True  # it imports its neighbour; the tree stays as checked out
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rowfigures  # noqa: E402

PHOTOS = ["astronaut", "coffee", "chelsea", "motorcycle_left", "rocket", "retina", "brick",
          "grass", "text", "camera"]
FACTORS = [2, 3, 4]
REDUCTIONS = ["box", "lanczos3"]

# The settings every enlargement starts from: automatic pass settings (the size is the
# scale factor's), no offsets, no pages, no scratch disk, float images on open.
BASE_SETTINGS = [
    ("autoQuery", "False"),
    ("noFloatBuffersOnRead", "False"),
    ("precedence", "Horizontal Scale (Maintain Aspect Ratio)"),
    ("horizontalOffset", "0"),
    ("verticalOffset", "0"),
    ("useScratchDisk", "False"),
    ("numberOfIterations", "0"),
    ("ddlSizeIters", "0"),
    ("windowlessSizeIters", "0"),
    ("mbsScaleFactor", "0"),
    ("integerEnlargementScale", "0"),
    ("lanczosOrder", "3"),
]

# label, command, extra settings (a callable of the reduction that made the input and the
# factor),
# whether the method is edge-directed (judged against our bicubic), whether it is
# matched to the reduction (judged against our Lanczos-3 + 0.5 dB), linear cost.
def _matched(member, names):
    return lambda reduction, f: [(member, names[reduction])]

BP_MODES = {"box": "Box", "lanczos3": "Lanczos3"}
METHODS = [
    ("bicubic", "Bicubic", None, False, False, True),
    ("lanczos3", "Lanczos", None, False, False, True),
    ("xinli", "XinLi", None, True, False, True),
    ("jxl", "JensenXinLi", None, True, False, True),
    ("jddl", "JensenDdl", None, True, False, True),
    ("oldddl", "OldDataDependentLanczos", None, True, False, True),
    ("newddl", "NewDataDependentLanczos", _matched("ddlReductionMethod", BP_MODES), True,
     False, False),
    ("bpddl", "BackprojectedDdl", _matched("backprojectionModeFirstPass", BP_MODES), False,
     True, False),
    ("bpjddl", "BackprojectedJddl", _matched("backprojectionModeFirstPass", BP_MODES),
     False, True, False),
    ("bpxl", "BackprojectedXinLi", _matched("backprojectionModeFirstPass", BP_MODES), False,
     True, False),
    ("bpjxl", "BackprojectedJensenXinLi", _matched("backprojectionModeFirstPass", BP_MODES),
     False, True, False),
    ("mbs", "ModifiedBSpline", None, True, False, True),
    ("pinv", "PseudoInverseEnlargement", _matched("pseudoInverseReduction", BP_MODES), False,
     True, True),
    ("pyramid", "PyramidSimulation", None, False, False, False),
    ("windowless", "WindowlessXinLi", _matched("windowlessReductionMethod", BP_MODES), True,
     False, False),
    # Fractal decoding at the integer scale, without its warning box.
    ("ifs", "IteratedFunctionSystems",
     lambda reduction, f: [("ifsScaleFactor", str(f)), ("ifsWarningMessage", "False")], False,
     False, False),
]
OUR_REFERENCE = {"bicubic", "lanczos3"}


# ---------------------------------------------------------------- pictures

def area_sampled(w, h, f):
    """f sampled at a 4 x 4 grid inside every pixel and averaged (the harness's rule)."""
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float64)
    total = np.zeros((h, w))
    for a in range(4):
        for b in range(4):
            total += f(xs - 0.375 + 0.25 * b, ys - 0.375 + 0.25 * a)
    return total / 16


def slanted_edge(n, degrees=5.0):
    t = math.tan(math.radians(degrees))
    c = (n - 1) / 2.0
    return area_sampled(n, n, lambda x, y: np.where((x - c) - t * (y - c) > 0, 200.0, 50.0))


def zone_plate(n):
    c = (n - 1) / 2.0
    return area_sampled(n, n, lambda x, y: 128 + 100 * np.cos(
        math.pi * ((x - c) ** 2 + (y - c) ** 2) / (2.0 * n)))


def checkerboard(n, cell=12):
    return area_sampled(n, n, lambda x, y: np.where(
        (np.floor((x + 0.5) / cell) + np.floor((y + 0.5) / cell)) % 2 == 0, 60.0, 190.0))


def blobs(n):
    ys, xs = np.mgrid[0:n, 0:n].astype(np.float64)
    v = np.zeros((n, n))
    for cx, cy in [(0.3 * n, 0.35 * n), (0.7 * n, 0.4 * n), (0.5 * n, 0.75 * n)]:
        v += 200 * np.exp(-((xs - cx) ** 2 + (ys - cy) ** 2) / (2 * (n / 24.0) ** 2))
    return v


def grey_rgb(m):
    return np.repeat(np.clip(np.rint(m), 0, 255).astype(np.uint8)[:, :, None], 3, axis=2)


def photo(name):
    paths = glob.glob(os.path.join(skdata.data_dir, name + ".*"))
    if not paths:
        return None
    img = np.asarray(Image.open(paths[0]).convert("RGB"))
    return img


def crop12(img, limit):
    h, w = img.shape[:2]
    cw, ch = min(w, limit) // 12 * 12, min(h, limit) // 12 * 12
    y0, x0 = (h - ch) // 2, (w - cw) // 2
    return np.ascontiguousarray(img[y0:y0 + ch, x0:x0 + cw])


def pictures(limit, quick):
    out = []
    n = limit // 12 * 12
    out.append(("slanted-edge", grey_rgb(slanted_edge(n))))
    if not quick:
        out.append(("zone-plate", grey_rgb(zone_plate(n))))
        out.append(("checkerboard", grey_rgb(checkerboard(n))))
        out.append(("blobs", grey_rgb(blobs(n))))
    for name in (PHOTOS[:3] if quick else PHOTOS):
        img = photo(name)
        if img is None:
            print(f"note: skimage ships no {name}; left out")
            continue
        out.append((name, crop12(img, limit)))
    return out


# ---------------------------------------------------------------- reductions, measures

def box_reduce(img, f):
    h, w = img.shape[:2]
    a = img.astype(np.float64).reshape(h // f, f, w // f, f, -1)
    return a.mean(axis=(1, 3))


def lanczos3_reduce(img, f):
    """PIL's Lanczos: three lobes, the kernel widened by the factor (antialiased)."""
    h, w = img.shape[:2]
    return np.asarray(Image.fromarray(img).resize((w // f, h // f), Image.LANCZOS),
                      dtype=np.float64)


def reduce(img, f, how):
    return box_reduce(img, f) if how == "box" else lanczos3_reduce(img, f)


def lanczos3_reduce_float(img, f):
    """The same Lanczos reduction on float planes: no rounding to 8 bits on the way out."""
    h, w = img.shape[:2]
    planes = [np.asarray(Image.fromarray(np.ascontiguousarray(img[..., k], dtype=np.float32),
                                         mode="F").resize((w // f, h // f), Image.LANCZOS),
                         dtype=np.float64) for k in range(img.shape[2])]
    return np.stack(planes, axis=2)


def to_u8(a):
    return np.clip(np.rint(a), 0, 255).astype(np.uint8)


def luma(img):
    a = img.astype(np.float64)
    return 0.299 * a[..., 0] + 0.587 * a[..., 1] + 0.114 * a[..., 2]


def edge_mask(truth_y, border):
    gx = cv2.Sobel(truth_y, cv2.CV_64F, 1, 0, ksize=3, borderType=cv2.BORDER_REFLECT)
    gy = cv2.Sobel(truth_y, cv2.CV_64F, 0, 1, ksize=3, borderType=cv2.BORDER_REFLECT)
    g = np.hypot(gx, gy)
    inner = np.zeros_like(g, dtype=bool)
    inner[border:-border, border:-border] = True
    vals = g[inner]
    if vals.size == 0:
        return inner
    thr = np.partition(vals, vals.size * 9 // 10)[vals.size * 9 // 10]
    seed = inner & (g >= thr) & (g > 0)
    grown = cv2.dilate(seed.astype(np.uint8), np.ones((3, 3), np.uint8)).astype(bool)
    return grown & inner


def psnr(a, b, mask):
    d = (a - b)[mask]
    mse = max(float(np.mean(d * d)), 1e-12) if d.size else 1e-12
    return 10 * math.log10(255.0 * 255.0 / mse)


def measure(result, truth, f, name):
    y, t = luma(result), luma(truth)
    border = 2 * f
    inner = np.zeros_like(t, dtype=bool)
    inner[border:-border, border:-border] = True
    m = {
        "psnr": psnr(y, t, inner),
        "edge": psnr(y, t, edge_mask(t, border)),
        "ssim": structural_similarity(y[border:-border, border:-border],
                                      t[border:-border, border:-border], data_range=255.0),
    }
    if name == "slanted-edge":
        n = t.shape[0]
        c = (n - 1) / 2.0
        tt = math.tan(math.radians(5.0))
        ys, xs = np.mgrid[0:n, 0:n].astype(np.float64)
        dist = np.abs((xs - c) - tt * (ys - c)) / math.hypot(1.0, tt)
        line = inner & (dist <= 1.5)
        m["overshoot"] = max(0.0, float(y[inner].max()) - 200.0) + \
            max(0.0, 50.0 - float(y[inner].min()))
        m["line_rms"] = float(np.sqrt(np.mean((y - t)[line] ** 2)))
    return m


def reaches_exactly(command, f):
    """Whether the command's automatic run is f x with no final resampling: the doubling
    commands only at powers of two."""
    return command == "PseudoInverseEnlargement" or f & (f - 1) == 0


def reduce_rms(out, lr, f, how):
    """RMS(reduce(X) - LR) and its largest absolute value on luma over the input pixels
    whose reduction reads no output sample at 0 or 255: where the saved PNG clipped the
    result, its reduction cannot match, whatever the method did (the float result is not
    what the file holds). Luma, because the matched commands run with their stored
    shortcut (YCbCr), which refines the luminance only and enlarges the chroma planes
    without back-projection; the reduction stays in float, since rounding it to 8 bits
    alone adds an error of 0.29 RMS."""
    back = box_reduce(out, f) if how == "box" else lanczos3_reduce_float(out, f)
    h, w = lr.shape[:2]
    clipped = ((out == 0) | (out == 255)).any(axis=2)
    blocks = clipped[:h * f, :w * f].reshape(h, f, w, f).any(axis=(1, 3)).astype(np.uint8)
    if how != "box":  # the Lanczos-3 reduction reads three input pixels further
        blocks = cv2.dilate(blocks, np.ones((7, 7), np.uint8))
    keep = blocks == 0
    if not keep.any():
        return float("nan"), float("nan")
    d = (luma(back) - luma(lr))[keep]
    return float(np.sqrt(np.mean(d * d))), float(np.abs(d).max())


# ---------------------------------------------------------------- the enlargers

class Zep:
    def __init__(self, exe, work):
        self.exe = exe
        self.work = work
        listing = subprocess.run([exe, "--list-commands"], capture_output=True, text=True,
                                 check=True).stdout
        self.built = {line.split("\t")[1] for line in listing.splitlines()
                      if line.endswith("\tbuilt")}

    def enlarge(self, src, dst, command, f, extra, threads, tag):
        home = os.path.join(self.work, "home-" + tag)
        os.makedirs(home, exist_ok=True)
        lines = ["new"]
        for k, v in BASE_SETTINGS + [("horizontalScaleFactor", str(f)),
                                     ("verticalScaleFactor", str(f))] + (extra or []):
            lines.append(f"set {k} {v}")
        lines += [f"open {src}", f"command {command}", "timing", f"save {dst}"]
        script = os.path.join(home, "run.zep")
        with open(script, "w") as s:
            s.write("\n".join(lines) + "\n")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        env.setdefault("XDG_RUNTIME_DIR", home)
        process = rowfigures.command([self.exe, "--home", home, "--threads", str(threads), script],
                                     check=False, env=env, timeout=1800)
        r = process.out
        if r.returncode != 0:
            raise RuntimeError(f"zep-run {command} failed: {r.stderr.strip()[-400:]}")
        t = re.search(r"time ([0-9.e+-]+) s, longest poll gap ([0-9.e+-]+) s, "
                      r"user ([0-9.e+-]+) s, system ([0-9.e+-]+) s", r.stdout)
        leftover = [p for p in os.listdir(home)
                    if p.endswith(".mat") or p.endswith(".temp") or p.startswith("temp")]
        if not t:
            return process, process.wall / 1e3, leftover
        # The call's own times, beside the peak of the whole process.
        call = rowfigures.Times(1e3 * float(t.group(1)), 1e3 * float(t.group(3)),
                                1e3 * float(t.group(4)), process.peak, process.rise)
        return call, float(t.group(2)), leftover


def run_peer(kind, src, dst, f, size):
    """The peer's figures: the whole process of convert and vips, OpenCV's call alone."""
    w, h = size
    if kind in ("im-lanczos", "im-catrom"):
        filt = "Lanczos" if kind == "im-lanczos" else "Catrom"
        return rowfigures.command(["convert", src, "-filter", filt, "-resize", f"{w}x{h}!", dst])
    if kind in ("vips-lanczos3", "vips-cubic"):
        kernel = "lanczos3" if kind == "vips-lanczos3" else "cubic"
        return rowfigures.command(["vips", "resize", src, dst, str(f), "--kernel", kernel])
    img = np.asarray(Image.open(src).convert("RGB"))
    interp = cv2.INTER_CUBIC if kind == "cv-cubic" else cv2.INTER_LANCZOS4
    t = rowfigures.measure(lambda: cv2.resize(img, (w, h), interpolation=interp))
    Image.fromarray(t.out).save(dst)
    t.out = None
    return t


def available_peers():
    peers = ["cv-cubic", "cv-lanczos4"]
    if shutil.which("convert"):
        peers += ["im-lanczos", "im-catrom"]
    else:
        print("note: ImageMagick's convert is not installed; its columns are left out")
    if shutil.which("vips"):
        peers += ["vips-lanczos3", "vips-cubic"]
    else:
        print("note: vips is not installed (libvips-tools); its columns are left out")
    return peers


# ---------------------------------------------------------------- quality

def quality(zep, args):
    pics = pictures(args.crop, args.quick)
    peers = available_peers()
    methods = [m for m in METHODS if m[1] in zep.built]
    skipped = [m[0] for m in METHODS if m[1] not in zep.built]
    if skipped:
        print("not built, skipped:", ", ".join(skipped))
    factors = [2, 4] if args.quick else FACTORS
    jobs = []
    inputs = os.path.join(args.work, "inputs")
    os.makedirs(inputs, exist_ok=True)
    truths = {}
    for name, img in pics:
        for how in REDUCTIONS:
            for f in factors:
                lr = to_u8(reduce(img, f, how))
                path = os.path.join(inputs, f"{name}-{how}-{f}.png")
                Image.fromarray(lr).save(path)
                truths[(name, how, f)] = (img, lr, path)
                for m in methods:
                    jobs.append(("zep", m, name, how, f))
                for p in peers:
                    jobs.append(("peer", p, name, how, f))
    print(f"{len(pics)} pictures, {len(jobs)} enlargements on {args.jobs} processes")

    def work(job):
        kind, what, name, how, f = job
        img, lr, src = truths[(name, how, f)]
        label = what[0] if kind == "zep" else what
        dst = os.path.join(args.work, "out", f"{name}-{how}-{f}-{label}.png")
        if kind == "zep":
            extra = what[2](how, f) if what[2] else None
            t, gap, leftover = zep.enlarge(src, dst, what[1], f, extra, 1,
                                           f"{label}-{name}-{how}-{f}")
        else:
            t = run_peer(what, src, dst, f, (img.shape[1], img.shape[0]))
            gap, leftover = None, []
        out = np.asarray(Image.open(dst).convert("RGB"))
        if out.shape != img.shape:
            raise RuntimeError(f"{label} on {name} x{f}: {out.shape} instead of {img.shape}")
        m = measure(out, img, f, name)
        m["time"] = t.wall / 1e3
        if kind == "zep" and what[4] and reaches_exactly(what[1], f):
            m["reduce_rms"], m["reduce_max"] = reduce_rms(out, lr, f, how)
        if leftover:
            m["leftover"] = leftover
        return (label, name, how, f), m

    os.makedirs(os.path.join(args.work, "out"), exist_ok=True)
    results, failures = {}, []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(work, j): j for j in jobs}
        for fut in concurrent.futures.as_completed(futures):
            try:
                key, m = fut.result()
                results[key] = m
            except Exception as e:  # a failing method is reported, the rest goes on
                failures.append(f"{futures[fut][1] if futures[fut][0] == 'peer' else futures[fut][1][0]}: {e}")
    for f in failures:
        print("FAILED", f)
    labels = [m[0] for m in methods] + peers
    report_quality(results, labels, pics, factors, methods, args.per_picture)


def mean_of(results, label, how, f, names, key):
    vals = [results[(label, n, how, f)][key] for n in names if (label, n, how, f) in results
            and key in results[(label, n, how, f)]]
    return sum(vals) / len(vals) if vals else float("nan")


def report_quality(results, labels, pics, factors, methods, per_picture):
    names = [n for n, _ in pics]
    photos = [n for n in names if n in PHOTOS]
    for how in REDUCTIONS:
        for f in factors:
            print(f"\n== reduced by {how}, f = {f}: means over {len(names)} pictures "
                  f"(PSNR / edge-PSNR dB, SSIM, seconds)")
            print(f"{'method':<16}{'PSNR':>8}{'edge':>8}{'SSIM':>8}{'photos':>8}"
                  f"{'time':>9}  slanted edge: overshoot, line RMS")
            for label in labels:
                if not any((label, n, how, f) in results for n in names):
                    continue
                slant = results.get((label, "slanted-edge", how, f), {})
                print(f"{label:<16}{mean_of(results, label, how, f, names, 'psnr'):8.2f}"
                      f"{mean_of(results, label, how, f, names, 'edge'):8.2f}"
                      f"{mean_of(results, label, how, f, names, 'ssim'):8.4f}"
                      f"{mean_of(results, label, how, f, photos, 'psnr'):8.2f}"
                      f"{mean_of(results, label, how, f, names, 'time'):9.3f}"
                      f"  {slant.get('overshoot', float('nan')):6.2f} "
                      f"{slant.get('line_rms', float('nan')):6.2f}")
    leftovers = sorted({(k[0], x) for k, m in results.items() for x in m.get("leftover", [])})
    for label, name in leftovers:
        print(f"LEFT BEHIND by {label}: {name}")

    print("\n== gate and goals")
    ok = True
    for how in REDUCTIONS:
        for f in factors:
            ours = mean_of(results, "lanczos3", how, f, names, "psnr")
            im = mean_of(results, "im-lanczos", how, f, names, "psnr")
            if not math.isnan(im):
                # Our Lanczos-3 must not lose to ImageMagick's; being ahead is no fault.
                met = ours >= im - 0.3
                ok &= met
                print(f"gate {how} x{f}: our Lanczos-3 {ours:.2f} dB, ImageMagick's {im:.2f} dB:"
                      f" {'met' if met else 'MISSED'}")
    for label, _, _, edge_directed, matched, _ in methods:
        for how in REDUCTIONS:
            for f in factors:
                if not any((label, n, how, f) in results for n in names):
                    continue
                p = mean_of(results, label, how, f, names, "psnr")
                if edge_directed:
                    bp = mean_of(results, "bicubic", how, f, names, "psnr")
                    be = mean_of(results, "bicubic", how, f, names, "edge")
                    bs = mean_of(results, "bicubic", how, f, names, "ssim")
                    e = mean_of(results, label, how, f, names, "edge")
                    s = mean_of(results, label, how, f, names, "ssim")
                    met = e >= be and s >= bs and p >= bp - 0.3
                    print(f"goal {label} {how} x{f}: edge {e:.2f}/{be:.2f}, SSIM {s:.4f}/{bs:.4f}"
                          f", PSNR {p:.2f}/{bp:.2f} against bicubic: {'met' if met else 'missed'}")
                if matched:
                    lp = mean_of(results, "lanczos3", how, f, names, "psnr")
                    rmss = [results[(label, n, how, f)]["reduce_rms"] for n in names
                            if "reduce_rms" in results.get((label, n, how, f), {})]
                    rmss = [r for r in rmss if not math.isnan(r)]
                    if not rmss:
                        print(f"goal {label} {how} x{f}: {p:.2f} dB against Lanczos-3 {lp:.2f}"
                              f" + 0.5 (no exact reduction at this factor)")
                        continue
                    worst = max(rmss)
                    met = p >= lp + 0.5 and worst < 0.5
                    print(f"goal {label} {how} x{f}: {p:.2f} dB against Lanczos-3 {lp:.2f} + 0.5,"
                          f" RMS(reduce(X) - LR) mean {sum(rmss) / len(rmss):.3f} worst "
                          f"{worst:.3f}: {'met' if met else 'missed'}")
                    if per_picture:
                        print_per_picture(results, label, how, f, names)
    print("gate", "met" if ok else "MISSED")


def print_per_picture(results, label, how, f, names):
    print(f"  {'picture':<16}{label:>9}{'Lanczos-3':>10}{'diff':>7}{'rms':>8}{'largest':>9}")
    for n in names:
        m, ref = results.get((label, n, how, f)), results.get(("lanczos3", n, how, f))
        if m is None or ref is None:
            continue
        print(f"  {n:<16}{m['psnr']:9.2f}{ref['psnr']:10.2f}{m['psnr'] - ref['psnr']:7.2f}"
              f"{m.get('reduce_rms', float('nan')):8.3f}{m.get('reduce_max', float('nan')):9.2f}")


# ---------------------------------------------------------------- speed

def speed(zep, args):
    base = photo("retina")
    if base is None:
        base = grey_rgb(zone_plate(1000))
    lr1 = np.ascontiguousarray(cv2.resize(base, (1000, 1000), interpolation=cv2.INTER_AREA))
    lr4 = np.ascontiguousarray(cv2.resize(base, (2000, 2000), interpolation=cv2.INTER_CUBIC))
    d = os.path.join(args.work, "speed")
    os.makedirs(d, exist_ok=True)
    jobs = [("1 MP -> 4 MP", lr1, False)]
    if not args.quick:
        jobs.append(("4 MP -> 16 MP", lr4, True))
    all_threads = os.cpu_count() or 1
    methods = [m for m in METHODS if m[1] in zep.built]
    for title, lr, linear_only in jobs:
        src = os.path.join(d, f"in-{lr.shape[1]}.png")
        Image.fromarray(lr).save(src)
        units = {}
        for threads in (1, all_threads):
            cv2.setNumThreads(threads if threads > 1 else 0)
            units[threads] = rowfigures.best(3, lambda: rowfigures.measure(lambda: cv2.resize(
                lr, (lr.shape[1] * 2, lr.shape[0] * 2), interpolation=cv2.INTER_LANCZOS4)))
            units[threads].out = None
        cv2.setNumThreads(-1)
        one, many = units[1], units[all_threads]
        print(f"\n== speed {title}: seconds (ratio to OpenCV Lanczos-4 on the same job, by wall "
              f"and by CPU time: {one.wall / 1e3:.4f} s, CPU {one.cpu / 1e3:.4f} s at one thread, "
              f"{many.wall / 1e3:.4f} s, CPU {many.cpu / 1e3:.4f} s at {all_threads})")
        print(f"{'':14}   {rowfigures.figures(1, ('OpenCV 1 thread', one))}")
        print(f"{'':14}   {rowfigures.figures(all_threads, (f'OpenCV {all_threads}', many))}")
        print(f"{'method':<14}{'1 thread':>10}{'ratio':>8}{'cpu':>8}{f'{all_threads} threads':>12}"
              f"{'ratio':>8}{'cpu':>8}{'poll gap':>10}")
        for label, command, extra, _, _, linear in methods:
            if linear_only and not linear:
                continue
            row, gaps = [], []
            for threads in (1, all_threads):
                try:
                    t, gap, _ = zep.enlarge(src, os.path.join(d, f"{label}.png"), command, 2,
                                            extra("box", 2) if extra else None, threads,
                                            f"speed-{label}")
                except (RuntimeError, subprocess.TimeoutExpired) as e:
                    print(f"{label:<14} FAILED {e}")
                    break
                row.append(t)
                gaps.append(gap)
            if len(row) != 2:
                continue
            flag = "  OVER 60 s" if max(t.wall for t in row) > 60e3 else ""
            gapflag = "" if max(gaps) < 0.2 else " (above 0.2 s)"
            print(f"{label:<14}{row[0].wall / 1e3:10.3f}{rowfigures.ratio(row[0], one):8.1f}"
                  f"{rowfigures.ratio(row[0], one, True):8.1f}{row[1].wall / 1e3:12.3f}"
                  f"{rowfigures.ratio(row[1], many):8.1f}{rowfigures.ratio(row[1], many, True):8.1f}"
                  f"{max(gaps):10.3f}{gapflag}{flag}")
            print(f"{'':14}   " + rowfigures.figures(
                all_threads, ("ZEP 1 thread", row[0]), (f"ZEP {all_threads} threads", row[1])))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("zep_run")
    ap.add_argument("--work", default=None)
    ap.add_argument("--quick", action="store_true", help="fewer pictures and factors")
    ap.add_argument("--no-speed", action="store_true")
    ap.add_argument("--no-quality", action="store_true")
    ap.add_argument("--crop", type=int, default=288, help="largest side of a ground truth")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--per-picture", action="store_true",
                    help="each matched goal row picture by picture")
    ap.add_argument("--only", default="", help="our methods to run, by label (bicubic, "
                    "lanczos3, xinli, ...); the references bicubic and lanczos3 always run")
    args = ap.parse_args()
    args.work = args.work or tempfile.mkdtemp(prefix="zep-enlarge-")
    args.crop = max(48, args.crop)
    zep = Zep(os.path.abspath(args.zep_run), args.work)
    if args.only:
        wanted = set(args.only.split(",")) | OUR_REFERENCE
        unknown = wanted - {m[0] for m in METHODS}
        if unknown:
            ap.error("unknown methods: " + ", ".join(sorted(unknown)))
        METHODS[:] = [m for m in METHODS if m[0] in wanted]
    if not args.no_quality:
        quality(zep, args)
    if not args.no_speed:
        speed(zep, args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
