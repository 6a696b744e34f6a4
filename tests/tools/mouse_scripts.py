#!/usr/bin/env python3
"""The mouse statements of zep-run end to end: crops, a painted region, the curve editor,
texture inpainting and a noise profile, each driven by click and drag, each result checked
against numpy's own account of what the mouse should have done.

  mouse_scripts.py ZEP_RUN WORK_DIR

Pictures are written and read as 8-bit PNG files (rows top to bottom); the scripts give
positions in the program's pixels, row 0 at the bottom, so row y of a script is row
height - 1 - y of an array here.
"""
import math
import os
import struct
import subprocess
import sys

try:
    import numpy as np
    from PIL import Image
except ImportError:
    print('SKIP: python3 with numpy and PIL is not installed')
    sys.exit(0)

HERE = os.path.dirname(os.path.abspath(__file__))
# The a-trous shrinkage reference of the noise-removal test.
sys.path.insert(0, os.path.join(HERE, '..', 'ops', 'filters'))
from noise_check import shrink, smooth  # noqa: E402

ZEP_RUN, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
# The runner's offscreen Qt wants a private runtime folder, or it says so on stderr.
os.makedirs(os.path.join(WORK, 'runtime'), mode=0o700, exist_ok=True)
os.environ['XDG_RUNTIME_DIR'] = os.path.join(WORK, 'runtime')
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAILED:', what)
    return ok


def save(array, name):
    path = os.path.join(WORK, name)
    Image.fromarray(np.clip(array, 0, 255).astype(np.uint8)).save(path)
    return path


def load(path):
    return np.asarray(Image.open(path).convert('RGB'), dtype=np.int64)


def run(name, script):
    """Runs a script in a fresh program directory; returns what it printed."""
    path = os.path.join(WORK, name + '.zep')
    with open(path, 'w') as f:
        f.write('new\nset autoQuery False\nset pngBitDepth 8\n' + script + 'quit\n')
    home = os.path.join(WORK, name + '-home')
    os.makedirs(home, exist_ok=True)
    done = subprocess.run([ZEP_RUN, '--home', home, path], capture_output=True, text=True)
    check(done.returncode == 0, f'{name}: zep-run ended {done.returncode}: {done.stderr}')
    return done.stdout


def stroke(x0, y0, x1, y1, steps):
    """The pointer positions of a drag, as zep-run's statement list gives them."""
    points = [(x0, y0)]
    for i in range(1, steps + 1):
        t = i / steps
        points.append((math.floor(x0 + (x1 - x0) * t + 0.5),
                       math.floor(y0 + (y1 - y0) * t + 0.5)))
    return points


def disks(points, radius, width, height):
    """The brush's pixels along the points (row 0 at the bottom)."""
    painted = np.zeros((height, width), bool)
    ys, xs = np.mgrid[0:height, 0:width]
    for cx, cy in points:
        distance = np.sqrt(((xs - cx) ** 2 + (ys - cy) ** 2).astype(np.float32))
        painted |= distance <= np.float32(radius + 0.5)
    return painted[::-1]  # top row first, as the PNG holds it


def crops():
    h, w = 30, 40
    y, x = np.mgrid[0:h, 0:w]
    picture = np.dstack([x * 6, y * 8, (x * y) % 256])
    src = save(picture, 'crop-in.png')
    # With Ctrl the drag only marks the rectangle, and Crop takes it (its prompt shows the
    # marked numbers and is answered OK); without Ctrl a drag of 5 x 5 or more crops. A
    # click's pixel stays in pane 4 until its picture is cropped or another is opened.
    said = run('crop', f'open {src}\nclick left 39 29\nctrl\ndrag right 5 4 24 19\nstatus\n'
               f'command Crop\nstatus\nsave {WORK}/crop-marked.png\nclick left 1 2\n'
               f'open {src}\nstatus\ndrag right 30 2 10 20 5\n'
               f'save {WORK}/crop-dragged.png\nopen {src}\ndrag right 3 3 6 20\n'
               f'save {WORK}/crop-small.png\n')
    pane4 = [line[len('pane 4: '):] for line in said.splitlines() if line.startswith('pane 4: ')]
    check(len(pane4) == 3 and pane4[0].startswith('  (39, 29) [234, 0, 0]') and
          pane4[1:] == ['', ''], f'crop: pane 4 read {pane4}')
    for name, (x0, y0, x1, y1) in [('marked', (5, 4, 24, 19)), ('dragged', (10, 2, 30, 20)),
                                   ('small', (0, 0, w - 1, h - 1))]:
        out = load(f'{WORK}/crop-{name}.png')
        want = picture[h - 1 - y1:h - y0, x0:x1 + 1]
        check(out.shape == want.shape and (out == want).all(),
              f'crop {name}: {out.shape} against {want.shape}')


