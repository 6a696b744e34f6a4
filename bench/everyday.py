#!/usr/bin/env python3
"""The everyday commands beside the tools a user would otherwise pick, in one run: every
job with one thread and with all of them, ours and the peers interleaved (ours, peer, ...,
ours, peer, ...) a few times over, the median of each printed with the ratio ours / peer
(below 1 we are faster) and the peak memory (the process's maximum resident size, from
GNU time) of each.

- The whole road, file in and file out, one process each, on uncompressed 8-bit TIFFs of
  6000 x 4000 made from a photo (bench/road_input.py): Lanczos-3 to 50% and to 200% (of a
  3000 x 2000 picture), Gaussian blur of sigma 2 and 10, unsharp mask, Gamma 2 by F2;
  beside vips, ImageMagick and OpenCV's float path (a Python process that reads the file,
  works on float32 and writes the TIFF).
- Stacking 16 frames (3000 x 2000 8-bit and 6000 x 4000 16-bit), average and median,
  beside siril-cli's conversion to its FITS sequence and its stack in one script.
- Exposure fusion of a 3-frame bracket (3000 x 2000, 8 and 16 bits) beside enfuse with
  its weights set as close to ours as its options allow (printed).
- The command alone (zep-run's `timing`) beside the OpenCV call alone on float32, on the
  6000 x 4000 picture: median 5 x 5, bilateral, unsharp mask, Gaussian sigma 2. Each is
  run twice in its process and the second run counts (the first run of a process is the
  next item's).
- The first heavy command of a process (a Gaussian blur of sigma 2 of the 6000 x 4000
  picture) against its steady time (the median of the runs after it in the same process),
  and the same after a cheap command (Scale and Shift to [0,255]) that keeps a restore copy
  of the picture, which the blur itself no longer takes.
- The peak memory of the point operation and of the Gaussian blur as a multiple of the
  float picture's bytes (6000 x 4000 x 3 x 4).

Every line gives, for one tool and thread count, the wall seconds, the user and the system
CPU seconds apart (system time is mostly the kernel clearing fresh pages), the peak
resident MB, the ratio ours / peer and the fresh-memory probe's figure (the milliseconds a
megabyte of fresh memory costs at its first touch on the machine, measured before each
round of the row: bench/fresh.cpp). The whole roads compare wall times; the calls alone
compare CPU time (user + system of the call), which a peer's fresh result array would
otherwise flatter, as it meets memory the call of ours has touched before.

    bench/everyday.py BUILD_DIR [--quick] [--repeat N] [--work DIR] [--only REGEX]

BUILD_DIR holds tools/zep-run and bench/fresh-memory (scripts/bench builds build/bench).
--quick runs every job once. A peer that is not installed is named and its lines left out.
The same script is its own OpenCV peer: `everyday.py --peer-road JOB IN OUT THREADS` and
`everyday.py --peer-call JOB IN THREADS` (prints "seconds S user U system Y" of the call).
"""
import argparse
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # it imports its neighbours; the tree stays as checked out
PYTHON = "/usr/bin/python3"
ALL = os.cpu_count() or 1
W, H = 6000, 4000  # the 24 MP picture
W6, H6 = 3000, 2000  # the 6 MP one
FLOAT_BYTES = W * H * 3 * 4

# Our unsharp mask with its defaults (Gaussian of sigma = radius 1, amount 1, no
# thresholds in the way) is v + (v - blur(v)); OpenCV's float path does the same sum.
UNSHARP_SIGMA, UNSHARP_AMOUNT = 1.0, 1.0
# The bilateral filter's defaults: an 11 x 11 window, weights exp(-((c - v) / 2.5)^2) and
# no spatial falloff; OpenCV's sigmaColor of 2.5 / sqrt(2) gives the same range weights and
# a sigmaSpace far beyond the window makes its spatial weights 1.
BILATERAL_SIZE, BILATERAL_SPREAD = 11, 2.5
# enfuse's weights are exponents of a product of terms, as ours are: all three at 1, the
# well-exposedness bell centred at half range with our width of 0.1, and the contrast of
# the 3 x 3 neighbourhood as ours (enfuse's smallest window; its measure is the standard
# deviation where ours is the largest difference to the centre, and its saturation and
# exposure terms are its own).
ENFUSE_OPTIONS = ["--exposure-weight=1", "--saturation-weight=1", "--contrast-weight=1",
                  "--exposure-optimum=0.5", "--exposure-width=0.1",
                  "--contrast-window-size=3"]


