#pragma once
// Building the float image's mask from its colours or its edges.
#include "image/fpbuffer.h"

// Mask building (fpmasks.cpp); both make the image mask present first.
// ORs into the mask the pixels within tolerance t of colour c over the visible channels,
// each channel weighted by the inverse of its nominal range (norm as bitmask::bycolor2).
fpbuffer& maskbycolor(fpbuffer& fb, const fpixel4& c, float t, int norm);
// Clears the mask and marks the edges (type 0 Sobel, 1 Prewitt, 2 zero crossings of the
// Laplacian of Gaussian of the given sigma; other types mark nothing) of every channel,
// or with cond only of the visible ones.
fpbuffer& edgemask(fpbuffer& fb, float t, bool cond, int type, float sigma, bool zeroMean);
