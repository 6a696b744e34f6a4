// Wavelet shrinkage with measured thresholds: the noise of each a-trous level is measured as
// the RMS of that level over a homogeneous patch, and every level is then soft-thresholded
// by its own measure.
#include <algorithm>
#include <cmath>

#include "numeric/core/matrixarray.h"
#include "numeric/solvers/matching.h"
#include "numeric/solvers/noiseshrink.h"
#include "platform/messages.h"

float windowrms(const matrix& m, int x, int y, int w, int h) {
  // Only the part of the rectangle inside the plane is read.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = int(std::min<int64_t>(int64_t(x) + w, m.nx));
  const int y1 = int(std::min<int64_t>(int64_t(y) + h, m.ny));
  if (x1 <= x0 || y1 <= y0) return 0.0f;
  const int64_t count = int64_t(x1 - x0) * (y1 - y0);
  double sum = 0.0;
  for (int r = y0; r < y1; ++r) {
    for (int c = x0; c < x1; ++c) sum += double(m.z[r][c]) * m.z[r][c];
  }
  return float(std::sqrt(sum / double(count)));
}

matrix& noiseprofile(matrix& m, const matrixarray& levels, int x, int y, int w, int h) {
  if (levels.n == 0 || levels[0].n == 0) return m;
  m.dim(levels.n, 1);
  for (int i = 0; i < levels.n; ++i) m.x[i] = windowrms(levels[i], x, y, w, h);
  return m;
}

matrix& softthreshold(matrix& m, float t) {
  if (t == 0.0f) return m;
  for (int k = 0; k < m.n; ++k) m.x[k] = SoftShrink(m.x[k], t);
  return m;
}

void ShrinkDetail(matrix& level, float t, int mode, matrix& scratch) {
  if (mode != 1 && mode != 2) {
    softthreshold(level, t);
    return;
  }
  // Autosharpen: the thresholded level scaled back towards the level it came from.
  scratch = level;
  softthreshold(level, t);
  level.mulscalar(mode == 1 ? LeastSquaresGain(level, scratch) : LeastAbsoluteGain(level, scratch));
}

matrixarray& noisethreshold(matrixarray& ma, const matrix& factors, int mode) {
  if (factors.n != ma.n) {
    ShowMessage("1");
    return ma;
  }
  if (ma.n == 0 || ma[0].n == 0) {
    ShowMessage("2");
    return ma;
  }
  matrix before;
  for (int i = 0; i < ma.n; ++i) ShrinkDetail(ma[i], factors.x[i], mode, before);
  return ma;
}
