#pragma once
// The gradient-domain solvers: one conjugate-gradient loop on the normal equations,
// minimising |A x - b|^2 where A maps a plane to two stacks of difference planes.
#include "numeric/core/matrix.h"

// Gradient-domain solvers (cgsolve.cpp): least squares by conjugate gradients on the
// normal equations from this plane as the start; one progress tick per iteration, a
// cancel leaves the last completed iteration. poissoncg takes single-row diagonal
// targets; pyramidcg target pyramids; multiresolutioncg one target pair per level of
// the renormalising reduction.
matrix& poissoncg(matrix& m, int iterations, const matrix& d1, const matrix& d2);

// The seamless-cloning solve: least squares of a^2 |x_O - e|^2 plus the squared misfits
// of the differences over the inner pairs to their targets, plus w^2 those over the
// boundary pairs, for the pixels of the outer ring O and the pairs' base pixels, every
// other pixel fixed. No progress and no cancel.
matrix& poissoncg(matrix& m, int iterations, float a, const cvector<int>& ring, const matrix& e,
                  const cvector<int>& innerh, const matrix& gih, const cvector<int>& innerv,
                  const matrix& giv, float w, const cvector<int>& boundh, const matrix& gbh,
                  const cvector<int>& boundv, const matrix& gbv);
matrix& pyramidcg(matrix& m, int iterations, const matrixarray& g1, const matrixarray& g2,
                  int limit, bool diagonal);
matrix& multiresolutioncg(matrix& m, int iterations, const matrixarray& gx, const matrixarray& gy,
                          bool diagonal);
