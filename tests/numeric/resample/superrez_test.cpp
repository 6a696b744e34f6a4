#include <cmath>
#include <tuple>

#include "numeric/core/matrix.h"
#include "numeric/downscale_measures.h"
#include "numeric/filters/kernels.h"
#include "numeric/filters/pointops.h"
#include "numeric/resample/decimate.h"
#include "numeric/resample/downscale.h"
#include "numeric/resample/pseudoinverse.h"
#include "numeric/resample/superrez.h"
#include "numeric/test_planes.h"
#include "platform/progress.h"
#include "support/zep_test.h"

using SuperRezTest = ZepTest;

namespace {
constexpr int kReduction = 3, kBase = 5;

matrix Reduced(const matrix& big, int a) {
  matrix k, small(big.nx / a, big.ny / a);
  DownscaleKernel(k, a, kReduction, 0, 0);
  return decimate(small, big, k, a);
}

// A hard edge with some noise on it, 0-255.
matrix Edgy(int w, int h, float noise) {
  matrix m = Noise(w, h, 5);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      m.z[y][x] = (x + 0.6f * y > w * 0.6f ? 200.0f : 40.0f) + noise * m.z[y][x];
    }
  }
  return m;
}
}  // namespace

TEST_F(SuperRezTest, WithoutSmoothingItOnlyReprojects) {
  // An estimate whose reduction is the input stays as it is.
  const matrix consistent = Edgy(64, 56, 20);
  const matrix y = Reduced(consistent, 2);
  matrix x = consistent, cache;
  StartProgress(1e9f);
  superrez(x, y, cache, 2, kReduction, kBase, 0.0f, 20.0f, 0.0f, 3, 0, 0, 0);
  EXPECT_LT(diffstats(x, consistent).mae, 1e-3);

  // Any other is moved onto the images that reduce to the input, and one iteration is the
  // plain re-projection X - P(reduce(X) - Y).
  matrix start = Edgy(64, 56, 20);
  affine(start, 0.5f, 60.0f);
  matrix once = start, expected = start, residual = Reduced(start, 2), cache2;
  residual.sub(y);
  cache.free();
  pseudoinverseenlarge(expected, residual, 2, kReduction, kBase, cache, true, 0, 0, false);
  superrez(once, y, cache2, 2, kReduction, kBase, 0.0f, 20.0f, 0.0f, 1, 3, 0, 0);
  EXPECT_LT(diffstats(once, expected).mae, 1e-3);
  // The re-projection is the pseudo-inverse's, close but not exact: each round removes
  // most of what is left.
  matrix thrice = start;
  superrez(thrice, y, cache2, 2, kReduction, kBase, 0.0f, 20.0f, 0.0f, 3, 3, 0, 0);
  const double before = ReductionRms(start, y, 2, kReduction, 10);
  const double after1 = ReductionRms(once, y, 2, kReduction, 10);
  const double after3 = ReductionRms(thrice, y, 2, kReduction, 10);
  EXPECT_GT(before, 10.0);
  EXPECT_LT(after1, 0.05 * before);
  EXPECT_LT(after3, 0.25 * after1);
}

TEST_F(SuperRezTest, SmoothingStepsKeepTheReductionAndConstants) {
  const matrix truth = Edgy(90, 90, 2);
  for (int a : {2, 3}) {
    const matrix y = Reduced(truth, a);
    matrix x, cache;
    StartProgress(1e9f);
    pseudoinverseenlarge(x, y, a, kReduction, kBase, cache, false, 0, 0, false);
    const matrix plain = x;
    for (int type : {1, 2, 3, 4}) {
      matrix refined = plain;
      superrez(refined, y, cache, a, kReduction, kBase, 0.2f, 20.0f, 0.1f, 4, type, 0, 0);
      EXPECT_GT(diffstats(refined, plain).mae, 0.5) << a << " " << type;
      EXPECT_LT(ReductionRms(refined, y, a, kReduction, 10), 0.5) << a << " " << type;
    }
  }

  matrix flat(30, 24), low(15, 12), cache;
  flat.fill(77.0f);
  low.fill(77.0f);
  // A gradient scale of 0 must not turn flat areas into NaN.
  for (float scale : {20.0f, 0.0f}) {
    matrix x = flat;
    superrez(x, low, cache, 2, kReduction, kBase, 0.2f, scale, 0.1f, 3, 2, 0, 0);
    EXPECT_LT(diffstats(x, flat).mae, 1e-3) << scale;
  }
}

