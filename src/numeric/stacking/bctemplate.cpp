// Brightness/contrast templates: the mean and spread of a plane's coarse structure and the
// contrast of each a-trous detail level, recorded from one plane and imposed on another.
// Every statistic is a per-pixel average, so a template fits planes of any size.
#include <algorithm>
#include <cmath>

#include "numeric/core/blocksum.h"
#include "numeric/core/matrix.h"
#include "numeric/core/matrixarray.h"
#include "numeric/solvers/matching.h"
#include "numeric/solvers/noiseshrink.h"
#include "numeric/stacking/bctemplate.h"

namespace {
double Mean(const matrix& m) {
  return BlockSum(size_t(m.n), [&](size_t i) { return double(m.x[i]); }) / double(m.n);
}

double Rms(const matrix& m) {
  const double squares = BlockSum(size_t(m.n), [&](size_t i) {
    const double v = m.x[i];
    return v * v;
  });
  return std::sqrt(squares / double(m.n));
}
}  // namespace

int TemplateLevelCount(int w, int h) {
  int count = 1;
  for (int c = std::min(w, h); c > 15; c /= 2) ++count;
  return count;
}

const matrix& bctemplate(const matrix& mx, matrix& levels, float& mean, float& rms, int requested) {
  if (mx.n == 0) {
    levels.dim(0, 0);
    return mx;
  }
  const int automatic = TemplateLevelCount(mx.nx, mx.ny);
  const int count = requested > 0 && requested <= automatic ? requested : automatic;
  matrix residual(mx);
  matrixarray detail;
  atrous(detail, residual, count);
  const double m = Mean(residual);
  residual.addscalar(float(-m));
  mean = float(m);
  rms = float(Rms(residual));
  levels.dim(count, 1);
  for (int i = 0; i < count; ++i) levels.x[i] = float(Rms(detail[i]));
  return mx;
}

matrix& bcadjust(matrix& m, const matrix& levels, float mean, float rms) {
  if (m.n == 0 || levels.n == 0) return m;
  matrixarray detail;
  atrous(detail, m, levels.n);
  m.addscalar(float(-Mean(m)));
  const double spread = Rms(m);
  if (spread > 0.0) m.mulscalar(float(double(rms) / spread));
  m.addscalar(mean);
  for (int i = 0; i < levels.n; ++i) {
    const double d = Rms(detail[i]);
    if (d > 0.0) detail[i].mulscalar(float(double(levels.x[i]) / d));
  }
  return addall(m, detail);
}