# ---- the OpenCV peer, run as a process of its own -------------------------------------

def opencv_job(job, image):
    """OpenCV's float path of one job on an interleaved float32 picture."""
    import cv2

    sys.path.insert(0, HERE)
    from blur_peers import gaussian

    if job == "resize50":
        return cv2.resize(image, None, fx=0.5, fy=0.5, interpolation=cv2.INTER_LANCZOS4)
    if job == "resize200":
        return cv2.resize(image, None, fx=2, fy=2, interpolation=cv2.INTER_LANCZOS4)
    if job in ("gauss2", "gauss10"):
        return gaussian(image, float(job[5:]))
    if job == "unsharp":
        blurred = gaussian(image, UNSHARP_SIGMA)
        return cv2.addWeighted(image, 1 + UNSHARP_AMOUNT, blurred, -UNSHARP_AMOUNT, 0)
    if job == "median":
        return cv2.medianBlur(image, 5)
    if job == "bilateral":
        return cv2.bilateralFilter(image, BILATERAL_SIZE, BILATERAL_SPREAD / math.sqrt(2), 1e4)
    raise SystemExit(f"no OpenCV job {job}")


def peer_road(job, src, out, threads):
    import cv2
    import numpy as np

    cv2.setNumThreads(threads)
    image = cv2.imread(src, cv2.IMREAD_UNCHANGED).astype(np.float32)
    result = opencv_job(job, image)
    # Rounded and clipped in place: the peer's peak is its own, not a copy of ours.
    np.rint(result, out=result)
    np.clip(result, 0, 255, out=result)
    samples = result.astype(np.uint8)
    if not cv2.imwrite(out, samples, [cv2.IMWRITE_TIFF_COMPRESSION, 1]):
        raise SystemExit(f"could not write {out}")


def peer_call(job, src, threads):
    import cv2
    import numpy as np

    cv2.setNumThreads(threads)
    image = cv2.imread(src, cv2.IMREAD_UNCHANGED).astype(np.float32)
    # The second call counts, as ours does; its CPU is every thread's of this process.
    for _ in range(2):
        before, start = os.times(), time.perf_counter()
        opencv_job(job, image)
        seconds, after = time.perf_counter() - start, os.times()
    print(f"seconds {seconds:.6f} user {after.user - before.user:.6f} "
          f"system {after.system - before.system:.6f}")


# ---- measuring ---------------------------------------------------------------------------

class Failed(Exception):
    pass


class Run:
    """What one run of a tool took: wall, user and system seconds and peak resident bytes.
    For a call alone the seconds are the call's, from the tool's output; the peak is the
    whole process's."""

    def __init__(self, wall, user, system, peak):
        self.wall, self.user, self.system, self.peak = wall, user, system, peak

    def cpu(self):
        return self.user + self.system


def run(cmd, out=None, env=None, cwd=None):
    """Runs one process; returns a Run of its wall seconds, its user and system CPU seconds
    and its peak resident bytes, and its output. The CPU times and the peak are GNU
    time's: a small process that forks the job, so the job's high-water mark starts from
    time's few pages, never from this script's. A run that fails or leaves no output file
    raises Failed, which ends its job: a ratio of a run that did nothing would mean
    nothing."""
    if out and os.path.exists(out):
        os.remove(out)
    full_env = dict(os.environ)
    full_env.update(env or {})
    with tempfile.TemporaryFile() as log, tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        # A session of its own, so that a bench stopped midway stops the job too (time's
        # child and all).
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M %U %S", "-o", peak.name] + cmd,
                             stdout=log,
                             stderr=subprocess.STDOUT, env=full_env, cwd=cwd,
                             start_new_session=True)
        try:
            p.wait()
        except BaseException:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            raise
        seconds = time.perf_counter() - start
        log.seek(0)
        text = log.read().decode(errors="replace")
        # The last line: time says there first when the job ended by a signal.
        figures = peak.read().split()[-3:]
    if p.returncode != 0:
        raise Failed(f"{' '.join(cmd)} ended with status {p.returncode}:\n{text[-2000:]}")
    if out and not (os.path.exists(out) and os.path.getsize(out) > 0):
        raise Failed(f"{' '.join(cmd)} wrote no {out}:\n{text[-2000:]}")
    return Run(seconds, float(figures[1]), float(figures[2]), int(figures[0]) * 1024), text


