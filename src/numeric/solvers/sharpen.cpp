// Unsharp masking, Xsharpen and the Mexican-hat (negative Laplacian of Gaussian) filter
// with its zero-crossing edge marks; the Poisson sharpener in the gradient domain.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <vector>

#include "numeric/core/bitmask.h"
#include "numeric/core/finite.h"
#include "numeric/core/matrix.h"
#include "numeric/core/matrixarray.h"
#include "numeric/core/vectorclones.h"
#include "numeric/filters/filter.h"
#include "numeric/filters/gaussblur.h"
#include "numeric/filters/gaussrows.h"
#include "numeric/filters/kernels.h"
#include "numeric/filters/localfilters.h"
#include "numeric/solvers/cgsolve.h"
#include "numeric/solvers/pyramid.h"
#include "numeric/solvers/sharpen.h"
#include "platform/parallel.h"

namespace {
void SmoothGaussian(matrix& m, int r, const bitmask* mask, bool) { gaussbluri(m, r, mask); }
void SmoothMedian(matrix& m, int r, const bitmask* mask, bool flag) {
  discmedian(m, r, mask, flag);
}
void SmoothWmmr(matrix& m, int r, const bitmask* mask, bool flag) { discwmmr(m, r, mask, flag); }
void SmoothMean(matrix& m, int r, const bitmask* mask, bool flag) { discmean(m, r, mask, flag); }
void SmoothLoG(matrix& m, int r, const bitmask* mask, bool flag) { logresponse(m, r, mask, flag); }

const bitmask* Covering(const bitmask* mask, const matrix& m) {
  return mask != nullptr && mask->covers(m.nx, m.ny) ? mask : nullptr;
}

bool UsableSigma(float sigma) { return std::isfinite(sigma) && sigma > 0; }
}  // namespace

Smoother UnsharpSmoother(int mode) {
  switch (mode) {
    case 1:
      return SmoothMedian;
    case 2:
      return SmoothWmmr;
    case 3:
      return SmoothMean;
    case 4:
      return SmoothLoG;
    default:
      return SmoothGaussian;
  }
}

float UnsharpResponse(float d, float amount, float t1, float t2, float t3) {
  const float m = std::fabs(d);
  if (m < t1) return amount > 1 ? -d : -amount * d;
  if (t2 <= m && m < t3) return amount * d;
  return 0;
}

namespace {
// The default response over a row, select by select: the same floats as a call per pixel
// (the change -d is d times -1, and every other case the same product).
ZEP_VECTOR_CLONES void UnsharpDefaultRow(float* __restrict row, const float* __restrict smoothed,
                                         int count, float amount, float t1, float t2, float t3) {
  const float blur = amount > 1 ? -1.0f : -amount;
  for (int c = 0; c < count; ++c) {
    const float d = row[c] - smoothed[c];
    const float m = std::fabs(d);
    const float change = m < t1 ? blur * d : (t2 <= m && m < t3 ? amount * d : 0.0f);
    row[c] += change;
  }
}

struct UnsharpRowRule {
  UnsharpResponseFn response;
  float amount, t1, t2, t3;
  const bitmask* mask;
  bool detailIsSmoothed;

