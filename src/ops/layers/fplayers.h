#pragma once
// The pixel-by-pixel combinations of two layers, pasting a tile and matching canvases.
#include "image/fpbuffer.h"

// Two-layer combinations (fplayers.cpp): v, the image's value, and w, the other's at
// the same pixel, over the channels and pixels of the operation scope of the selection
// and Cond. Nothing happens when the other image differs in width, height or channel
// count.
fpbuffer& copyfrom(fpbuffer& fb, const fpbuffer& other, bitmask* selection, bool cond);  // v = w
// v + c w (c = 1 adds, c = -1 subtracts).
fpbuffer& addscaledlayer(fpbuffer& fb, float c, const fpbuffer& other, bitmask* selection,
                         bool cond);
// t w + (1 - t) v, with 1 - t rounded to float first.
fpbuffer& blendlayer(fpbuffer& fb, float t, const fpbuffer& other, bitmask* selection, bool cond);
fpbuffer& minlayer(fpbuffer& fb, const fpbuffer& other, bitmask* selection, bool cond);
fpbuffer& maxlayer(fpbuffer& fb, const fpbuffer& other, bitmask* selection, bool cond);
// Each processed channel i becomes its disc mean of per-pixel radius |w| of channel i
// (matrix::gradientlensblur), over the scope's pixels; another size or channel count,
// an empty other image included, changes nothing.
fpbuffer& gradientlensblur(fpbuffer& fb, const fpbuffer& other, bitmask* selection, bool cond);
// Copies the source's channels into the image with the source's top-left pixel x0
// columns from the left and y0 rows from the top; what falls outside is cut off, and
// nothing happens when (x0, y0) lies outside the image.
fpbuffer& paste(fpbuffer& fb, int x0, int y0, const fpbuffer& source);
// Brings both images to the larger width and height: each one of another size keeps its
// pixels at their columns and rows (and its mask bits) and the new pixels take the RGB
// colour converted into a's colour space. An empty image counts as 0 x 0; two empty ones
// stay empty. Both planes are made before either image changes.
void matchcanvas(fpbuffer& a, fpbuffer& b, float r, float g, float blue);