def zep_timings(text):
    """The seconds of every `timing` statement in a zep-run transcript."""
    return [float(t) for t in re.findall(r"^time ([0-9.eE+-]+) s", text, re.M)]


NUMBER = r"([0-9.eE+-]+)"


def zep_call(text, whole):
    """The last `timing` statement's call: its wall, user and system seconds."""
    found = re.findall(rf"^time {NUMBER} s, .*user {NUMBER} s, system {NUMBER} s", text, re.M)
    if not found:
        raise Failed(f"zep-run printed no timing with CPU times:\n{text[-2000:]}")
    return Run(*(float(x) for x in found[-1]), whole.peak)


def peer_call_run(text, whole):
    """The OpenCV call's wall, user and system seconds, as --peer-call prints them."""
    found = re.search(rf"^seconds {NUMBER} user {NUMBER} system {NUMBER}", text, re.M)
    if not found:
        raise Failed(f"the peer printed no call times:\n{text[-2000:]}")
    return Run(*(float(x) for x in found.groups()), whole.peak)


def fresh_memory(probe, threads):
    """The fresh-memory probe's figure now on `threads` threads, over 256 MB (as much as a
    plane or two of the 24 MP picture)."""
    sys.path.insert(0, HERE)
    import rowfigures

    fresh = rowfigures.fresh_ms_per_mb(threads, 256, probe)
    if fresh is None:
        raise Failed(f"the fresh-memory probe {probe} did not run")
    return fresh


def our_taps(sigma):
    """The taps of our Gaussian blur's kernel for sigma: 2 x 3 sigma, rounded, made odd, at
    least 3 (GaussianLength in src/numeric/filters/filter.cpp)."""
    m = max(3, math.trunc(6.0 * sigma + 0.5))
    return m + 1 if m % 2 == 0 else m


def our_cut(sigma):
    """vips's --min-ampl that ends its mask where ours ends: vips keeps the offsets x whose
    exp(-x^2 / (2 sigma^2)) reaches min-ampl, so the value half-way between our last tap
    and the next keeps as many taps as ours."""
    r = our_taps(sigma) // 2
    return math.exp(-((r + 0.5) ** 2) / (2.0 * sigma * sigma))


def vips_taps(sigma, ampl):
    """The length of vips's one-dimensional mask for sigma and min-ampl, and how many of its
    taps are not 0 at the integer precision gaussblur takes for 8-bit pictures; None
    without vips."""
    if shutil.which("vips") is None:
        return None
    with tempfile.TemporaryDirectory() as d:
        mask = os.path.join(d, "mask.mat")
        subprocess.run(["vips", "gaussmat", mask, str(sigma), f"{ampl:.5f}", "--separable"],
                       check=True)
        with open(mask) as f:
            lines = f.read().split("\n")
    return int(lines[0].split()[0]), sum(1 for v in lines[1].split() if float(v) != 0)


def taps_note(sigma, ampl):
    """The tap counts of the Gaussian row: ours and vips's at its default and at our cut."""
    note = f"taps: ours {our_taps(sigma)}"
    for label, a in (("default", 0.2), (f"--min-ampl {ampl:.5f}", ampl)):
        taps = vips_taps(sigma, a)
        if taps:
            note += f"; vips {label} {taps[0]} ({taps[1]} not 0 at integer precision)"
    return note


class Tool:
    """One side of a row: a label and, by thread count, the process to run; `call` picks
    the call's own times from the output (else the whole process counts) and `prepare`
    runs untimed before and after each run (it clears what a run leaves)."""

    def __init__(self, label, command, out=None, env=None, call=None, prepare=None,
                 needs=None):
        self.label, self.command, self.out = label, command, out
        self.env, self.call, self.prepare = env or (lambda t: {}), call, prepare
        self.needs = needs

    def available(self):
        return self.needs is None or shutil.which(self.needs) is not None

    def measure(self, threads):
        if self.prepare:
            self.prepare()
        whole, text = run(self.command(threads), self.out, self.env(threads))
        if self.prepare:
            self.prepare()  # what it wrote for the run goes now, not at the end
        return self.call(text, whole) if self.call else whole