  void apply(float* row, const float* s, int nx, int64_t y) const {
    if (response == UnsharpResponse && mask == nullptr && !detailIsSmoothed) {
      UnsharpDefaultRow(row, s, nx, amount, t1, t2, t3);
      return;
    }
    for (int c = 0; c < nx; ++c) {
      if (mask != nullptr && !mask->get(c, int(y))) continue;
      const float d = detailIsSmoothed ? s[c] : row[c] - s[c];
      row[c] += response(d, amount, t1, t2, t3);
    }
  }
};

using RowSink = std::function<void(int64_t y, const float* row)>;

// The rule on each row of the blur as the blur makes it: no smoothed plane is kept. Each row
// is counted while it is in the first-level cache, which spares the caller a pass over the
// whole plane to learn whether the result is all numbers.
template <class Blur>
matrix& UnsharpByRows(matrix& m, const UnsharpRowRule& rule, int64_t* nonFinite, Blur blur) {
  struct Work {
    matrix& m;
    const UnsharpRowRule& rule;
    bool counting;
    std::atomic<int64_t> count{0};
  } work{m, rule, nonFinite != nullptr};
  // The sink holds a single pointer, which the function object keeps without allocating: a
  // caller may run this between the writes of its planes, where nothing may fail.
  const RowSink sink = [w = &work](int64_t y, const float* s) {
    w->rule.apply(w->m.z[y], s, w->m.nx, y);
    if (w->counting) {
      w->count.fetch_add(CountNonFiniteHere(w->m.z[y], w->m.nx), std::memory_order_relaxed);
    }
  };
  blur(sink);
  if (nonFinite) *nonFinite = work.count.load();
  return m;
}
}  // namespace

matrix& unsharp(matrix& m, Smoother smoother, int radius, UnsharpResponseFn response, float amount,
                float t1, float t2, float t3, const bitmask* mask, int64_t* nonFinite) {
  if (nonFinite) *nonFinite = -1;
  if (m.n == 0) return m;
  mask = Covering(mask, m);
  const UnsharpRowRule rule{response, amount, t1, t2, t3, mask, smoother == SmoothLoG};
  if (smoother == SmoothGaussian && mask == nullptr) {
    return UnsharpByRows(m, rule, nonFinite,
                         [&](const RowSink& sink) { GaussianBlurRows(m, float(radius), sink); });
  }
  matrix smoothed(m);
  smoother(smoothed, radius, mask, false);
  ParallelBlocks(m.ny, BlockFor(m.nx), [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) rule.apply(m.z[y], smoothed.z[y], m.nx, y);
  });
  return m;
}

matrix& unsharp(matrix& m, GaussianRowBlur& rows, UnsharpResponseFn response, float amount,
                float t1, float t2, float t3, int64_t* nonFinite) {
  if (nonFinite) *nonFinite = -1;
  if (m.n == 0 || !rows.ready()) return m;
  const UnsharpRowRule rule{response, amount, t1, t2, t3, nullptr, false};
  return UnsharpByRows(m, rule, nonFinite, [&](const RowSink& sink) { rows.run(m, sink); });
}

namespace xsharpenrows {
// The window extremes are formed from pieces: every merge keeps its left (earlier) operand
// on a tie, so the extreme of a window is its first extreme sample in reading order, as a
// scan of the window would find it, signed zeros included. Samples are clamped to +-1e10
// first, the scan's starting values, which also drops NaN (it never wins a comparison).
constexpr float kHuge = 1e10f;

// hi[j] = the larger of a[j] and b[j], lo[j] the smaller, both clamped.
ZEP_VECTOR_CLONES void ClampedPairs(const float* a, const float* b, float* __restrict hi,
                                    float* __restrict lo, int count) {
  for (int j = 0; j < count; ++j) {
    hi[j] = std::max(std::max(-kHuge, a[j]), std::max(-kHuge, b[j]));
    lo[j] = std::min(std::min(kHuge, a[j]), std::min(kHuge, b[j]));
  }
}

// hi[j] = max(ha[j], hb[j]), lo[j] = min(la[j], lb[j]) into other rows.
ZEP_VECTOR_CLONES void Merge(const float* ha, const float* hb, const float* la, const float* lb,
                             float* __restrict hi, float* __restrict lo, int count) {
  for (int j = 0; j < count; ++j) {
    hi[j] = std::max(ha[j], hb[j]);
    lo[j] = std::min(la[j], lb[j]);
  }
}

// The same in place: hi[j] = max(hi[j], hb[j]), lo[j] = min(lo[j], lb[j]).
ZEP_VECTOR_CLONES void MergeInto(float* hi, float* lo, const float* hb, const float* lb,
                                 int count) {
  for (int j = 0; j < count; ++j) {
    hi[j] = std::max(hi[j], hb[j]);
    lo[j] = std::min(lo[j], lb[j]);
  }
}

// The sharpening of one row's visited pixels from the extremes of the two halves of their
// windows (ha|la above hb|lb in reading order): a pixel far enough from both moves towards
// the nearer, the maximum on a tie.
ZEP_VECTOR_CLONES void SharpenRow(const float* ha, const float* hb, const float* la,
                                  const float* lb, float* row, int count, float threshold,
                                  float amount, float keep) {
  for (int j = 0; j < count; ++j) {
    const float hi = std::max(ha[j], hb[j]), lo = std::min(la[j], lb[j]);
    const float v = row[j];
    const float target = hi - v > v - lo ? lo : hi;
    const float moved = v * keep + amount * target;
    row[j] = hi - v >= threshold && v - lo >= threshold ? moved : v;
  }
}
}  // namespace xsharpenrows

