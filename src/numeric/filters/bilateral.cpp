// The bilateral filter over a square window: each sample becomes the mean (or the weighted
// median) of its window weighted by how close each value lies to its own. The window never
// leaves the plane; the samples it cannot centre on keep their values.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "numeric/core/bitmask.h"
#include "numeric/core/matrix.h"
#include "numeric/core/vectorclones.h"
#include "numeric/filters/bilateral.h"
#include "numeric/filters/fastexp.h"
#include "numeric/filters/kernels.h"
#include "numeric/filters/orderstats.h"
#include "platform/parallel.h"
#include "platform/progress.h"

namespace {
// Whether a window of this size fits around at least one sample: the first size/2 rows and
// columns and the last size/2 + 1 are never filtered.
bool WindowFits(const matrix& plane, int size) {
  const int h = size / 2;
  return size >= 1 && plane.nx - h - 2 >= h && plane.ny - h - 2 >= h;
}

// The weight of a normalised difference: the Gaussian through ExpNegative, any other
// function as given.
struct RangeWeight {
  double (*function)(float);
  bool gaussian;
  explicit RangeWeight(double (*f)(float)) : function(f), gaussian(f == &WeightGaussian) {}
  float operator()(float d) const {
    return gaussian ? ExpNegative(-d * d) : static_cast<float>(function(d));
  }
};
}  // namespace

namespace {
// Eight floats at once. The compiler may leave ExpNegative in a loop scalar (it need not turn
// the clamp before a conversion into a select), so the rows below are written for vectors;
// every operation is the one ExpNegative does, so the weights are its bits.
using Floats = float __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(32)));
using Words = uint32_t __attribute__((vector_size(32)));
constexpr int kLanes = 8;
// The helpers pass vectors by value; they are internal and always inlined, so the calling
// convention of such values never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

[[gnu::always_inline]] inline Floats Load(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void Store(float* p, const Floats& v) {
  std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline Floats ExpNegative8(const Floats& arg) {
  const Floats lowest = Floats{} - 87.0f;
  const Floats x = arg > lowest ? arg : lowest;
  const Floats t = x * 1.44269504088896341f;
  const Ints k = __builtin_convertvector(t - 0.5f, Ints);
  const Floats g = (t - __builtin_convertvector(k, Floats)) * 0.693147180559945309f;
  Floats p;
  ExpSeries(g, p);
  return p * (Floats)((Words)(k + 127) << 23);
}
}  // namespace

// The taps of one window offset added into a row's sums, s += w v and z += w, with w the
// weight of (centre - v)/spread. The Gaussian in both instruction sets (vectorclones.h).
namespace bilateralrows {
ZEP_VECTOR_CLONES void GaussianTaps(const float* centre, const float* v, float inverse, float* s,
                                    float* z, int count) {
  for (int i = 0; i < count; ++i) {
    const float d = (centre[i] - v[i]) * inverse;
    const float w = ExpNegative(-d * d);
    s[i] += w * v[i];
    z[i] += w;
  }
}

// w[i] = the Gaussian weight of (a[i] - b[i])/spread, as GaussianTaps makes it.
ZEP_VECTOR_CLONES void GaussianWeights(const float* a, const float* b, float inverse, float* w,
                                       int count) {
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    const Floats d = (Load(a + i) - Load(b + i)) * inverse;
    Store(w + i, ExpNegative8(-d * d));
  }
  for (; i < count; ++i) {
    const float d = (a[i] - b[i]) * inverse;
    w[i] = ExpNegative(-d * d);
  }
}

// out[i] = the weighted mean of the taps t (weights w[t][i], values v[t][i]) added in the
// order of the list, as GaussianTaps adds them; each sample's sums stay in registers.
ZEP_VECTOR_CLONES void WeightedMeans(const float* const* w, const float* const* v, int taps,
                                     float* out, int count) {
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    Floats s = {}, z = {};
    for (int t = 0; t < taps; ++t) {
      const Floats wt = Load(w[t] + i);
      s += wt * Load(v[t] + i);
      z += wt;
    }
    const Floats zero = {};
    Store(out + i, z == zero ? s : s / z);
  }
  for (; i < count; ++i) {
    float s = 0.0f, z = 0.0f;
    for (int t = 0; t < taps; ++t) {
      s += w[t][i] * v[t][i];
      z += w[t][i];
    }
    out[i] = z == 0.0f ? s : s / z;
  }
}
}  // namespace bilateralrows