class Row:
    """A job: ours and the peers beside it. A job whose runs take tens of seconds runs only
    a `share` of the repetitions (at least once), so that a full run stays within about a
    quarter of an hour. `by_cpu` compares the CPU times (user + system) rather than the
    wall times. `note` is printed under the row."""

    def __init__(self, job, ours, peers, memory_multiple=False, share=1.0, by_cpu=False,
                 note=None):
        self.job, self.ours, self.peers = job, ours, peers
        self.memory_multiple, self.share, self.by_cpu = memory_multiple, share, by_cpu
        self.note = note


# ---- the jobs ------------------------------------------------------------------------------

def make_inputs(work):
    """The pictures of every job, written into work."""
    sys.path.insert(0, HERE)
    import road_input

    big, small = road_input.scene(W, H), road_input.scene(W6, H6)
    road_input.write(os.path.join(work, "in24.tif"), road_input.shot(big), 8)
    road_input.write(os.path.join(work, "in6.tif"), road_input.shot(small), 8)
    for name, view, bits in (("frames8", small, 8), ("frames16", big, 16)):
        os.makedirs(os.path.join(work, name), exist_ok=True)
        for f in range(16):
            road_input.write(os.path.join(work, name, f"f{f:02d}.tif"),
                             road_input.shot(view, seed=f + 1), bits)
    for bits in (8, 16):
        os.makedirs(os.path.join(work, f"bracket{bits}"), exist_ok=True)
        for e, stops in enumerate((-2, 0, 2)):
            road_input.write(os.path.join(work, f"bracket{bits}", f"e{e}.tif"),
                             road_input.shot(small, seed=100 + e, stops=stops), bits)
    open(os.path.join(work, "inputs.done"), "w").close()