namespace {
// The extremes of the w samples from every column j < count of the row x of length nx,
// by doubling runs: runs of 2, 4, ... samples, then two overlapping runs make the window.
// a and b are scratch rows of 2 nx.
void RowExtremes(const float* x, int nx, int w, int count, float* hi, float* lo, float* a,
                 float* b) {
  using namespace xsharpenrows;
  if (w == 1) {
    ClampedPairs(x, x, hi, lo, count);
    return;
  }
  int len = nx - 2, p = 2;  // the last column is never read
  ClampedPairs(x, x + 1, a, a + nx, len);
  for (; 2 * p <= w; p *= 2) {
    Merge(a, a + p, a + nx, a + nx + p, b, b + nx, len - p);
    len -= p;
    std::swap(a, b);
  }
  Merge(a, a + (w - p), a + nx, a + nx + (w - p), hi, lo, count);
}

// Xsharpen of the windows starting at rows [i0, i1): the rows' horizontal extremes, merged
// down the columns by doubling in place, then the pass over the windows' centres.
void XsharpenStrip(const float* const* rows, float* const* out, int nx, int w, int64_t i0,
                   int64_t i1, float threshold, float amount, const bitmask* mask) {
  using namespace xsharpenrows;
  const int count = nx - w, half = w / 2;
  const int nrows = int(i1 - i0) + w - 1;
  std::vector<float> hi(size_t(nrows) * count), lo(size_t(nrows) * count), scratch(4 * size_t(nx));
  const auto hrow = [&](int r) { return hi.data() + size_t(r) * count; };
  const auto lrow = [&](int r) { return lo.data() + size_t(r) * count; };
  // A wide window makes a strip long work: its rows are heard as they go.
  SerialBlocks(nrows, int64_t(nx) * std::bit_width(unsigned(w)), [&](int64_t r0, int64_t r1) {
    for (int r = int(r0); r < int(r1); ++r) {
      RowExtremes(rows[i0 + r], nx, w, count, hrow(r), lrow(r), scratch.data(),
                  scratch.data() + 2 * nx);
    }
  });
  int live = nrows, p = 1;
  for (; 2 * p <= w; p *= 2) {
    SerialBlocks(live - p, count, [&](int64_t r0, int64_t r1) {
      for (int r = int(r0); r < int(r1); ++r) {
        MergeInto(hrow(r), lrow(r), hrow(r + p), lrow(r + p), count);
      }
    });
    live -= p;
  }
  const float keep = 1.0f - amount;
  for (int64_t i = i0; i < i1; ++i) {
    const int r = int(i - i0), cy = int(i) + half;
    float* row = out[cy] + half;
    if (mask == nullptr) {
      SharpenRow(hrow(r), hrow(r + w - p), lrow(r), lrow(r + w - p), row, count, threshold, amount,
                 keep);
      continue;
    }
    // Masked: the whole row computed aside, only the masked pixels taken.
    float* moved = scratch.data();
    std::copy(row, row + count, moved);
    SharpenRow(hrow(r), hrow(r + w - p), lrow(r), lrow(r + w - p), moved, count, threshold, amount,
               keep);
    for (int j = 0; j < count; ++j) {
      if (mask->get(j + half, cy)) row[j] = moved[j];
    }
  }
}
}  // namespace

