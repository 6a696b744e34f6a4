#pragma once
// The initial fill of diffusion inpainting (mean propagation inward, then 3 x 3 averaging
// until it settles) and the lattice mask of the enlargement preparation.
#include "numeric/core/matrix.h"

// The initial fill of diffusion inpainting (inpaint.cpp), on the pixels of a region of
// this plane's size (another size changes nothing). fillmasked gives the region's
// pixels, pass by pass from its edge inward, the mean of their known neighbours (border
// pixels never change); inpaintinit then repeats 3 x 3 averaging of the region's pixels,
// mirrored at the plane's edges, until no pixel moves by more than the tolerance or
// after 10000 sweeps.
matrix& fillmasked(matrix& m, const bitmask& region);
matrix& inpaintinit(matrix& m, const bitmask& region, float tolerance);

// Dimensions the mask to w x h and masks every pixel except the lattice (d + i s, d + j s),
// d = s/2 for an odd spacing and the offset for an even one; lattice points outside the
// mask are skipped.
bitmask& gridmask(bitmask& mask, int s, int w, int h, int offset);