namespace {
// One round as a whole-plane computation: the weights of every interior sample from a copy
// of the plane, then the curvature and diffusion steps from that copy, then the
// re-projection. The row blocks of superrez must give the same bits.
void WholePlaneRound(matrix& m, const matrix& low, matrix& cache, int a, float step, float scale,
                     float jaggy, int type) {
  double (*stop)(float) = type == 1   ? WeightInversePower
                          : type == 2 ? WeightInverseQuadratic
                          : type == 3 ? WeightGaussian
                          : type == 4 ? WeightInverseRoot
                                      : nullptr;
  const bool diffuse = step != 0.0f && stop;
  const matrix old = m;
  matrix w(m.nx, m.ny);
  w.zero();
  for (int y = 1; y < m.ny - 1; ++y) {
    for (int x = 1; x < m.nx - 1; ++x) {
      const float c = old.z[y][x], u = old.z[y + 1][x], d = old.z[y - 1][x];
      const float l = old.z[y][x - 1], r = old.z[y][x + 1];
      const float ul = old.z[y + 1][x - 1], ur = old.z[y + 1][x + 1];
      const float dl = old.z[y - 1][x - 1], dr = old.z[y - 1][x + 1];
      if (diffuse) {
        const float diag =
            (ur - c) * (ur - c) + (c - dl) * (c - dl) + (c - ul) * (c - ul) + (dr - c) * (dr - c);
        const float axial =
            (c - u) * (c - u) + (d - c) * (d - c) + (c - l) * (c - l) + (r - c) * (r - c);
        const float g = std::sqrt(0.5f * diag + axial);
        w.z[y][x] = g == 0.0f ? 1.0f : static_cast<float>(stop(g / scale));
      }
      if (jaggy != 0.0f) {
        const float v = (c - ul) * (c - ul) + (dr - c) * (dr - c);
        const float q = (c - ur) * (c - ur) + (dl - c) * (dl - c);
        const float den = 2.0f * (v + q);
        if (den > 0.0001f) {
          const float num = v * (ur + dl - 2.0f * c) -
                            (dr - ul) / 2.0f * (dl - ur) / 2.0f * (u + d - l - r) +
                            q * (dr + ul - 2.0f * c);
          m.z[y][x] += jaggy * num / den;
        }
      }
    }
  }
  if (diffuse) {
    for (int y = 1; y < m.ny - 1; ++y) {
      for (int x = 1; x < m.nx - 1; ++x) {
        float sum = 0.0f;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 0)
              sum += w.z[y + dy][x + dx] * (old.z[y + dy][x + dx] - old.z[y][x]);
          }
        }
        m.z[y][x] += step * sum;
      }
    }
  }
  matrix s, k(low.nx, low.ny);
  DownscaleKernel(s, a, kReduction, 0, 0);
  decimate(k, m, s, a);
  k.sub(low);
  pseudoinverseenlarge(m, k, a, kReduction, kBase, cache, true, 0, 0, false);
}
}  // namespace

TEST_F(SuperRezTest, RowBlocksGiveTheWholePlaneBits) {
  // Planes wide enough for the smallest row blocks (64 rows), tall enough for several:
  // blocks that end exactly, and a last block of one row and of two.
  StartProgress(1e9f);
  for (const auto& [a, w, h] : {std::tuple{2, 344, 194}, {3, 345, 195}, {2, 344, 196}}) {
    const matrix truth = Edgy(w, h, 8);
    const matrix y = Reduced(truth, a);
    matrix start, cache;
    pseudoinverseenlarge(start, y, a, kReduction, kBase, cache, false, 0, 0, false);
    for (const auto& [step, jaggy, type] :
         {std::tuple{0.2f, 0.1f, 1}, {0.2f, 0.0f, 3}, {0.0f, 0.1f, 0}, {0.3f, 0.2f, 4}}) {
      matrix blocks = start, whole = start, c1, c2;
      superrez(blocks, y, c1, a, kReduction, kBase, step, 20.0f, jaggy, 2, type, 0, 0);
      for (int it = 0; it < 2; ++it) WholePlaneRound(whole, y, c2, a, step, 20.0f, jaggy, type);
      ASSERT_EQ(blocks.n, whole.n);
      int differing = 0;
      for (int i = 0; i < whole.n; ++i) differing += blocks.x[i] != whole.x[i];
      EXPECT_EQ(differing, 0) << a << " " << h << " " << type << " " << jaggy;
    }
  }
}