matrix& xsharpen(matrix& m, int w, float threshold, float amount, const bitmask* mask) {
  if (w < 1 || m.nx <= w || m.ny <= w) return m;
  mask = Covering(mask, m);
  // Strips of rows of some 128 thousand samples, at least two windows high (a strip holds
  // the extremes of its rows and the w - 1 below them). A strip reads the rows of its
  // windows before it writes its centres; the rows next to a strip boundary are read by
  // one strip and written by the other, so those are read from copies.
  const int windows = m.ny - w;
  const int64_t block = std::max<int64_t>(2 * int64_t(w), (int64_t(1) << 17) / m.nx);
  std::vector<const float*> rows(m.z, m.z + m.ny);
  std::vector<int> shared;
  for (int64_t b = block; b < windows; b += block) {
    for (int64_t y = std::max<int64_t>(b, shared.empty() ? 0 : shared.back() + 1);
         y < std::min<int64_t>(b + w - 1, m.ny); ++y) {
      shared.push_back(int(y));
    }
  }
  std::vector<float> copies(shared.size() * size_t(m.nx));
  for (size_t k = 0; k < shared.size(); ++k) {
    float* copy = copies.data() + k * size_t(m.nx);
    std::copy(m.z[shared[k]], m.z[shared[k]] + m.nx, copy);
    rows[size_t(shared[k])] = copy;
  }
  ParallelBlocks(windows, block, [&](int64_t i0, int64_t i1) {
    XsharpenStrip(rows.data(), m.z, m.nx, w, i0, i1, threshold, amount, mask);
  });
  return m;
}

namespace {
// g(x)h(y) + h(x)g(y), the terms rounded and added as outer() and add() do. By rows on the
// threads: a wide sigma makes a plane of some hundred million taps.
void HatPlane(const matrix& g, const matrix& h, matrix& work) {
  work.dim(g.n, h.n);
  ParallelBlocks(h.n, BlockFor(4 * int64_t(g.n)), [&](int64_t j0, int64_t j1) {
    for (int64_t j = j0; j < j1; ++j) {
      float* row = work.z[j];
      for (int i = 0; i < g.n; ++i) {
        const float gh = static_cast<float>(double(h.x[j]) * g.x[i]);
        const float hg = static_cast<float>(double(g.x[j]) * h.x[i]);
        row[i] = static_cast<float>(double(gh) + double(hg));
      }
    }
  });
}
}  // namespace

void MexicanHatKernels(float sigma, matrix& g, matrix& h, bool zeroMean, matrix& work) {
  // The square kernel, which sigma alone sizes, is asked for first: one that can never fit
  // is refused at once, not after minutes and gigabytes of making the 1-D kernels.
  const int taps = GaussianLength(sigma, 3.0f);
  work.dim(taps, taps);
  // Six sigma wide, like the Gaussian blur's kernel.
  // Without width g is the identity.
  gaussian(g, sigma, 3.0f, 0, GaussianScale::UnitSum);
  const int n = g.n;
  h.dim(n, 1);
  if (!UsableSigma(sigma)) {
    // No hat, so the response is 0.
    std::fill(h.x, h.x + n, 0.0f);
    HatPlane(g, h, work);
    return;
  }
  ParallelBlocks(n, BlockFor(kTapWork), [&](int64_t i0, int64_t i1) {
    for (int i = int(i0); i < int(i1); ++i) {
      const double t = (i - n / 2) / double(sigma);
      h.x[i] = float(KernelGaussian(i - n / 2, sigma) * (1 - t * t) / 2);
    }
  });
  if (zeroMean) {
    HatPlane(g, h, work);
    const double shift = work.sum() / (2.0 * n);
    for (int i = 0; i < n; ++i) h.x[i] = float(h.x[i] - shift);
  }
  HatPlane(g, h, work);
  // One sum in order of the rows.
  double l1 = 0;
  SerialBlocks(work.ny, work.nx, [&](int64_t j0, int64_t j1) {
    for (int64_t j = j0; j < j1; ++j) {
      for (int i = 0; i < work.nx; ++i) l1 += std::fabs(double(work.z[j][i]));
    }
  });
  if (l1 > 0) h.mulscalar(float(1 / l1));
}

