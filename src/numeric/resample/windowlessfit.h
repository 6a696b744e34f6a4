#pragma once
// The windowless Xin Li solver and its plane drivers: the weights of each model are fitted
// by conjugate gradients on the normal equations of a regularised least-squares objective,
// then interpolate the doubled plane.
#include "numeric/core/matrix.h"

// On the source plane y: fits w to predict y from X by conjugate gradients on the
// regularised least squares (terms whose weight is not above 0 left out), at most
// iterations - 1 steps, one tick each, ending early when the curvature is not positive
// and finite; reports to status pane 4. An empty w starts at 0.
const matrix& fitweights(const matrix& m, const matrix& X, WindowlessWeights& w, float a,
                         const cvector<uint8_t>& classes, float b, float c, float d,
                         const cvector<uint8_t>& edges, int iterations, bool axial, bool sixteen);

// Enlarges this plane by 2^k: per doubling the axial and the diagonal fit against the
// Lanczos-3 estimate and the fills; the weights wait in "hv%d.%d.mat" and (keepFiles)
// "d%d.%d.mat". A plane side below 3 is doubled by Lanczos-3 alone. The result lies
// half an output sample off the centred grid.
matrix& windowlessenlarge(matrix& m, float a, float b, float c, float d, int iterations, bool clamp,
                          int k, bool keepFiles, bool priorStart, bool sixteen);

// The same doublings with the stored weights of doublings 0 .. k-1.
matrix& windowlessreapply(matrix& m, bool clamp, int k, bool sixteen);

// Recentres this enlargement of y by half an output sample and corrects it by
// `iterations` back-projections of its reduction's error through the stored weights;
// nothing for no iterations. The base method is not used.
matrix& windowlessbackproject(matrix& m, const matrix& y, int iterations, int reductionMethod,
                              int baseMethod, float radius, float amount, int k, bool sixteen);