class Bench:
    def __init__(self, build, work, repeat):
        self.zep = os.path.join(os.path.abspath(build), "tools", "zep-run")
        if not os.access(self.zep, os.X_OK):
            raise SystemExit(f"no zep-run in {build}/tools: build it first (scripts/bench)")
        self.probe = os.path.join(os.path.abspath(build), "bench", "fresh-memory")
        if not os.access(self.probe, os.X_OK):
            raise SystemExit(f"no fresh-memory in {build}/bench: build it first (scripts/bench)")
        self.work = os.path.abspath(work)
        self.repeat = repeat
        os.makedirs(self.work, exist_ok=True)

    def path(self, *names):
        return os.path.join(self.work, *names)

    def inputs(self):
        """The inputs, made once and kept in the work folder, by a process of their own
        (this one stays small)."""
        if not os.path.exists(self.path("inputs.done")):
            print("making the input pictures ...", flush=True)
            subprocess.run([PYTHON, __file__, "--make-inputs", self.work], check=True)

    def script(self, name, text):
        path = self.path(name + ".zep")
        with open(path, "w") as f:
            f.write(text)
        return path

    def ours(self, name, text, out=None, call=None):
        """zep-run running a script in a home folder of the job's own (so that the settings
        one job leaves in zep.ini never reach another)."""
        script = self.script(name, text)
        home = self.path("home-" + name)
        os.makedirs(home, exist_ok=True)
        return Tool("zep-run", lambda t: [self.zep, "--threads", str(t), "--home", home,
                                          script], out, call=call)

    def opencv_road(self, job, src):
        out = self.path(f"cv-{job}.tif")
        return Tool("OpenCV float (Python)", lambda t: [PYTHON, __file__, "--peer-road", job,
                                                       src, out, str(t)], out)

    def vips(self, label, args, src, out_name):
        out = self.path(out_name)
        return Tool(label, lambda t: ["vips", f"--vips-concurrency={t}", args[0], src, out]
                    + args[1:], out, needs="vips")

    def magick(self, label, args, src, out_name):
        out = self.path(out_name)
        return Tool(label, lambda t: ["convert", src] + args + ["-compress", "none", out], out,
                    env=lambda t: {"MAGICK_THREAD_LIMIT": str(t), "OMP_NUM_THREADS": str(t)},
                    needs="convert")

    def road_rows(self):
        in24, in6 = self.path("in24.tif"), self.path("in6.tif")
        with open(os.path.join(HERE, "..", "tests", "ops", "resize", "lanczos_half.zep.in")) as f:
            half = f.read()
        if "poke 752 f64 0.5\n" not in half:
            raise SystemExit("lanczos_half.zep.in no longer sets the scale by poke 752")
        rows = []
        for scale, src, job in ((0.5, in24, "resize50"), (2, in6, "resize200")):
            out = self.path(f"zep-{job}.tif")
            text = half.replace("@IN@", src).replace("@OUT@", out).replace(
                "poke 752 f64 0.5\n", f"poke 752 f64 {scale}\n")
            pct = f"{int(scale * 100)}%"
            rows.append(Row(f"Lanczos-3 {pct}" + (" (6 MP in)" if scale > 1 else ""),
                            self.ours(job, text, out), [
                self.vips(f"vips resize {scale} lanczos3",
                          ["resize", str(scale), "--kernel", "lanczos3"], src, f"vips-{job}.tif"),
                self.magick(f"convert -filter Lanczos -resize {pct}",
                            ["-filter", "Lanczos", "-resize", pct], src, f"im-{job}.tif"),
                self.opencv_road(job, src)]))
        for sigma in (2, 10):
            job = f"gauss{sigma}"
            out = self.path(f"zep-{job}.tif")
            text = (f"new\nset autoQuery False\nset conditional False\nset gaussianSx {sigma}\n"
                    f"set gaussianSy {sigma}\nopen {in24}\ncommand GaussianBlur\nsave {out}\n"
                    "quit\n")
            # vips's default mask is cut where the Gaussian falls below 0.2 of its peak, far
            # shorter than ours: beside it, vips with its cut between our last tap and the
            # next, so that its mask is as long as ours.
            ampl = our_cut(sigma)
            rows.append(Row(f"Gaussian sigma {sigma}", self.ours(job, text, out), [
                self.vips(f"vips gaussblur {sigma}", ["gaussblur", str(sigma)], in24,
                          f"vips-{job}.tif"),
                self.vips(f"vips gaussblur {sigma} --min-ampl {ampl:.5f}",
                          ["gaussblur", str(sigma), "--min-ampl", f"{ampl:.5f}"], in24,
                          f"vips-{job}-taps.tif"),
                self.magick(f"convert -blur 0x{sigma}", ["-blur", f"0x{sigma}"], in24,
                            f"im-{job}.tif"),
                self.opencv_road(job, in24)], memory_multiple=sigma == 2,
                note=taps_note(sigma, ampl)))
        out = self.path("zep-unsharp.tif")
        text = (f"new\nset autoQuery False\nset conditional False\nset unsharpMode Gaussian\n"
                f"set unsharpRadius {int(UNSHARP_SIGMA)}\nset unsharpAmount {UNSHARP_AMOUNT}\n"
                f"open {in24}\ncommand UnsharpMask\nsave {out}\nquit\n")
        rows.append(Row("unsharp mask (radius 1, amount 1)", self.ours("unsharp", text, out), [
            self.vips("vips sharpen sigma 1, m1 = m2 = 1, x1 0",
                      ["sharpen", "--sigma", "1", "--x1", "0", "--m1", "1", "--m2", "1",
                       "--y2", "100", "--y3", "100"], in24, "vips-unsharp.tif"),
            self.magick("convert -unsharp 0x1+1+0", ["-unsharp", "0x1+1+0"], in24,
                        "im-unsharp.tif"),
            self.opencv_road("unsharp", in24)]))
        out = self.path("zep-gamma.tif")
        with open(os.path.join(HERE, "gamma.zep.in")) as f:
            text = f.read().replace("@IN@", in24).replace("@OUT@", out)
        rows.append(Row("Gamma 2 (a point operation)", self.ours("gamma", text, out), [
            self.vips("vips gamma --exponent 0.5", ["gamma", "--exponent", "0.5"], in24,
                      "vips-gamma.tif"),
            self.magick("convert -evaluate pow 2", ["-evaluate", "pow", "2"], in24,
                        "im-gamma.tif")], memory_multiple=True))
        return rows

    def siril(self, frames, mode):
        """siril-cli's road: its conversion of the frames to its FITS sequence, then the
        stack (mean without rejection, or median), without normalisation, in one script."""
        folder = self.path(frames)
        sequence = self.path(f"siril-{frames}")
        stack = {"Average": "rej n", "Median": "med"}[mode]
        out = os.path.join(sequence, "result.fit")

        def command(threads):
            script = self.path(f"siril-{frames}-{mode}-{threads}.ssf")
            with open(script, "w") as f:
                f.write(f"requires 1.0.0\nsetcpu {threads}\nconvert seq -out={sequence}\n"
                        f"cd {sequence}\nstack seq {stack} -nonorm -out={sequence}/result\n"
                        "close\n")
            return ["siril-cli", "-d", folder, "-s", script]

        def prepare():
            shutil.rmtree(sequence, ignore_errors=True)
            os.makedirs(sequence)

        label = "siril-cli convert + stack " + ("mean, no rejection" if mode == "Average"
                                                else "median")
        return Tool(label, command, out, prepare=prepare, needs="siril-cli")

    def stack_rows(self):
        rows = []
        for frames, what in (("frames8", "16 frames of 6 MP 8-bit"),
                             ("frames16", "16 frames of 24 MP 16-bit")):
            files = " ".join(self.path(frames, f"f{f:02d}.tif") for f in range(16))
            for mode in ("Median", "Average"):
                out = self.path(f"zep-stack-{frames}.tif")
                text = (f"new\nset autoQuery False\nset stackMode {mode}\nset tiffBitDepth 32\n"
                        f"answer files {files}\ncommand Stacking\nsave {out}\nquit\n")
                rows.append(Row(f"{what}, {mode.lower()}",
                                self.ours(f"stack-{frames}-{mode}", text, out),
                                [self.siril(frames, mode)],
                                share=1 / 3 if frames == "frames16" else 2 / 3))
        return rows

    def fusion_rows(self):
        rows = []
        for bits in (8, 16):
            files = [self.path(f"bracket{bits}", f"e{e}.tif") for e in range(3)]
            out = self.path(f"zep-fusion{bits}.tif")
            text = ("new\nset autoQuery False\nset stackMode Pyramid Fusion\n"
                    "set fusionContrastExponent 1\nset fusionSaturationExponent 1\n"
                    "set fusionExposureExponent 1\nset fusionExposureStdDev 0.1\n"
                    "set fusionCoefA 1\nset fusionCoefB 0\nset fusionCoefC 0\nset fusionCoefD 0\n"
                    f"set fusionPoissonIterations 0\nset tiffBitDepth {bits}\n"
                    f"answer files {' '.join(files)}\ncommand Stacking\nsave {out}\nquit\n")
            peer_out = self.path(f"enfuse{bits}.tif")
            enfuse = Tool("enfuse (options below)",
                          lambda t, o=peer_out, b=bits, fs=files: [
                              "enfuse", *ENFUSE_OPTIONS, f"--depth={b}", "--compression=none",
                              "-o", o, *fs],
                          peer_out, env=lambda t: {"OMP_NUM_THREADS": str(t)}, needs="enfuse")
            rows.append(Row(f"fusion of 3 frames, 6 MP {bits}-bit",
                            self.ours(f"fusion{bits}", text, out), [enfuse]))
        return rows

    def call_rows(self):
        in24 = self.path("in24.tif")
        jobs = (
            ("median", "median 5x5 (a disc, radius 2)", "cv2.medianBlur(float32, 5)",
             "set medianRadius 2\nset medianIterations 1\nset medianGaussianWeighted False\n",
             "Median"),
            ("bilateral", f"bilateral {BILATERAL_SIZE}x{BILATERAL_SIZE} spread {BILATERAL_SPREAD}",
             f"cv2.bilateralFilter(float32, {BILATERAL_SIZE}, "
             f"{BILATERAL_SPREAD / math.sqrt(2):.3f}, 1e4)",
             f"set bilateralWindowSize {BILATERAL_SIZE}\n"
             f"set bilateralSpreadFactor {BILATERAL_SPREAD}\nset bilateralDistribution "
             "Gaussian\nset bilateralIterations 1\nset bilateralUseMedian False\n",
             "BilateralFilter"),
            ("unsharp", "unsharp mask (radius 1, amount 1)",
             "cv2.GaussianBlur + addWeighted (float32)",
             f"set unsharpMode Gaussian\nset unsharpRadius {int(UNSHARP_SIGMA)}\n"
             f"set unsharpAmount {UNSHARP_AMOUNT}\n", "UnsharpMask"),
            ("gauss2", "Gaussian sigma 2", "cv2.GaussianBlur(float32)",
             "set gaussianSx 2\nset gaussianSy 2\n", "GaussianBlur"),
        )
        rows = []
        for job, what, peer, settings, command in jobs:
            # Ctrl makes the command the F2 operation; F2 then runs it twice, and the
            # second run is the steady one.
            text = (f"new\nset autoQuery False\nset conditional False\n{settings}open {in24}\n"
                    f"ctrl\ncommand {command}\nf2\ntiming\nf2\ntiming\nquit\n")
            ours = self.ours(f"call-{job}", text, call=zep_call)
            theirs = Tool(peer, lambda t, j=job: [PYTHON, __file__, "--peer-call", j, in24,
                                                  str(t)], call=peer_call_run)
            rows.append(Row(what, ours, [theirs], by_cpu=True))
        return rows

    # ---- running and printing ---------------------------------------------------------------

    def row(self, row):
        peers = [p for p in row.peers if p.available()]
        for p in row.peers:
            if not p.available():
                print(f"  ({p.needs} is not installed: {p.label} left out)")
        runs, fresh = {}, {}
        for _ in range(max(1, math.ceil(self.repeat * row.share - 1e-9))):
            for threads in (1, ALL):
                # What fresh memory costs now, beside the round it is read against.
                fresh.setdefault(threads, []).append(fresh_memory(self.probe, threads))
                for tool in [row.ours] + peers:
                    runs.setdefault((tool.label, threads), []).append(tool.measure(threads))

        def median(label, threads, figure):
            return statistics.median(figure(r) for r in runs[(label, threads)])

        compared = Run.cpu if row.by_cpu else (lambda r: r.wall)
        first = True
        for threads in (1, ALL):
            for tool in [row.ours] + peers:
                ours = median(row.ours.label, threads, compared)
                theirs = median(tool.label, threads, compared)
                ratio = "" if tool is row.ours else f"{ours / theirs:6.2f}"
                print(f"{row.job if first else '':<40} {tool.label:<44} {threads:3d} "
                      f"{median(tool.label, threads, lambda r: r.wall):8.3f} "
                      f"{median(tool.label, threads, lambda r: r.user):8.3f} "
                      f"{median(tool.label, threads, lambda r: r.system):8.3f} "
                      f"{median(tool.label, threads, lambda r: r.peak) / 1e6:7.0f} "
                      f"{ratio:>6} {statistics.median(fresh[threads]):8.3f}", flush=True)
                first = False
        if row.note:
            print(f"{'':<40} {row.note}", flush=True)
        if row.memory_multiple:
            multiples = [median(row.ours.label, t, lambda r: r.peak) / FLOAT_BYTES
                         for t in (1, ALL)]
            print(f"{'':<40} ours: peak / float picture bytes {multiples[0]:.2f} (one thread), "
                  f"{multiples[1]:.2f} ({ALL} threads)", flush=True)

    def first_command(self, processes):
        """The first heavy command of a process against the same command's steady time;
        and the same after one cheap command that keeps a restore copy of the picture."""
        in24 = self.path("in24.tif")
        scripts = {}
        for name, before in (("first", ""), ("first-after-copy", "command ScaleAndShiftTo0255\n")):
            text = (f"new\nset autoQuery False\nset conditional False\nset gaussianSx 2\n"
                    f"set gaussianSy 2\nopen {in24}\n{before}ctrl\ncommand GaussianBlur\n"
                    + "f2\ntiming\n" * 5 + "quit\n")
            scripts[name] = self.ours(name, text)
        ratios = {(name, t): [] for name in scripts for t in (1, ALL)}
        for _ in range(processes):
            for threads in (1, ALL):
                for name, tool in scripts.items():
                    _, out = run(tool.command(threads))
                    t = zep_timings(out)
                    ratios[name, threads].append((t[0], statistics.median(t[1:])))
        titles = {
            "first": "The first heavy command of a process (Gaussian sigma 2, 24 MP) against "
                     "its steady time (the median of the next four in the same process):",
            # A command that can fail half-way keeps a copy of the picture to put back on a
            # failure or a cancel; the blur, which cannot, keeps none. After a command that
            # took (and freed) such a copy, whatever the blur allocates finds memory already
            # touched: the difference between the two rows is what fresh memory costs it.
            "first-after-copy": "The same after Scale and Shift to [0,255], a cheap command "
                                "that keeps a restore copy of the picture (so the process has "
                                "touched that much memory before the blur):"}
        for name in scripts:
            print(f"\n{titles[name]}" if name == "first" else titles[name])
            for threads in (1, ALL):
                pairs = ratios[name, threads]
                r = [a / b for a, b in pairs]
                each = ", ".join(f"{a:.3f}/{b:.3f}" for a, b in pairs)
                print(f"  threads {threads:2d}: first/steady median {statistics.median(r):.2f}, "
                      f"largest {max(r):.2f} over {len(r)} processes (seconds: {each})")

