#!/usr/bin/env python3
"""Peer timings for bench_stacking, each of the call alone (loading not counted).

  stacking_peer.py match SOURCE REFERENCE COUNT   skimage.exposure.match_histograms of two
                                                   raw float32 planes; prints its figures
                                                   (rowfigures.py's machine())
"""
import os
import sys

import numpy as np

sys.dont_write_bytecode = True  # it imports its neighbour; the tree stays as checked out
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rowfigures  # noqa: E402


def match(source, reference, count):
    from skimage.exposure import match_histograms

    x = np.fromfile(source, dtype="<f4", count=count)
    y = np.fromfile(reference, dtype="<f4", count=count)
    t = rowfigures.measure(lambda: match_histograms(x, y))
    assert t.out.shape == x.shape
    print(rowfigures.machine(t))


if __name__ == "__main__":
    if sys.argv[1] == "match":
        match(sys.argv[2], sys.argv[3], int(sys.argv[4]))
