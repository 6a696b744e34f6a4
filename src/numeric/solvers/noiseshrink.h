#pragma once
// Soft-threshold wavelet shrinkage on a-trous levels (noiseshrink.cpp, atrous.cpp).
#include <cmath>

#include "numeric/core/matrix.h"
#include "numeric/core/matrixarray.h"

// sign(v) max(|v| - t, 0), and v itself for t = 0 (matrix::softthreshold of one sample).
inline float SoftShrink(float v, float t) {
  if (t == 0.0f) return v;
  const float a = std::fabs(v) - t;
  return a > 0.0f ? std::copysign(a, v) : 0.0f;
}

// One detail level thresholded by t as noisethreshold does with mode; scratch
// receives the level as it was when the mode scales it back.
void ShrinkDetail(matrix& level, float t, int mode, matrix& scratch);

// The plane split into factors.n a-trous levels, each thresholded as noisethreshold does, and
// added back, level by level without keeping the levels: the same plane as
// atrous, noisethreshold and matrix::addall but for the order of the final
// additions. work holds the working planes and keeps them for the next call.
void AtrousShrink(matrix& plane, const matrix& factors, int mode, matrixarray& work);

// Wavelet shrinkage (noiseshrink.cpp). windowrms: the RMS over the w x h rectangle from
// column x, row y (the part inside the plane; 0 when none is). noiseprofile: this factor
// vector = L x 1, element i the windowrms of level i; unchanged when the array is empty
// or its first level has no elements. softthreshold: sign(v) max(|v| - t, 0); nothing
// for t = 0.
float windowrms(const matrix& m, int x, int y, int w, int h);
matrix& noiseprofile(matrix& m, const matrixarray& levels, int x, int y, int w, int h);
matrix& softthreshold(matrix& m, float t);

// A-trous decomposition (atrous.cpp) into `levels` detail planes, finest first; the plane
// is left holding the smooth residual, so residual + all details = the plane as it was.
matrixarray& atrous(matrixarray& ma, matrix& plane, int levels);
// The same details, accumulated into the existing elements (at most eight) by
// matrix::addsignedpower with exponent p[i].
matrixarray& atrouspow(matrixarray& ma, matrix& plane, const float p[8]);

// On detail levels: each level soft-thresholded by its factor; mode 1 then scales it by the
// least-squares gain and mode 2 by the least-absolute gain that maps it back onto the level
// as it was. A factor count other than the level count shows "1", an empty first level
// "2", and nothing changes.
matrixarray& noisethreshold(matrixarray& ma, const matrix& factors, int mode);
