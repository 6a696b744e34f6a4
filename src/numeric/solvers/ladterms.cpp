// The element-wise terms of the least-absolute-deviation solver. Each runs over whole
// planes in fixed blocks, so the results do not depend on the number of threads.
#include <algorithm>
#include <vector>

#include "numeric/core/blocksum.h"
#include "numeric/core/matrix.h"
#include "numeric/solvers/ladterms.h"
#include "platform/parallel.h"

namespace {
template <class Body>
void EachElement(const matrix& m, Body body) {
  ParallelBlocks(m.n, BlockFor(4), [&](int64_t i0, int64_t i1) {
    for (int64_t i = i0; i < i1; ++i) body(size_t(i));
  });
}
}  // namespace

// The squares are taken in double and rounded to float once. Example: z = 3, u = 4 gives 9 * 16 /
// 25 = 5.76.
matrix& ladweights(matrix& m, const matrix& z, const matrix& u) {
  EachElement(m, [&](size_t i) {
    const double z2 = double(z.x[i]) * z.x[i], u2 = double(u.x[i]) * u.x[i];
    m.x[i] = static_cast<float>(z2 * u2 / (z2 + u2));
  });
  return m;
}

// Reads m before overwriting it. Example: z = 1, u = 2, m = 10 gives (1 - 2) 10 / 5 = -2.
matrix& ladgapterm(matrix& m, const matrix& z, const matrix& u) {
  EachElement(m, [&](size_t i) {
    const double z2 = double(z.x[i]) * z.x[i], u2 = double(u.x[i]) * u.x[i];
    m.x[i] = static_cast<float>((double(z.x[i]) - u.x[i]) * m.x[i] / (z2 + u2));
  });
  return m;
}

// Each block seeds its partial maximum with *F and stores it in the slot i0 / block, so the blocks
// need no lock. The slots are then folded into *F in block order. An empty plane leaves *F as it
// was.
matrix& ladmaxratio(matrix& mx, float* F, const matrix& z, const matrix& u) {
  if (mx.n <= 0) return mx;
  const int64_t block = BlockFor(4);
  std::vector<float> most(size_t((mx.n + block - 1) / block), *F);
  ParallelBlocks(mx.n, block, [&](int64_t i0, int64_t i1) {
    float m = *F;
    for (int64_t i = i0; i < i1; ++i) {
      m = std::max(m, std::max(-mx.x[i] / z.x[i], mx.x[i] / u.x[i]));
    }
    most[size_t(i0 / block)] = m;
  });
  for (const float m : most) *F = std::max(*F, m);
  return mx;
}

// Returns the sum from BlockSum of w t^2, taken before m is scaled; a negative n counts as empty.
// Example: t = 2, w = 3 makes m 6 and adds 12.
double weightsq(matrix& m, const matrix& w) {
  return BlockSum(size_t(std::max(m.n, 0)), [&](size_t i) {
    const double t = m.x[i];
    m.x[i] = static_cast<float>(t * w.x[i]);
    return double(w.x[i]) * t * t;
  });
}

matrix& scaleweighted(matrix& m, float s, const matrix& w) {
  EachElement(m, [&](size_t i) { m.x[i] = static_cast<float>(double(s) * w.x[i] * m.x[i]); });
  return m;
}
