#pragma once
// The luminance steps of the two tone maps: the local compression of Tone Map 1 and the
// signed rank transform that equalises Tone Map 2's gradient magnitudes.
#include "numeric/core/matrix.h"

// Tone Map 1's compression of this luminance by its adaptation plane s (tonemap.cpp):
// with k = 0, L - a s ln(s/L); otherwise L / (a s ln(s/L) + L + k mean(L)), the detail
// term held at -L or above, then scaled so that the largest value is 255.
matrix& compressluminance(matrix& m, const matrix& s, float k, float sharpener);

// The signed rank transform: magnitudes ranked in [0, 1] (ties share the lower middle
// position, one value gives 1), signs restored; types 1, 2, 3 then match the largest,
// the median or the sum of the magnitudes as they were.
matrix& rankequalize(matrix& m, int type);
