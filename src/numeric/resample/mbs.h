#pragma once
// The fused fill and blur of the modified B-spline enlargement.
#include <cstdint>

#include "numeric/core/matrix.h"

template <class T>
class cvector;

// out.mbsfill(coefficients, classes, c).boxblur(c, 3) in one pass over the output: the
// filled plane is never stored, and the output gets the same bits and the same ticks.
matrix& MbsFillBlur(matrix& out, const matrix& coefficients, const cvector<uint8_t>& classes,
                    int c);
// The same for `count` coefficient planes of one shape into outs[k], the planes sharing the
// loop: each output gets the bits of its own call, and the ticks of all the calls.
void MbsFillBlur(matrix* const* outs, const matrix* const* coefficients, int count,
                 const cvector<uint8_t>& classes, int c);

// bsplineprefilter of `count` planes at once, their rows and then their columns sharing the
// parallel loops: each plane gets the bits of its own call.
void BsplinePrefilter(matrix* const* planes, int count);

// Modified B-spline enlargement by an odd factor c (mbs.cpp). mbsclassify writes one
// class byte per 2 x 2 cell (cell (k, l) at k (W - 1) + l of a vector of W H bytes, the
// rest 0): 1 + 2 when the main-diagonal gradient is not below the anti-diagonal one, + 1
// when the horizontal one is not above the vertical one, from the gradients smoothed by
// 3-tap means. bsplineprefilter turns the samples into cubic B-spline coefficients (rows,
// then columns). mbsfill makes this c W x c H: the border bands take the nearest
// coefficient, every cell's c x c block one of its corners by its class (a class
// vector too short for the cells reads as class 0); one tick per cell row, a cancel
// throws. boxblur runs `passes` moving averages of width a along rows, then columns,
// ends mirrored on the whole sample; nothing when a side is shorter than a. One tick per
// row and per column; a cancel throws.
const matrix& mbsclassify(const matrix& m, cvector<uint8_t>& classes);
matrix& bsplineprefilter(matrix& m);
matrix& mbsfill(matrix& m, const matrix& coefficients, const cvector<uint8_t>& classes, int c);
matrix& boxblur(matrix& m, int a, int passes);