namespace {
void Taps(const RangeWeight& w, const float* centre, const float* v, float inverse, float* s,
          float* z, int count) {
  if (w.gaussian) {
    bilateralrows::GaussianTaps(centre, v, inverse, s, z, count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const float wi = w((centre[i] - v[i]) * inverse);
    s[i] += wi * v[i];
    z[i] += wi;
  }
}

// The frame the forms share: the copy taken once and refreshed every pass, the rows and
// columns the window fits around, the mask. filterBlock(copy, y0, y1, first, count, put)
// filters the samples first .. first + count - 1 of the rows y0 .. y1 - 1 and hands them to
// put(y, x0, n, values) (any pieces of a row, each once), which stores the masked ones.
template <class FilterBlock>
void BilateralBlocks(matrix& plane, int passes, int size, const bitmask* mask, int64_t cost,
                     int64_t minRows, FilterBlock filterBlock) {
  const int h = size / 2;
  const int firstX = h, lastX = plane.nx - h - 2, firstY = h, lastY = plane.ny - h - 2;
  if (mask && !(mask->present() && mask->width == plane.nx && mask->height == plane.ny)) {
    mask = nullptr;
  }
  const int count = lastX - firstX + 1;
  matrix copy(plane.nx, plane.ny);
  const auto put = [&](int y, int x0, int n, const float* values) {
    for (int i = 0; i < n; ++i) {
      if (!mask || mask->get(x0 + i, y)) plane.z[y][x0 + i] = values[i];
    }
    // A wide window makes each row long work.
  };
  for (int pass = 0; pass < passes; ++pass) {
    PollBetweenPasses();
    copy.copydata(plane);
    ParallelBlocks(lastY - firstY + 1, std::max(minRows, BlockFor(int64_t(count) * cost)),
                   [&](int64_t b0, int64_t b1) {
                     filterBlock(copy, firstY + int(b0), firstY + int(b1), firstX, count, put);
                   });
  }
}

// filterRow(copy, y, first, count, out) writes count results for the samples first .. first
// + count - 1 of row y.
template <class FilterRow>
void BilateralPasses(matrix& plane, int passes, int size, const bitmask* mask, int64_t cost,
                     FilterRow filterRow) {
  BilateralBlocks(plane, passes, size, mask, cost, 1,
                  [&](const matrix& c, int y0, int y1, int first, int count, const auto& put) {
                    std::vector<float> out(static_cast<size_t>(count));
                    for (int y = y0; y < y1; ++y) {
                      filterRow(c, y, first, count, out.data());
                      put(y, first, count, out.data());
                    }
                  });
}

// The Gaussian mean over the rows y0 .. y1 - 1. The weight of a pair of samples is the same
// from either end (the difference changes sign only), so each is made once: a row makes the
// weights towards the samples after it in reading order (the forward offsets), and a sample
// takes those towards the samples before it from the rows that made them, up to h rows
// back. Columns go in strips so that the h + 1 rows of weights stay in the cache.
void GaussianMeans(const matrix& c, int y0, int y1, int first, int count, int h, float inverse,
                   const std::function<void(int, int, int, const float*)>& put) {
  const int side = 2 * h + 1, taps = side * side;
  // The forward offsets (ey, ex) and the index of each.
  std::vector<std::pair<int, int>> forward;
  std::vector<int> index(static_cast<size_t>(taps), -1);
  for (int ey = 0; ey <= h; ++ey) {
    for (int ex = ey == 0 ? 1 : -h; ex <= h; ++ex) {
      index[size_t((ey + h) * side + ex + h)] = int(forward.size());
      forward.push_back({ey, ex});
    }
  }
  const int offsets = int(forward.size());
  constexpr int kStrip = 256;
  // A row of weights covers the samples c0 - h .. c0 + kStrip + h - 1 of a strip at c0.
  const int width = kStrip + 2 * h, slots = h + 1;
  std::vector<float> weights(size_t(slots) * size_t(offsets) * size_t(width));
  std::vector<float> centre(static_cast<size_t>(kStrip)), out(static_cast<size_t>(kStrip));
  std::vector<const float*> w(static_cast<size_t>(taps)), v(static_cast<size_t>(taps));
  const auto row = [&](int y, int o) {
    return weights.data() + (size_t(y % slots) * size_t(offsets) + size_t(o)) * size_t(width);
  };
  for (int c0 = first; c0 < first + count; c0 += kStrip) {
    const int n = std::min(kStrip, first + count - c0);
    for (int y = y0 - h; y < y1; ++y) {
      // Forward offset (ey, ex) of row y: the samples x whose own taps need it (c0 .. c0 + n
      // - 1) and those whose partner x + ex takes it back.
      for (int o = 0; o < offsets; ++o) {
        const auto [ey, ex] = forward[size_t(o)];
        const int lo = c0 - std::max(ex, 0), hi = c0 + n + std::max(-ex, 0);
        bilateralrows::GaussianWeights(c.z[y] + lo, c.z[y + ey] + lo + ex, inverse,
                                       row(y, o) + (lo - (c0 - h)), hi - lo);
      }
      if (y < y0) continue;
      bilateralrows::GaussianWeights(c.z[y] + c0, c.z[y] + c0, inverse, centre.data(), n);
      int t = 0;
      for (int dy = -h; dy <= h; ++dy) {
        for (int dx = -h; dx <= h; ++dx, ++t) {
          v[size_t(t)] = c.z[y + dy] + c0 + dx;
          const int ahead = index[size_t((dy + h) * side + dx + h)];
          const int back = index[size_t((-dy + h) * side - dx + h)];
          if (ahead >= 0) {
            w[size_t(t)] = row(y, ahead) + h;
          } else if (back >= 0) {
            w[size_t(t)] = row(y + dy, back) + h + dx;
          } else {
            w[size_t(t)] = centre.data();
          }
        }
      }
      bilateralrows::WeightedMeans(w.data(), v.data(), taps, out.data(), n);
      put(y, c0, n, out.data());
    }
  }
}
}  // namespace

matrix& bilateral(matrix& m, float spread, int passes, int size, double (*weight)(float),
                  const bitmask* mask) {
  if (!weight || !WindowFits(m, size) || !(spread > 0.0f)) return m;
  const RangeWeight w(weight);
  const float inverse = 1.0f / spread;
  const int h = size / 2, side = 2 * h + 1;
  // Up to windows of 15 the h + 1 rows of weights of a strip stay within 2 MB.
  if (w.gaussian && h <= 7) {
    // Each block makes the weights of the h rows above it again: blocks of 64 rows keep
    // that a small part of the work.
    BilateralBlocks(m, passes, size, mask, int64_t(side) * side, 64,
                    [&](const matrix& c, int y0, int y1, int first, int count, const auto& put) {
                      GaussianMeans(c, y0, y1, first, count, h, inverse, put);
                    });
    return m;
  }
  BilateralPasses(m, passes, size, mask, int64_t(side) * side,
                  [&](const matrix& c, int y, int first, int count, float* out) {
                    // Tap by tap along the row: every sample adds its taps in window order, as a
                    // sample-by-sample loop would, while the row's samples go side by side.
                    std::vector<float> s(size_t(count), 0.0f), z(size_t(count), 0.0f);
                    const float* centre = c.z[y] + first;
                    for (int dy = -h; dy <= h; ++dy) {
                      for (int dx = -h; dx <= h; ++dx) {
                        Taps(w, centre, c.z[y + dy] + first + dx, inverse, s.data(), z.data(),
                             count);
                      }
                    }
                    for (int i = 0; i < count; ++i) {
                      out[i] = z[size_t(i)] == 0.0f ? s[size_t(i)] : s[size_t(i)] / z[size_t(i)];
                    }
                  });
  return m;
}

matrix& bilateralmedian(matrix& mx, float spread, int passes, int size, double (*weight)(float),
                        const bitmask* mask) {
  if (!weight || !WindowFits(mx, size) || !(spread > 0.0f)) return mx;
  const RangeWeight w(weight);
  const float inverse = 1.0f / spread;
  const int h = size / 2, side = 2 * h + 1, cells = side * side;
  BilateralPasses(mx, passes, size, mask, int64_t(cells) * 8,
                  [&](const matrix& c, int y, int first, int count, float* out) {
                    std::vector<float> values(static_cast<size_t>(cells)),
                        weights(static_cast<size_t>(cells));
                    std::vector<int> index(static_cast<size_t>(cells));
                    for (int i = 0; i < count; ++i) {
                      const int x = first + i;
                      const float centre = c.z[y][x];
                      float total = 0.0f;
                      int m = 0;
                      for (int dy = -h; dy <= h; ++dy) {
                        for (int dx = -h; dx <= h; ++dx, ++m) {
                          const float v = c.z[y + dy][x + dx];
                          values[size_t(m)] = v;
                          weights[size_t(m)] = w((centre - v) * inverse);
                          total += weights[size_t(m)];
                        }
                      }
                      const float scale = 1.0f / total;
                      for (float& wi : weights) wi *= scale;
                      out[i] = WeightedMedianOf(weights.data(), values.data(), cells, index.data());
                    }
                  });
  return mx;
}