def painted_stroke():
    h, w = 50, 60
    y, x = np.mgrid[0:h, 0:w]
    picture = np.dstack([50 + x * 3, 60 + y * 3, 40 + (x + y) % 100])
    src = save(picture, 'paint-in.png')
    # Clear becomes the F2 operation (Ctrl), Paint turns the brush on, and the right-button
    # stroke clears the painted disks.
    run('paint', f'set cursorRadius 3\nopen {src}\nctrl\ncommand Clear\ncommand Paint\n'
        f'drag right 10 12 45 30 7\nsave {WORK}/paint-out.png\n')
    out = load(f'{WORK}/paint-out.png')
    painted = disks(stroke(10, 12, 45, 30, 7), 3, w, h)
    check((out[painted] == 0).all(), 'paint: a painted pixel was not cleared')
    check((out[~painted] == picture[~painted]).all(), 'paint: a pixel off the stroke changed')
    check(painted.sum() > 100 and not painted.all(), 'paint: the stroke covers too little')


def curve_editor():
    # A ramp through the fitted curve of five handles, two of them dragged. A first-order
    # penalty with heavy point weights makes the fit the straight lines between handles.
    ramp = np.tile(np.arange(256), (4, 1))
    src = save(np.dstack([ramp] * 3), 'curve-in.png')
    values = [0, 0.25, 0.5, 0.75, 1]
    setup = ''.join(f'set curveValues[{j}] {v}\n' for j, v in enumerate(values))
    said = run('curve', 'set lookupElements 257\nset controlPoints 5\nset presetFunction None\n'
               'set directlyUsePresetFunction False\nset differentialOrder 1\n'
               'set middlePointWeight 1000000\nset endPointWeight 1000000\n'
               'set constrainMonotoneIncreasing True\nset forHdr False\n' + setup +
               f'open {src}\ncommand CustomCurve\ndrag left 128 128 131 170 6\n'
               f'drag left 64 64 62 20 4\ncommand CustomCurve\nget curveValues[1]\n'
               f'get curveValues[2]\nf2\nsave {WORK}/curve-out.png\n')
    # Each handle follows the pointer's row: 170 and 20 of the 257-row graph.
    check('curveValues[2] = 0.6640625' in said and 'curveValues[1] = 0.078125' in said,
          'curve: the handles are not where the drags left them: ' + said)
    knots = [0, 64, 128, 192, 256]
    handles = [0, 20 / 256, 170 / 256, 0.75, 1]
    want = 255 * np.interp(np.arange(256) / 255 * 256, knots, handles)
    out = load(f'{WORK}/curve-out.png')[0, :, 0]
    worst = np.abs(out - want).max()
    check(worst <= 1, f'curve: the ramp is {worst:.2f} off the handles\' curve')


