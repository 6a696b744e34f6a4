#pragma once
// Point operations on planes: each element changes by a rule on its own value (or its
// position), one pass over the elements on the parallel helper; and the rank transform,
// which orders the elements by a radix sort of their keys.
#include "numeric/core/matrix.h"
#include "numeric/core/tonecurves.h"

// Point operations (pointops.cpp), one pass over the elements; with a mask only the
// elements whose bit is set change.
matrix& affine(matrix& m, float a, float b, const bitmask* mask = nullptr);  // a*v + b
matrix& reflect(matrix& m, float u, const bitmask* mask = nullptr);          // u - v
matrix& clipnegative(matrix& m);                                             // max(v, 0); NaN stays

// v > 0 becomes hi*(v/hi)^p, v < 0 lo*(v/lo)^p when lo < 0 and -hi*(-v/hi)^p otherwise;
// 0 and NaN stay. Powers in double.
matrix& gamma(matrix& m, double p, float lo, float hi, const bitmask* mask = nullptr);

// The same shape with a tone curve of [0, 1]: a table looked up linearly (nothing when
// empty), or f(x, c) (nothing without a function).
matrix& applycurve(matrix& m, const dmatrix& table, float lo, float hi,
                   const bitmask* mask = nullptr);
matrix& applytonecurve(matrix& m, ToneCurveFn f, double c, float lo, float hi,
                       const bitmask* mask = nullptr);

// The ramp through a at (x0, y0) and b at (x1, y1), constant across the line between
// them and unclamped beyond; nothing when the points (nearly) coincide.
matrix& gradient(matrix& m, float a, int x0, int y0, float b, int x1, int y1,
                 const bitmask* mask = nullptr);

// This plane = the order values of source's elements: the k-th smallest of n (k from 0)
// gets (k + 0.5)/n, and a run of equal elements shares the median of its order values.
// Elements are ranked by a total order: -0 equals +0, every NaN comes last and they tie.
matrix& ranktransform(matrix& m, const matrix& source);

// Each element becomes lo + (hi - lo) times its order value.
matrix& equalize(matrix& m, float lo, float hi);

// The smallest and largest finite element (of those whose bit is set, with a mask);
// lo > hi when there is none.
void finiteminmax(const matrix& m, float& lo, float& hi, const bitmask* mask = nullptr);

// The mean of the elements whose bit is set (of all without a mask); 0 when none.
float maskedmean(const matrix& m, const bitmask* mask);
// Absolute differences against another plane of the same size: the average (AAE), the root
// mean square (RMSE) and the largest (MAE, -1 for no element).
struct DiffStats {
  double aae, rmse, mae;
};
DiffStats diffstats(const matrix& m, const matrix& other);

// Every element c; with a mask only those whose bit is set.
matrix& fill(matrix& m, float c, const bitmask* mask);
