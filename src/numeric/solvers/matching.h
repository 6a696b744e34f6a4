#pragma once
// Gains of one plane against another: y = g x over the elements of y's count.
#include "numeric/core/matrix.h"

// Least squares: sum(x y) / sum(x^2); 1 when there are no elements or sum(x^2) is 0.
float LeastSquaresGain(const matrix& x, const matrix& y);
// Least absolute deviations: the median of the ratios y/x weighted by |x|, over the pairs
// with x non-zero; 1 when there is none.
float LeastAbsoluteGain(const matrix& x, const matrix& y);

// Layer matching (matching.cpp): this plane's values x against a reference y.
// The least-squares line y = gain x + offset; with apply, x := gain x + offset.
matrix& lsfit(matrix& m, const matrix& y, double& gain, double& offset, bool apply);

// The same over the included pairs (minimum <= y <= maximum, and the mask bit when a
// mask is given); applied to every pixel without a mask or with allPixels, else to the
// masked ones. With no included pair the plane is left alone (gain 1, offset 0).
matrix& lsmatch2(matrix& m, const matrix& reference, double& gain, double& offset, float minimum,
                 float maximum, const bitmask* mask, bool allPixels, bool apply);

// One-parameter gains of the included pairs, applied the same way; 1 when none.
float lsmatch1(matrix& m, const matrix& reference, float minimum, float maximum,
               const bitmask* mask, bool allPixels);
float ladmatch1(matrix& m, const matrix& reference, float minimum, float maximum,
                const bitmask* mask, bool allPixels);

// this += every element; nothing when the array is empty or its first element's count
// differs.
matrix& addall(matrix& m, const matrixarray& levels);
matrix& waveletmatch(matrix& m, const matrix& reference, int levels, bool lad);
matrix& matchlevels(matrix& m, const matrix& reference, float percentile, float increment);
