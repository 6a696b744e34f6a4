#!/usr/bin/env python3
"""Makes the input pictures of the road benchmarks from a photo: scikit-image's "coffee"
(600 x 400, public domain) enlarged to the size asked for, with fine noise of a seed of
its own (frames of one scene differ as a camera's do, and the encoders and filters see
detail at every scale), and, for a bracket, exposed a number of stops brighter or darker
(in linear light, clipped). Written by the file's extension: an uncompressed TIFF
(.tif) or a PNG (.png), 8 or 16 bits a sample.

    road_input.py OUT WIDTH HEIGHT [--bits 8|16] [--seed N] [--stops EV]
"""
import argparse

import cv2
import numpy as np


def scene(width, height):
    """The photo enlarged to width x height: float RGB on the 0-1 scale, rows top down."""
    from skimage.data import coffee

    photo = coffee().astype(np.float32) / 255
    return cv2.resize(photo, (width, height), interpolation=cv2.INTER_CUBIC)


def shot(view, seed=0, stops=0.0):
    """One exposure of the scene: its own fine noise, then stops brighter (or darker)."""
    rng = np.random.default_rng(seed)
    out = view + rng.normal(0, 0.012, view.shape).astype(np.float32)
    np.clip(out, 0, 1, out=out)
    if stops:
        out = np.clip((out ** 2.2) * np.float32(2.0 ** stops), 0, 1) ** np.float32(1 / 2.2)
    return out


def write(path, rgb, bits):
    top = 65535 if bits == 16 else 255
    samples = np.rint(rgb * top).astype(np.uint16 if bits == 16 else np.uint8)
    bgr = np.ascontiguousarray(samples[:, :, ::-1])
    params = [cv2.IMWRITE_TIFF_COMPRESSION, 1] if path.endswith((".tif", ".tiff")) else []
    if not cv2.imwrite(path, bgr, params):
        raise SystemExit(f"road_input.py: could not write {path}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("width", type=int)
    p.add_argument("height", type=int)
    p.add_argument("--bits", type=int, choices=(8, 16), default=8)
    p.add_argument("--seed", type=int, default=0)
    p.add_argument("--stops", type=float, default=0.0)
    a = p.parse_args()
    write(a.out, shot(scene(a.width, a.height), a.seed, a.stops), a.bits)


if __name__ == "__main__":
    main()
