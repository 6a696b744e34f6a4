// The windowless Xin Li model: its operators against their transposes, the class maps,
// the fills, and the conjugate-gradient fit.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "numeric/core/border.h"
#include "numeric/core/cvector.h"
#include "numeric/core/matrix.h"
#include "numeric/core/matrixarray.h"
#include "numeric/resample/windowless.h"
#include "numeric/resample/windowlessfit.h"
#include "numeric/solvers/pyramid.h"
#include "platform/progress.h"
#include "support/adjoint.h"
#include "support/zep_test.h"

using WindowlessTest = ZepTest;

namespace {

using Map = cvector<uint8_t>;

// A 32-bit linear congruential sequence that wraps through unsigned overflow. The top 24 bits over
// 2^24 give a value in [0, 1), so each sample lies in [0, scale), and the same seed always gives
// the same plane.
matrix Random(int w, int h, uint32_t seed, float scale = 100.0f) {
  matrix m(w, h);
  for (int k = 0; k < m.n; ++k) {
    seed = seed * 1664525u + 1013904223u;
    m.x[k] = scale * (float(seed >> 8) / float(1 << 24));
  }
  return m;
}

Map Classes(int count, int value) {
  Map map(count);
  // A negative value gives a mixed map of classes 0 to 8: for example i = 6 gives (42 + 1) % 9 =
  // 7. Any other value puts that one class at every pixel.
  for (int i = 0; i < count; ++i) map[i] = uint8_t(value < 0 ? (i * 7 + i / 5) % 9 : value);
  return map;
}

// K planes of W x H stacked into one W x (K H) plane and back, so that a list is one
// operand of the adjoint check.
WindowlessWeights Split(const matrix& packed, int K) {
  // Plane k takes rows k H to k H + H - 1. Its nx H floats are copied from row k H in one run, so
  // the packed rows must lie contiguously.
  const int H = packed.ny / K;
  WindowlessWeights w(K, packed.nx, H);
  for (int k = 0; k < K; ++k) std::copy(packed.z[k * H], packed.z[k * H] + packed.nx * H, w[k].x);
  return w;
}
// The inverse of Split: n planes of W x H become one W x (n H) plane, so Pack(Split(u, K)) gives
// back u.
matrix Pack(const WindowlessWeights& w) {
  const int W = w[0].nx, H = w[0].ny;
  matrix packed(W, H * w.n);
  for (int k = 0; k < w.n; ++k) std::copy(w[k].x, w[k].x + W * H, packed.z[k * H]);
  return packed;
}
// The adjoints under test are handed this list of K zeroed planes to write into.
WindowlessWeights Zeros(int K, int W, int H) {
  WindowlessWeights w(K, W, H);
  return std::move(w.zero());
}

// J of the fit as the objective writes it, from the operators' forward forms.
double Objective(const matrix& y, const matrix& X, const WindowlessWeights& w, float a,
                 const Map& classes, float b, float c, float d, const Map& edges, bool axial) {
  // r is the model's reconstruction of y from X, and the data term is the sum of squares of y - r.
  // Each of the other four terms enters only when its weight is positive, so zero or negative
  // weights leave it out.
  matrix r;
  if (axial) {
    hvmodel(r, X, w);
  } else {
    diagmodel(r, X, w);
  }
  double J = MatrixDifference(y, r).sumsq();
  if (b > 0) J += priorresidual(r, b, classes, w).sumsq();
  if (c > 0) J += sumresidual(r, c, w).sumsq();
  matrixarray l;
  if (a > 0) J += laplaciannorm(l, w, a);
  if (d > 0) J += stencilnorm(l, w, d, edges);
  return J;
}

// The class map and prior weights of either model.
void Priors(const matrix& y, WindowlessWeights& w, Map& classes, bool sixteen, bool axial) {
  // Always asks for the prior, so both w and classes come back filled.
  if (axial) {
    hvweights(y, w, classes, true, sixteen);
  } else {
    diagweights(y, w, classes, true, sixteen);
  }
}

// A random source plane with its Lanczos-3 estimate and its edge classes.
struct Source {
  // y is a random 0-100 plane, X is lanczos3double's estimate from it, and edges is edgeclasses'
  // map of y.
  matrix y, X;
  Map edges;
  Source(int w, int h, uint32_t seed) : y(Random(w, h, seed)) {
    lanczos3double(X, y);
    edgeclasses(y, edges);
  }
};

int StatusLines(const ScriptedUi& ui, const std::string& prefix) {
  int n = 0;
  // Counts the history entries in pane 4 whose text starts with prefix; rfind at position 0 is a
  // prefix test.
  for (const auto& [pane, text] : ui.paneHistory) n += pane == 4 && text.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace

// The weights are W x H planes on a 2W x 2H estimate. A list of K planes is packed into one W x (K
// H) operand, so each forward form and its transpose can be checked as plain plane maps for K = 4
// and 16.
TEST_F(WindowlessTest, EveryOperatorIsTheTransposeOfItsForwardForm) {
  const int W = 7, H = 5;
  const matrix X = Random(2 * W, 2 * H, 7);
  for (int K : {4, 16}) {
    const bool sixteen = K == 16;
    const PlaneSize packed{W, K * H};
    for (bool axial : {false, true}) {
      EXPECT_TRUE(CheckAdjoint(
          [&](const matrix& u) {
            matrix o;
            return PlaneStack{axial ? hvmodel(o, X, Split(u, K)) : diagmodel(o, X, Split(u, K))};
          },
          [&](const PlaneStack& v) {
            WindowlessWeights g;
            if (axial) {
              hvmodeladjoint(X, v[0], g, true, sixteen);
            } else {
              diagmodeladjoint(X, v[0], g, true, sixteen);
            }
            return Pack(g);
          },
          packed, {{W, H}}, 1e-4))
          << "model, axial " << axial << ", K " << K;
    }
    // The prior rows and the sum-to-one rows, both pixel by pixel.
    struct Pointwise {
      const char* name;
      std::function<void(matrix&, const WindowlessWeights&)> forward;
      std::function<void(const matrix&, WindowlessWeights&)> adjoint;
      PlaneSize out;
    } pointwise[] = {
        {"prior rows",
         [](matrix& o, const WindowlessWeights& w) { priorforward(o, 0.7f, w); },
         [](const matrix& v, WindowlessWeights& g) { prioradjoint(v, 0.7f, g); },
         {W * H, K}},
        {"sum",
         [](matrix& o, const WindowlessWeights& w) { sumforward(o, 1.3f, w); },
         [](const matrix& v, WindowlessWeights& g) { sumadjoint(v, 1.3f, g); },
         {W, H}},
    };
    for (const Pointwise& op : pointwise) {
      EXPECT_TRUE(CheckAdjoint(
          [&](const matrix& u) {
            matrix o;
            op.forward(o, Split(u, K));
            return PlaneStack{o};
          },
          [&](const PlaneStack& v) {
            WindowlessWeights g = Zeros(K, W, H);
            op.adjoint(v[0], g);
            return Pack(g);
          },
          packed, {op.out}, 1e-4))
          << op.name << ", K " << K;
    }
    // The list forms, every edge class alone and a mixed map.
    for (int e = -1; e <= 8; ++e) {
      const Map edges = Classes(W * H, e);
      EXPECT_TRUE(CheckAdjoint(
          [&](const matrix& u) {
            matrixarray o;
            stencil(o, Split(u, K), 0.9f, edges);
            return PlaneStack(o.m, o.m + o.n);
          },
          [&](const PlaneStack& v) {
            // The K output planes are turned back into a weight list before the transpose is
            // applied.
            WindowlessWeights q(K);
            for (int k = 0; k < K; ++k) q[k] = v[size_t(k)];
            WindowlessWeights g = Zeros(K, W, H);
            return Pack(stenciladj(g, q, 0.9f, edges, false));
          },
          packed, std::vector<PlaneSize>(size_t(K), {W - 2, H - 2}), 1e-4))
          << "class stencil " << e << ", K " << K;
    }
    EXPECT_TRUE(CheckAdjoint(
        [&](const matrix& u) {
          matrixarray o;
          laplacian(o, Split(u, K), 1.1f);
          return PlaneStack(o.m, o.m + o.n);
        },
        [&](const PlaneStack& v) {
          WindowlessWeights q(K);
          for (int k = 0; k < K; ++k) q[k] = v[size_t(k)];
          WindowlessWeights g(K);
          return Pack(laplacianadj(g, q, 1.1f, true));
        },
        packed, std::vector<PlaneSize>(size_t(K), {W - 2, H - 2}), 1e-4))
        << "Laplacian, K " << K;
  }
}

TEST_F(WindowlessTest, AConstantPlaneHasNoDirectionAndItsPriorsReproduceIt) {
  const int W = 9, H = 6;
  // The edge classes, the class map, the model, the residuals and the norms are all checked on
  // this flat plane.
  const matrix y = matrix(W, H).fill(57.0f);
  matrix X;
  lanczos3double(X, y);
  Map edges;
  edgeclasses(y, edges);
  // A flat plane has no direction, so every pixel must take class 0.
  for (int i = 0; i < W * H; ++i) ASSERT_EQ(edges[i], 0);
  for (bool sixteen : {false, true}) {
    for (bool axial : {false, true}) {
      WindowlessWeights w;
      Map classes;
      Priors(y, w, classes, sixteen, axial);
      // The prior gives 16 planes with sixteen set and 4 otherwise.
      ASSERT_EQ(w.n, sixteen ? 16 : 4);
      for (int i = 0; i < W * H; ++i) ASSERT_EQ(classes[i], 0);
      matrix r;
      if (axial) {
        hvmodel(r, X, w);
      } else {
        diagmodel(r, X, w);
      }
      // The prior weights applied to X must give back the flat plane within 1e-4, and every
      // residual and norm must be (nearly) zero.
      EXPECT_LT(maxabs(MatrixDifference(y, r)), 1e-4) << sixteen << axial;
      EXPECT_EQ(maxabs(priorresidual(r, 1, classes, w)), 0);
      EXPECT_LT(maxabs(sumresidual(r, 1, w)), 1e-6);
      for (int k = 0; k < w.n; ++k) {
        EXPECT_LT(maxabs(laplacian8(r, w[k], 1)), 1e-6);
        EXPECT_LT(maxabs(classstencil(r, w[k], 1, edges)), 1e-6);
      }
      // Every class's prior sums to 1.
      for (int cls = 0; cls < 3; ++cls) {
        // Sixteen entries hold the prior for either list size; only the first w.n are summed.
        float p[16];
        windowless::Prior(cls, sixteen, p);
        double s = 0;
        for (int k = 0; k < w.n; ++k) s += p[k];
        EXPECT_NEAR(s, 1.0, 1e-6) << cls;
      }
    }
  }
}

TEST_F(WindowlessTest, ClassesFollowTheFlattestDirectionAndTiesKeepTheLowerClass) {
  // Values exact in floats: x^2 bends along rows only; x^2 + x y leaves the vertical, the
  // anti-diagonal and the class between them (2, 4, 8) tied at 0.
  struct Case {
    const char* name;
    float (*f)(int x, int y);
    int edge, diagonal, axial;
  } cases[] = {
      {"x^2", [](int x, int) { return float(x * x); }, 2, 0, 2},
      {"y^2", [](int, int y) { return float(y * y); }, 1, 0, 1},
      {"x^2 + x y", [](int x, int y) { return float(x * x + x * y); }, 2, 2, 2},
      {"x y", [](int x, int y) { return float(x * y); }, 0, 0, 0},
  };
  // Each case fills an 8 x 8 plane with f(column, row). edgeclasses, diagweights and hvweights
  // each classify it, and all three must agree with the expected class at one pixel.
  for (const Case& t : cases) {
    matrix y(8, 8);
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) y.z[r][c] = t.f(c, r);
    }
    Map edges, diag, axial;
    WindowlessWeights w;
    edgeclasses(y, edges);
    diagweights(y, w, diag, false, true);
    hvweights(y, w, axial, false, true);
    EXPECT_EQ(w.n, 0) << "planes made without a prior";
    // An interior pixel away from the reflected borders.
    const int i = 4 * 8 + 4;
    EXPECT_EQ(edges[i], t.edge) << t.name;
    EXPECT_EQ(diag[i], t.diagonal) << t.name;
    EXPECT_EQ(axial[i], t.axial) << t.name;
  }
}

