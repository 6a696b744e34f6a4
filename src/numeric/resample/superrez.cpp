// "Super Rez": edge-stopping diffusion and a curvature step on an enlargement, each round
// followed by the exact re-projection onto the images that reduce to the input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numeric/core/matrix.h"
#include "numeric/filters/kernels.h"
#include "numeric/resample/decimate.h"
#include "numeric/resample/downscale.h"
#include "numeric/resample/pseudoinverse.h"
#include "numeric/resample/superrez.h"
#include "platform/parallel.h"
#include "platform/progress.h"

namespace {
using EdgeStop = double (*)(float);

EdgeStop EdgeStopOf(int type) {
  switch (type) {
    case 1:
      return WeightInversePower;
    case 2:
      return WeightInverseQuadratic;
    case 3:
      return WeightGaussian;
    case 4:
      return WeightInverseRoot;
    default:
      return nullptr;
  }
}

// The eight neighbours of an interior sample and the sample itself, from the rows below
// (dn), at (mid) and above (up) it. Row 0 is the bottom, so "up" is the next row.
struct Stencil {
  float c, u, d, l, r, ul, ur, dl, dr;
  Stencil(const float* up, const float* mid, const float* dn, int x) {
    c = mid[x];
    u = up[x];
    d = dn[x];
    l = mid[x - 1];
    r = mid[x + 1];
    ul = up[x - 1];
    ur = up[x + 1];
    dl = dn[x - 1];
    dr = dn[x + 1];
  }
};

// The rows of a plane as they were before a round rewrote them, for one block of interior
// rows [lo, hi) that rewrites its own rows in order: the round at row y reads the old rows
// y - 2 .. y + 2 (its neighbours' weights read one row further). Its own rows already
// rewritten come from a ring of three copies, the rows past its ends from the copy of the
// four rows around each block boundary made before any block wrote, the picture's border
// rows (never rewritten) and its own rows still to come from the plane itself.
class OldRows {
 public:
  OldRows(const matrix& m, int lo, int hi, const float* below, const float* above)
      : m_(m), lo_(lo), hi_(hi), below_(below), above_(above), ring_(size_t(3) * size_t(m.nx)) {}

  // Keeps row y's old values before the round writes it.
  void Keep(int y) { std::copy_n(m_.z[y], m_.nx, ring_.data() + Slot(y)); }

  // Row r's old values, once rows lo .. y - 1 are rewritten and row y is kept.
  const float* Row(int r, int y) const {
    if (r < lo_) return below_ ? below_ + int64_t(r - (lo_ - 2)) * m_.nx : m_.z[r];
    if (r >= hi_) return above_ ? above_ + int64_t(r - (hi_ - 2)) * m_.nx : m_.z[r];
    return r <= y ? ring_.data() + Slot(r) : m_.z[r];
  }

 private:
  size_t Slot(int r) const { return size_t(r % 3) * size_t(m_.nx); }

  const matrix& m_;
  int lo_, hi_;
  const float* below_;
  const float* above_;
  std::vector<float> ring_;
};
}  // namespace