def texture():
    # A texture that a 2 x 2 causal model predicts exactly: P = f(x) + g(y). The sample is
    # marked by a Ctrl right drag away from a damaged patch; a paint stroke over the patch
    # with texture inpainting as F2 fills it back from its neighbours.
    h = w = 64
    rows = np.arange(h)[::-1]  # the program's row of each array row
    f = (np.arange(w) * 37) % 101
    g = (rows * 23) % 97
    good = 20 + f[None, :] + g[:, None]
    picture = np.dstack([good, good, 235 - good])
    damaged = picture.copy()
    damaged[h - 1 - 14:h - 8, 20:29] = 0  # program rows 8-14, columns 20-28
    src = save(damaged, 'texture-in.png')
    run('texture', 'set autoregressiveWidth 2\nset autoregressiveHeight 2\nset cursorRadius 5\n'
        f'open {src}\nctrl\ndrag right 2 30 60 62\ncommand RecordTexture\n'
        'command TextureInpainting\ncommand Paint\ndrag right 18 11 30 11\n'
        f'save {WORK}/texture-out.png\n')
    out = load(f'{WORK}/texture-out.png')
    painted = disks(stroke(18, 11, 30, 11, 12), 5, w, h)
    worst = np.abs(out - picture)[painted].max()
    check(worst <= 1, f'texture: the filled region is {worst} off the texture')
    check((out[~painted] == damaged[~painted]).all(), 'texture: a pixel off the stroke changed')


def noise_profile():
    # A noisy picture, flat on the left; the profile is measured on a 60 x 60 square there
    # marked by a Ctrl right drag, saved, and used by Fast Noise Removal.
    h = w = 128
    rng = np.random.default_rng(11)
    y, x = np.mgrid[0:h, 0:w]
    clean = np.where(x < 64, 120.0, 60 + 100 * ((x // 8 + y // 8) % 2))
    picture = np.dstack([clean, clean * 0.8 + 20, 200 - clean * 0.5])
    picture = np.clip(np.round(picture + rng.normal(0, 8, picture.shape)), 0, 255)
    src = save(picture, 'noise-in.png')
    profile = os.path.join(WORK, 'noise.PRFL')
    run('noise', f'open {src}\nctrl\ndrag right 62 10 3 69\ncommand CreateNoiseProfile\n'
        f'answer file {profile}\ncommand SaveNoiseProfile\ncommand FastNoiseRemoval\n'
        f'save {WORK}/noise-out.png\n')
    with open(profile, 'rb') as file:
        record = file.read()
    if not check(len(record) == 140, f'noise: the profile has {len(record)} bytes'):
        return
    levels = struct.unpack_from('<i', record)[0]
    factors = [struct.unpack_from('<10f', record, 8 + 40 * c)[:levels] for c in range(3)]
    check(levels == 3, f'noise: {levels} levels')
    # The root mean square of each level over program rows 10-69, columns 3-62; the
    # prompt that shows the factors keeps three decimals.
    a = load(src).astype(np.float64)
    for c in range(3):
        s = a[:, :, c]
        for i in range(levels):
            nxt = smooth(smooth(s, i, 1), i, 0)
            rms = math.sqrt(((s - nxt)[h - 70:h - 10, 3:63] ** 2).mean())
            check(abs(rms - factors[c][i]) <= 0.0006,
                  f'noise: channel {c} level {i}: {factors[c][i]} against {rms:.4f}')
            s = nxt
    ref = np.dstack([shrink(a[:, :, c], factors[c]) for c in range(3)])
    out = load(f'{WORK}/noise-out.png')
    inside = np.all((ref >= 0) & (ref <= 255), axis=2)
    worst = np.abs(np.round(ref) - out)[inside].max()
    check(worst <= 1, f'noise: Fast Noise Removal is {worst} off the reference')
    flat = (slice(h - 70, h - 10), slice(3, 63))
    check((out[flat].std(axis=(0, 1)) < 0.5 * a[flat].std(axis=(0, 1))).all(),
          'noise: the flat square is not smoother')


for case in (crops, painted_stroke, curve_editor, texture, noise_profile):
    try:
        case()
    except Exception as error:  # a missing output file fails its case, not the others
        check(False, f'{case.__name__}: {error!r}')
sys.exit(1 if failures else 0)