def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--peer-road":
        return peer_road(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    if len(sys.argv) > 1 and sys.argv[1] == "--make-inputs":
        return make_inputs(sys.argv[2])
    if len(sys.argv) > 1 and sys.argv[1] == "--peer-call":
        return peer_call(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    # Stopped by a signal, it ends its running job (above) on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("build")
    p.add_argument("--quick", action="store_true", help="every job once")
    p.add_argument("--repeat", type=int, default=3, help="runs of each job (default 3)")
    p.add_argument("--work", help="the folder of the pictures (default BUILD/everyday)")
    p.add_argument("--only", help="the rows whose job matches this regular expression")
    a = p.parse_args()
    repeat = 1 if a.quick else a.repeat
    bench = Bench(a.build, a.work or os.path.join(a.build, "everyday"), repeat)
    started = time.perf_counter()
    print(f"uptime at the start: {uptime()}", flush=True)
    bench.inputs()
    print(f"{ALL} hardware threads; each figure the median of {repeat} run(s) (of two thirds as "
          "many for the 6 MP stacks, a third for the 24 MP ones), interleaved; seconds, peak "
          "resident MB (10^6 bytes); ratio: ours / the tool's; fresh: the probe's ms per MB "
          "of first-touched memory on as many threads")
    print(f"enfuse's options: {' '.join(ENFUSE_OPTIONS)}")
    print(f"{'job':<40} {'tool':<44} {'thr':>3} {'wall s':>8} {'user s':>8} {'system s':>8} "
          f"{'peak MB':>7} {'ratio':>6} {'fresh':>8}")
    sections = [("The whole road, file in and file out (24 MP 8-bit TIFF unless said); ratios "
                 "of wall times", bench.road_rows()),
                ("Stacking, the whole road; ratios of wall times", bench.stack_rows()),
                ("Exposure fusion, the whole road; ratios of wall times", bench.fusion_rows()),
                ("The call alone (the second in its process), on the 24 MP picture in float; "
                 "seconds of the call, peak of the process; ratios of CPU times (user + system)",
                 bench.call_rows())]
    # A job that fails leaves its row out, and the run goes on and ends with status 1.
    failed = 0
    for title, rows in sections:
        rows = [r for r in rows if not a.only or re.search(a.only, r.job)]
        if not rows:
            continue
        print(f"{title}:", flush=True)
        section = time.perf_counter()
        for row in rows:
            try:
                bench.row(row)
            except Failed as e:
                failed += 1
                print(f"{row.job}: failed, left out\n{e}", flush=True)
        print(f"({(time.perf_counter() - section) / 60:.1f} minutes)", flush=True)
    if not a.only or re.search(a.only, "first heavy command"):
        try:
            bench.first_command(2 if a.quick else 4)
        except Failed as e:
            failed += 1
            print(f"the first heavy command: failed\n{e}", flush=True)
    print(f"\nuptime at the end: {uptime()}")
    print(f"the run took {(time.perf_counter() - started) / 60:.1f} minutes")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
