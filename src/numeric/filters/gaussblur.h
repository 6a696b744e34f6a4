#pragma once
// The Gaussian blur of a plane in place, with the kernel gaussian(sigma, 3) of L taps,
// f = L/2.
#include <cstdint>

class bitmask;
class matrix;

// One pass along rows (x) or columns (y); sigma <= 0 (or NaN) does nothing. Samples
// f .. N-f-2 of a line of N take the plain sum. With flag 0 the first f and the last f+1
// samples take the taps that fall inside the line, renormalised (on a line not longer than
// L, every sample); with flag 1 they keep their values.
matrix& gaussblurx(matrix& m, float sigma, int flag);
matrix& gaussblury(matrix& m, float sigma, int flag);
// Columns by sy, then rows by sx. Without a mask, flag 0 (borders renormalised). With a
// mask, a tile around its bounding box is cut with whole-sample mirroring, blurred with
// flag 1, and written back into the mask's pixels alone; an empty mask changes nothing.
// With nonFinite, *nonFinite = the NaN and infinite samples of the result where they were
// counted as the rows were written (the one-pass blur of a whole plane), else -1.
matrix& gaussblur(matrix& m, float sx, float sy, const bitmask* mask, int64_t* nonFinite = nullptr);
matrix& gaussbluri(matrix& m, int sigma, const bitmask* mask);