matrix& superrez(matrix& m, const matrix& low, matrix& cache, int a, int reductionType,
                 int baseType, float step, float gradientScale, float jaggy, int iterations,
                 int weightType, float radius, float amount) {
  if (iterations <= 0 || low.empty()) return m;
  // The loop keeps this plane's shape only when it is the enlargement of low.
  if (m.nx != SaturatedProduct(a, low.nx) || m.ny != SaturatedProduct(a, low.ny)) return m;
  matrix s;
  DownscaleKernel(s, a, reductionType, radius, amount);
  const EdgeStop stop = EdgeStopOf(weightType);
  const bool diffuse = step != 0.0f && stop;
  const bool smooth = (diffuse || jaggy != 0.0f) && m.nx >= 3 && m.ny >= 3;
  // The round rewrites the plane in row blocks, each holding a few rows of the values before
  // the round and of the weights instead of a whole-plane copy of each: on a large
  // enlargement those two planes were most of the memory the refinement took.
  const int nx = m.nx, ny = m.ny;
  const int64_t rows = smooth ? ny - 2 : 0;
  const int64_t block = std::max<int64_t>(BlockFor(int64_t(nx) * 12), 64);
  const int64_t blocks = (rows + block - 1) / block;
  // Rows hi - 2 .. hi + 1 around the upper end hi of every block but the last.
  std::vector<float> edges(size_t(std::max<int64_t>(blocks - 1, 0)) * 4 * size_t(nx));
  auto edge = [&](int64_t b) { return edges.data() + size_t(b) * 4 * size_t(nx); };
  matrix k;
  for (int it = 0; it < iterations; ++it) {
    StepProgressOrThrow();
    if (smooth) {
      for (int64_t b = 0; b + 1 < blocks; ++b) {
        const int hi = int(1 + (b + 1) * block);
        for (int r = 0; r < 4; ++r) std::copy_n(m.z[hi - 2 + r], nx, edge(b) + int64_t(r) * nx);
      }
      ParallelBlocks(blocks, 1, [&](int64_t b0, int64_t b1) {
        std::vector<float> weights(size_t(3) * size_t(nx), 0.0f);
        // The weights of row r, 0 on the picture's border, which the round never writes.
        auto weightRow = [&](int r) { return weights.data() + size_t(r % 3) * size_t(nx); };
        for (int64_t b = b0; b < b1; ++b) {
          const int lo = int(1 + b * block),
                    hi = int(std::min<int64_t>(1 + (b + 1) * block, ny - 1));
          OldRows old(m, lo, hi, b > 0 ? edge(b - 1) : nullptr, b + 1 < blocks ? edge(b) : nullptr);
          auto weigh = [&](int r, int y) {
            float* wr = weightRow(r);
            if (r < 1 || r > ny - 2) {
              std::fill_n(wr, nx, 0.0f);
              return;
            }
            const float *up = old.Row(r + 1, y), *mid = old.Row(r, y), *dn = old.Row(r - 1, y);
            for (int x = 1; x < nx - 1; ++x) {
              const Stencil p(up, mid, dn, x);
              const float diag = (p.ur - p.c) * (p.ur - p.c) + (p.c - p.dl) * (p.c - p.dl) +
                                 (p.c - p.ul) * (p.c - p.ul) + (p.dr - p.c) * (p.dr - p.c);
              const float axial = (p.c - p.u) * (p.c - p.u) + (p.d - p.c) * (p.d - p.c) +
                                  (p.c - p.l) * (p.c - p.l) + (p.r - p.c) * (p.r - p.c);
              const float g = std::sqrt(0.5f * diag + axial);
              // Tested before the division, so that a scale of 0 gives weight 0, never NaN.
              wr[x] = g == 0.0f ? 1.0f : static_cast<float>(stop(g / gradientScale));
            }
            wr[0] = wr[nx - 1] = 0.0f;
          };
          for (int y = lo; y < hi; ++y) {
            old.Keep(y);
            if (diffuse) {
              if (y == lo) {
                weigh(y - 1, y);
                weigh(y, y);
              }
              weigh(y + 1, y);
            }
            const float *up = old.Row(y + 1, y), *mid = old.Row(y, y), *dn = old.Row(y - 1, y);
            float* out = m.z[y];
            for (int x = 1; x < nx - 1; ++x) {
              const Stencil p(up, mid, dn, x);
              float v = p.c;
              if (jaggy != 0.0f) {
                // A curvature step in the frame of the diagonals.
                const float vv = (p.c - p.ul) * (p.c - p.ul) + (p.dr - p.c) * (p.dr - p.c);
                const float q = (p.c - p.ur) * (p.c - p.ur) + (p.dl - p.c) * (p.dl - p.c);
                const float den = 2.0f * (vv + q);
                if (den > 0.0001f) {
                  const float num =
                      vv * (p.ur + p.dl - 2.0f * p.c) -
                      (p.dr - p.ul) / 2.0f * (p.dl - p.ur) / 2.0f * (p.u + p.d - p.l - p.r) +
                      q * (p.dr + p.ul - 2.0f * p.c);
                  v += jaggy * num / den;
                }
              }
              if (diffuse) {
                float sum = 0.0f;
                for (int dy = -1; dy <= 1; ++dy) {
                  const float* o = old.Row(y + dy, y);
                  const float* wr = weightRow(y + dy);
                  for (int dx = -1; dx <= 1; ++dx) {
                    if (dx != 0 || dy != 0) sum += wr[x + dx] * (o[x + dx] - p.c);
                  }
                }
                v += step * sum;
              }
              out[x] = v;
            }
          }
        }
      });
    }
    decimate(k.dim(low.nx, low.ny), m, s, a);
    k.sub(low);
    pseudoinverseenlarge(m, k, a, reductionType, baseType, cache, true, radius, amount, false);
  }
  return m;
}
