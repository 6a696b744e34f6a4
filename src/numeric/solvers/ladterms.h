#pragma once
// The element-wise terms of the least-absolute-deviation solver. Each runs over whole
// planes in fixed blocks, so the results do not depend on the number of threads.
#include "numeric/core/matrix.h"

// Element-wise terms of the least-absolute-deviation solver (ladterms.cpp), all planes
// of this plane's size. ladweights: this = z^2 u^2 / (z^2 + u^2); ladgapterm: this =
// (z - u) this / (z^2 + u^2); ladmaxratio: F = max(F, every max(-this/z, this/u));
// weightsq: this *= w and returns the sum of w t^2 over the values t before; scaleweighted:
// this = s w this.
matrix& ladweights(matrix& m, const matrix& z, const matrix& u);
matrix& ladgapterm(matrix& m, const matrix& z, const matrix& u);
matrix& ladmaxratio(matrix& m, float* F, const matrix& z, const matrix& u);
double weightsq(matrix& m, const matrix& w);
matrix& scaleweighted(matrix& m, float s, const matrix& w);