TEST_F(WindowlessTest, ClampedFillsStayWithinTheirInnerFour) {
  const int W = 6, H = 5;
  // Weights of 3 x [0, 1) minus 1 lie in [-1, 2). Such weights can reach outside their samples,
  // and the final check shows that they do.
  const matrix y = Random(W, H, 3);
  for (bool sixteen : {false, true}) {
    const int K = sixteen ? 16 : 4;
    WindowlessWeights w(K);
    for (int k = 0; k < K; ++k) w[k] = Random(W, H, 11 + k, 3.0f).subscalar(1.0f);
    matrix X;
    filldiagonal(spread2(X, y), w, true);
    fillvertical(fillhorizontal(X, w, true), w, true);
    // Every target against the four samples its stencil's inner planes read.
    for (int r = 0; r < 2 * H; ++r) {
      for (int c = 0; c < 2 * W; ++c) {
        if (r % 2 == 0 && c % 2 == 0) continue;
        const windowless::Offset* s =
            r % 2 == 1 && c % 2 == 1 ? windowless::kDiagonal : windowless::kAxial;
        float lo = 1e30f, hi = -1e30f;
        for (int k = 0; k < 4; ++k) {
          const float v = X.z[ReflectWhole(r + s[k].dy, X.ny)][ReflectWhole(c + s[k].dx, X.nx)];
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
        ASSERT_GE(X.z[r][c], lo) << r << "," << c << " K " << K;
        ASSERT_LE(X.z[r][c], hi) << r << "," << c << " K " << K;
      }
    }
    // Without the clamp these weights overshoot somewhere.
    matrix free;
    filldiagonal(spread2(free, y), w, false);
    float lo, hi, flo, fhi;
    y.minmax(lo, hi);
    free.minmax(flo, fhi);
    // An unclamped diagonal fill with the same weights must leave the input's range [lo, hi]
    // somewhere.
    EXPECT_TRUE(flo < lo || fhi > hi) << K;
  }
}

TEST_F(WindowlessTest, FewIterationsKeepTheStartAndMoreRunOneLessWithOneInterimReport) {
  const Source source(12, 10, 5);
  const matrix &y = source.y, &X = source.X;
  const Map& edges = source.edges;
  // With 0 or 1 iterations the fit must keep the starting weights: the prior's values, or all
  // zeros without a prior. Either way it writes exactly one final status line for iteration 0.
  for (bool prior : {false, true}) {
    for (int iterations : {0, 1}) {
      WindowlessWeights w, start;
      Map classes;
      hvweights(y, w, classes, prior, true);
      start = w;
      ui.paneHistory.clear();
      fitweights(y, X, w, 0.5f, classes, 1, 0.5f, 2, edges, iterations, true, true);
      ASSERT_EQ(w.n, 16);
      for (int k = 0; k < 16; ++k) {
        if (prior) {
          EXPECT_EQ(maxabs(MatrixDifference(w[k], start[k])), 0) << k;
        } else {
          EXPECT_EQ(maxabs(w[k]), 0) << k;
        }
      }
      EXPECT_EQ(StatusLines(ui, "HV: 0    r = "), 1);
    }
  }
  WindowlessWeights w;
  Map classes;
  diagweights(y, w, classes, true, false);
  ui.paneHistory.clear();
  StartProgress(1e6f);
  fitweights(y, X, w, 0.1f, classes, 1, 0.1f, 1, edges, 100, false, false);
  // A run of 100 iterations counts 99 progress steps. It reports its status at 50 and at 99, and
  // writes exactly one interim line carrying an s value.
  EXPECT_EQ(Progress().count, 99);
  EXPECT_EQ(StatusLines(ui, "D:  50    r = "), 1);
  EXPECT_EQ(StatusLines(ui, "D:  99    r = "), 1);
  int interim = 0;
  for (const auto& [pane, text] : ui.paneHistory)
    interim += text.find(",   s = ") != std::string::npos;
  EXPECT_EQ(interim, 1);
}

TEST_F(WindowlessTest, TheObjectiveNeverRisesWithMoreIterations) {
  const Source source(10, 9, 9);
  const matrix &y = source.y, &X = source.X;
  const Map& edges = source.edges;
  // All terms, and the model term alone (negative weights leave theirs out).
  const float weights[2][4] = {{0.3f, 1.0f, 0.5f, 2.0f}, {0, -1, 0, -2}};
  for (const auto& p : weights) {
    for (bool axial : {false, true}) {
      for (bool sixteen : {false, true}) {
        double previous = 1e300, first = 0;
        // Runs of 1, 4, ..., 28 iterations, each from fresh priors. J may rise only by the larger
        // of 1e-5 of the previous value and 1e-7 of the first value.
        for (int iterations = 1; iterations <= 30; iterations += 3) {
          WindowlessWeights w;
          Map classes;
          Priors(y, w, classes, sixteen, axial);
          StartProgress(1e6f);
          fitweights(y, X, w, p[0], classes, p[1], p[2], p[3], edges, iterations, axial, sixteen);
          const double J = Objective(y, X, w, p[0], classes, p[1], p[2], p[3], edges, axial);
          if (iterations == 1) first = J;
          // Rounding alone once the fit has reached (nearly) zero.
          EXPECT_LE(J, previous + std::max(previous * 1e-5, first * 1e-7))
              << iterations << " axial " << axial << " K16 " << sixteen << " a " << p[0];
          previous = J;
        }
      }
    }
  }
}

TEST_F(WindowlessTest, AConstantPlaneStaysConstantAndTinyPlanesDoubleSafely) {
  for (bool sixteen : {false, true}) {
    matrix p = matrix(9, 7).fill(80.0f);
    StartProgress(1e6f);
    // From the checks below, the 9 x 7 plane comes back 36 x 28, four times each side. Its values
    // must stay at 80 within 1e-3 for either list size.
    windowlessenlarge(p, 0, 1, 0, 20, 50, false, 2, false, true, sixteen);
    ASSERT_EQ(p.nx, 36);
    ASSERT_EQ(p.ny, 28);
    float lo, hi;
    p.minmax(lo, hi);
    EXPECT_NEAR(lo, 80.0f, 1e-3);
    EXPECT_NEAR(hi, 80.0f, 1e-3);
  }
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {1, 6}, {6, 2}, {2, 2}, {3, 3}};
  // Planes as small as 1 x 1 must still grow fourfold and stay finite, through both
  // windowlessenlarge and windowlessreapply.
  for (Size s : sizes) {
    matrix p = Random(s.w, s.h, 21);
    StartProgress(1e6f);
    windowlessenlarge(p, 0.1f, 1, 0.1f, 1, 5, true, 2, true, true, true);
    ASSERT_EQ(p.nx, 4 * s.w);
    ASSERT_EQ(p.ny, 4 * s.h);
    EXPECT_TRUE(std::isfinite(p.sum()));
    matrix q = Random(s.w, s.h, 22);
    windowlessreapply(q, true, 2, true);
    EXPECT_EQ(q.nx, 4 * s.w);
    EXPECT_TRUE(std::isfinite(q.sum()));
    for (int d = 0; d < 2; ++d) {
      WindowlessWeights w(16);
      w.remove("hv", d).remove("d", d);
    }
  }
}