matrix& mexicanhat(matrix& m, float sigma, const matrix& input, float gain, bool zeroMean) {
  matrix g, h, work;
  MexicanHatKernels(sigma, g, h, zeroMean, work);
  if (gain != 1) {
    const float root = std::sqrt(gain);
    g.mulscalar(root);
    h.mulscalar(root);
  }
  // Both column passes read the input before this plane, which may be the input, is written.
  matrix across, along;
  correlatey(across, h, input);
  correlatey(along, g, input);
  correlatex(m, g, across);
  return correlatexadd(m, h, along);
}

matrix& logfilter(matrix& m, float sigma, const bitmask* mask) {
  if (m.n == 0) return m;
  mask = Covering(mask, m);
  if (mask == nullptr) return mexicanhat(m, sigma, m, 1, true);
  int count = 0, bx = 0, by = 0, bw = 0, bh = 0;
  mask->bounds(count, bx, by, bw, bh);
  if (count == 0) return m;
  const int taps = GaussianLength(sigma, 3.0f), d = taps / 2;
  matrix tile(bw + taps, bh + taps);
  tile.extract(m, bx - d, by - d);
  mexicanhat(tile, sigma, tile, 1, true);
  return m.pasteinner(bx, by, tile, mask, d, d, d, d);
}

matrix& logresponse(matrix& m, int radius, const bitmask* mask, bool) {
  return logfilter(m, float(radius), mask);
}

void edgemask(const matrix& m, float sigma, float threshold, bitmask* mask, bool zeroMean) {
  if (mask == nullptr || !mask->covers(m.nx, m.ny)) return;
  matrix response;
  mexicanhat(response, sigma, m, 1, zeroMean);
  zerocrossings(response, *mask, threshold);
}

void zerocrossings(const matrix& m, bitmask& mask, float threshold) {
  if (!mask.covers(m.nx, m.ny)) return;
  constexpr double kDiagonal = 0.707106781373095;
  // Neighbouring pixels share mask words, so the bits are set by one thread.
  for (int y = 1; y + 1 < m.ny; ++y) {
    const float* below = m.z[y - 1];
    const float* row = m.z[y];
    const float* above = m.z[y + 1];
    for (int c = 1; c + 1 < m.nx; ++c) {
      double strength = 0;
      const auto pair = [&strength](float a, float b, double weight) {
        if (a * b < 0) strength = std::max(strength, std::fabs(a - b) * weight);
      };
      pair(row[c - 1], row[c + 1], 1);
      pair(above[c], below[c], 1);
      pair(above[c - 1], below[c + 1], kDiagonal);
      pair(below[c - 1], above[c + 1], kDiagonal);
      if (strength > threshold) mask.set(c, y, true);
    }
  }
}

float PoissonLevelGain(float amount, float scale, int level) {
  float g = amount;
  for (int i = 1; i <= level; ++i) g = scale > 0 ? scale * g + 1.0f : 1.0f;
  return g;
}

matrix& poissonsharpen(matrix& m, int iterations, float amount, float scale) {
  if (iterations <= 0 || m.n == 0) return m;
  constexpr int kLimit = 4;
  matrixarray gauss, d1, d2;
  gradpyramid(m, gauss, d1, d2, kLimit, true);
  gauss = matrixarray();
  for (int i = 0; i < std::min(d1.n, d2.n); ++i) {
    const float g = PoissonLevelGain(amount, scale, i);
    d1[i].mulscalar(g);
    d2[i].mulscalar(g);
  }
  // The solver starts from this plane and writes it only at its end.
  matrix u(m);
  pyramidcg(u, iterations, d1, d2, kLimit, true);
  return m.assign(u);
}
