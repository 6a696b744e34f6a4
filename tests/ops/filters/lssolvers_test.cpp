// The least-squares and least-absolute-deviation solvers against a dense solve, and their
// stopping, file and cancel behaviour.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "numeric/core/cvector.h"
#include "numeric/core/linalg.h"
#include "numeric/core/matrixarray.h"
#include "ops/filters/degradation.h"
#include "ops/filters/lssolvers.h"
#include "ops/filters/regularizers.h"
#include "platform/errors.h"
#include "platform/parallel.h"
#include "platform/programdir.h"
#include "support/zep_test.h"

namespace {
// A holds the degradation and At its adjoint. forwards and adjoints are the regularizer operators,
// filled together by AppendDifferenceRegularizers.
struct Problem {
  LinearOp A;
  LinearOp At;
  LinearOpList forwards;
  LinearOpList adjoints;
};

// The value is a pseudo-random level in 0..96 from the non-negative modulus, plus a slight ramp of
// 0.5 per column and -0.25 per row.
float Busy(int x, int y) {
  return float((x * 7919 + y * 104729) % 97) + 0.5f * float(x) - 0.25f * float(y);
}

matrix Plane(int w, int h, float (*f)(int, int)) {
  matrix m(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) m.z[y][x] = f(x, y);
  }
  return m;
}

// The sum is taken in double, so float rounding of the individual terms does not pile up in the
// total.
double SumOf(const matrix& m, bool squares) {
  double s = 0;
  for (int k = 0; k < m.n; ++k) s += squares ? double(m.x[k]) * m.x[k] : std::fabs(m.x[k]);
  return s;
}

// |A x - b|^2 + sum |L_k x|^2, or the same with absolute values.
double Objective(const Problem& p, const matrix& x, const matrix& b, bool squares) {
  // ax is sized like b, not like x, because A can shrink the picture: with a factor of 2, an 8 x 8
  // x gives a 4 x 4 b.
  matrix ax(b.nx, b.ny);
  p.A(ax, x).sub(b);
  double total = SumOf(ax, squares);
  // With squares, this total is the quantity CGLS minimises. Without squares, the tests compare it
  // with the l1 value that lad reports.
  for (LinearOp L : p.forwards) {
    matrix r;
    total += SumOf(L(r, x), squares);
  }
  return total;
}

bool AnyNaN(const matrix& m) {
  for (int k = 0; k < m.n; ++k) {
    if (std::isnan(m.x[k])) return true;
  }
  return false;
}

// The comparison is bitwise, which is stricter than ==: it tells -0 from 0 and needs identical
// bytes from different runs.
bool SameBits(const matrix& a, const matrix& b) {
  return a.nx == b.nx && a.ny == b.ny && std::memcmp(a.x, b.x, sizeof(float) * size_t(a.n)) == 0;
}

class SolversTest : public ZepTest {
 protected:
  // Make and SetUniformSize change global degradation and regularizer settings, so they are saved
  // here and restored in TearDown. That way one test's settings do not leak into the next.
  void SetUp() override {
    ZepTest::SetUp();
    savedPsf = CurrentPsfParameters();
    savedWeights = CurrentRegularizerWeights();
  }
  void TearDown() override {
    CurrentPsfParameters() = savedPsf;
    CurrentRegularizerWeights() = savedWeights;
    // This returns the thread setting to 0 after tests that change it.
    SetParallelThreads(0);
    ZepTest::TearDown();
  }

  // The degradation of `type` with the rows of the difference regularizers as weighted.
  static Problem Make(int type, float slopes, float curvatures) {
    // The global weights are replaced outright. Axis and diagonal slopes share one value, and so
    // do axis and diagonal curvatures.
    RegularizerWeights& w = CurrentRegularizerWeights();
    w = RegularizerWeights();
    w.slopes = w.slopesDiagonal = slopes;
    w.curvatures = w.curvaturesDiagonal = curvatures;
    Problem p;
    p.A = PsfOperators(type).forward;
    p.At = PsfOperators(type).adjoint;
    AppendDifferenceRegularizers(p.forwards, p.adjoints);
    return p;
  }

  bool Cgls(const Problem& p, matrix& x, const matrix& b, int maxIt, float tol, int minIt) {
    intmaps sizes;
    return cgls(x, b, p.At, p.A, p.adjoints, p.forwards, sizes, maxIt, tol, minIt);
  }

  matrix Lad(const Problem& p, matrix x, const matrix& b, int ladMax, float* l1,
             bool memorySaving = false) {
    // x is taken by value, so the caller's start is not changed. The remaining solver settings are
    // fixed for every test that uses this helper.
    lad(x, b, p.At, p.A, p.adjoints, p.forwards, l1, 200, 1e-6f, 1e-4f, ladMax, 5, memorySaving);
    return x;
  }

  PsfParameters savedPsf;
  RegularizerWeights savedWeights;
};

// The normal equations (A^T A + sum L_k^T L_k) x = A^T b built from unit vectors and solved
// with SolveLinear, refined in double until the float solve's error is gone.
matrix DenseSolution(const Problem& p, int w, int h, const matrix& b) {
  // The dense system has n * n entries, so only small pictures are solved this way.
  const int n = w * h;
  // Column i stacks A e_i and then each L_k e_i. The dot product of columns i and j is then entry
  // (i, j) of A^T A + sum L_k^T L_k.
  std::vector<std::vector<double>> columns(static_cast<size_t>(n));  // [A e_i, L_1 e_i, ...]
  for (int i = 0; i < n; ++i) {
    matrix e = matrix(w, h).fill(0.0f);
    e.x[i] = 1.0f;
    matrix ae(b.nx, b.ny);
    p.A(ae, e);
    columns[size_t(i)].assign(ae.x, ae.x + ae.n);
    for (LinearOp L : p.forwards) {
      matrix le;
      L(le, e);
      columns[size_t(i)].insert(columns[size_t(i)].end(), le.x, le.x + le.n);
    }
  }
  std::vector<double> normal(static_cast<size_t>(n) * n), rhs(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (size_t k = 0; k < columns[0].size(); ++k)
        s += columns[size_t(i)][k] * columns[size_t(j)][k];
      normal[size_t(i) * n + j] = s;
    }
    // The first b.n entries of column i are A e_i, so this dot product with b is entry i of A^T b.
    for (int k = 0; k < b.n; ++k) rhs[size_t(i)] += columns[size_t(i)][size_t(k)] * b.x[k];
  }
  matrix a(n, n);
  for (size_t k = 0; k < normal.size(); ++k) a.x[k] = float(normal[k]);
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  // Each round computes the residual in double and solves for a correction in float. Four rounds
  // remove the float solve's error.
  for (int round = 0; round < 4; ++round) {
    matrix residual(n, 1), step;
    for (int i = 0; i < n; ++i) {
      double r = rhs[size_t(i)];
      for (int j = 0; j < n; ++j) r -= normal[size_t(i) * n + j] * x[size_t(j)];
      residual.x[i] = float(r);
    }
    SolveLinear(step, residual, a);
    for (int i = 0; i < n; ++i) x[size_t(i)] += step.x[i];
  }
  matrix result(w, h);
  for (int i = 0; i < n; ++i) result.x[i] = float(x[size_t(i)]);
  return result;
}
}  // namespace

TEST_F(SolversTest, CglsReachesTheDenseLeastSquaresSolution) {
  struct Case {
    const char* name;
    int type, w, h, f;
    float slopes, curvatures;
  };
  // In the second case f = 2, so an 8 x 8 unknown is fitted to a 4 x 4 observation.
  const Case cases[] = {{"Gaussian and slopes", 2, 7, 9, 1, 0.1f, 0.0f},
                        {"Lanczos3 by 2 and curvatures", 6, 8, 8, 2, 0.0f, 0.1f}};
  for (const Case& c : cases) {
    const Problem p = Make(c.type, c.slopes, c.curvatures);
    const matrix b = Plane(c.w / c.f, c.h / c.f, Busy);
    const matrix expected = DenseSolution(p, c.w, c.h, b);
    matrix x(c.w, c.h);
    // With tolerance 0, the 2000-iteration limit ends the run. The return is false here and true
    // only in the A^T b = 0 case below.
    EXPECT_FALSE(Cgls(p, x, b, 2000, 0.0f, 0));
    double error = 0, norm = 0;
    for (int k = 0; k < x.n; ++k) {
      error += std::pow(double(x.x[k]) - expected.x[k], 2);
      norm += std::pow(double(expected.x[k]), 2);
    }
    EXPECT_LT(std::sqrt(error / norm), 1e-4) << c.name;
  }
}

// A picture smaller than its blur: the blur has a null space that only the regularizers
// pin down, and the float loop reaches its rounding floor in a few iterations. Made to go on
// to the least iteration count, it stepped on the rounding noise until the picture held
// 1e24 and beyond; now it stops at the floor, at the least-squares solution.
TEST_F(SolversTest, CglsOnAPictureSmallerThanItsBlurStopsAtTheSolution) {
  const std::pair<int, int> blurs[] = {{3, 2}, {6, 6}, {3, 3}};
  for (const auto& [bw, bh] : blurs) {
    for (const auto& [w, h] : {std::pair{3, 2}, std::pair{2, 3}}) {
      SCOPED_TRACE(testing::Message() << bw << "x" << bh << " blur on " << w << "x" << h);
      // The blur is at least as large as the picture in one direction or both, for example 3 x 2
      // on a 2 x 3 picture, or 6 x 6 on either.
      SetUniformSize(bw, bh);
      const Problem p = Make(3, 0.01f, 0.0f);
      const matrix b = Plane(w, h, Busy);
      const matrix expected = DenseSolution(p, w, h, b);
      matrix x(w, h);
      // At least 50 iterations are required, well past the rounding floor; the checks below need
      // finite values at the solution.
      Cgls(p, x, b, 750, 1e-6f, 50);
      double error = 0, norm = 0;
      for (int k = 0; k < x.n; ++k) {
        ASSERT_TRUE(std::isfinite(x.x[k])) << k;
        error += std::pow(double(x.x[k]) - expected.x[k], 2);
        norm += std::pow(double(expected.x[k]), 2);
      }
      EXPECT_LT(std::sqrt(error / norm), 1e-3);
      float l1 = 0;
      const matrix lad = Lad(p, matrix(w, h), b, 20, &l1);
      for (int k = 0; k < lad.n; ++k) ASSERT_TRUE(std::isfinite(lad.x[k])) << k;
      EXPECT_TRUE(std::isfinite(l1));
    }
  }
}

TEST_F(SolversTest, CglsIterationsAndTheirCount) {
  const Problem p = Make(2, 0.01f, 0.0f);
  // b is A applied to a ramp, so the data term can be met exactly.
  matrix ramp = Plane(16, 12, [](int x, int y) { return 3.0f * x + 2.0f * y; }), b(16, 12);
  p.A(b, ramp);
  {
    SCOPED_TRACE("the objective never grows from one iteration to the next");
    // The first comparison is against the objective at x = 0.
    double previous = Objective(p, matrix(16, 12).fill(0.0f), b, true);
    for (int it = 1; it <= 25; ++it) {
      matrix x(16, 12);
      // Every run starts from a fresh x, so this compares the result after it iterations with the
      // result after it - 1.
      Cgls(p, x, b, it, 0.0f, 0);
      const double now = Objective(p, x, b, true);
      // A relative slack of 1e-6 allows for float rounding between two nearly equal objectives.
      EXPECT_LE(now, previous * (1 + 1e-6)) << it;
      previous = now;
    }
  }
  {
    SCOPED_TRACE("a tolerance met at once still runs iterations 0 to 50");
    matrix x(16, 12);
    // The solver's own polls alone: the operators' passes report their work to polls of
    // their own, which would come on top.
    SetWorkPollUnits(int64_t{1} << 62);
    platform.polls = 0;
    Cgls(p, x, b, 750, 1e3f, 50);
    // The text pane at index 4 shows the final iteration count.
    EXPECT_EQ(ui.paneText[4], "50");
    EXPECT_EQ(platform.polls, 6);  // iterations 0, 10, ..., 50
    SetWorkPollUnits(0);
    // With a least count of 0, the tolerance of 1e3 ends the run at iteration 0.
    Cgls(p, x, b, 750, 1e3f, 0);
    EXPECT_EQ(ui.paneText[4], "0");
  }
  {
    SCOPED_TRACE("one iteration at most");
    matrix x(16, 12);
    // The iteration limit of 1 wins over the least count of 50.
    Cgls(p, x, b, 1, 0.0f, 50);
    EXPECT_EQ(ui.paneText[4], "1");
  }
}

TEST_F(SolversTest, CglsEndsCleanlyOnExactAndEmptyProblems) {
  const Problem p = Make(0, 0.01f, 0.0f);
  {
    SCOPED_TRACE("A^T b = 0 returns at once with x = 0");
    // The start is filled with 5 to show that the early return overwrites it with zeros.
    matrix x = matrix(9, 7).fill(5.0f);
    EXPECT_TRUE(Cgls(p, x, matrix(9, 7).fill(0.0f), 750, 1e-6f, 50));
    EXPECT_EQ(SumOf(x, false), 0.0);
  }
  {
    SCOPED_TRACE("a constant image is solved exactly in one step, without 0 / 0");
    const matrix b = matrix(9, 7).fill(100.0f);
    matrix x(9, 7);
    EXPECT_FALSE(Cgls(p, x, b, 750, 1e-6f, 50));
    // The constant observation is reproduced bitwise.
    EXPECT_TRUE(SameBits(x, b));
    EXPECT_EQ(ui.paneText[4], "0");
  }
  {
    SCOPED_TRACE("weighted: a start that is already exact stays as it is");
    const matrix b = matrix(9, 7).fill(100.0f);
    matrix x(b);
    const matrix w = matrix(9, 7).fill(0.25f);
    // Each weight plane is sized like its regularizer's output on b, and all weights are 0.25.
    matrixarray wk(int(p.forwards.size()));
    for (int k = 0; k < wk.n; ++k) {
      matrix r;
      p.forwards[size_t(k)](r, b);
      wk[k].dim(r.nx, r.ny).fill(0.25f);
    }
    weightedcgls(x, b, p.At, w, p.A, p.adjoints, wk, p.forwards, 750, 1e-6f, 50);
    EXPECT_TRUE(SameBits(x, b));
  }
}

TEST_F(SolversTest, LadStartsFromLeastSquaresAndKeepsTheBestIterate) {
  const Problem p = Make(2, 0.05f, 0.0f);
  matrix b = Plane(12, 10, Busy);
  // A single outlier of +300 is placed at row 5, column 6.
  b.z[5][6] += 300.0f;
  {
    SCOPED_TRACE("one LAD iteration is the LS solution and its L1 objective");
    float l1 = -1;
    const matrix lad = Lad(p, matrix(12, 10), b, 1, &l1);
    matrix ls(12, 10);
    Cgls(p, ls, b, 200, 1e-6f, 5);
    // Cgls here uses 200 iterations, tolerance 1e-6 and a least count of 5, the same numbers Lad
    // passes. With one LAD iteration, the bytes are expected to agree.
    EXPECT_TRUE(SameBits(lad, ls));
    EXPECT_NEAR(l1, Objective(p, ls, b, false), 1e-5 * l1);
  }
  {
    SCOPED_TRACE("the result is the best iterate: its objective is the one reported");
    float previous = 1e30f;
    for (int iterations = 1; iterations <= 6; ++iterations) {
      float l1 = -1;
      const matrix x = Lad(p, matrix(12, 10), b, iterations, &l1);
      EXPECT_NEAR(l1, Objective(p, x, b, false), 1e-5 * l1) << iterations;
      // Across runs with more LAD iterations, the reported objective never grows.
      EXPECT_LE(l1, previous) << iterations;
      previous = l1;
    }
  }
}

TEST_F(SolversTest, LadOnDegenerateData) {
  const Problem p = Make(0, 0.01f, 0.0f);
  {
    SCOPED_TRACE("a zero observation gives 0");
    float l1 = -1;
    // The start is filled with 3 to show that it is replaced by 0.
    const matrix x = Lad(p, matrix(8, 6).fill(3.0f), matrix(8, 6).fill(0.0f), 20, &l1);
    EXPECT_EQ(SumOf(x, false), 0.0);
    EXPECT_EQ(l1, 0.0f);
  }
  {
    SCOPED_TRACE("a constant image, fitted exactly, ends without NaN");
    const matrix b = matrix(8, 6).fill(100.0f);
    float l1 = -1;
    const matrix x = Lad(p, matrix(8, 6), b, 20, &l1);
    EXPECT_FALSE(AnyNaN(x));
    EXPECT_TRUE(SameBits(x, b));
    EXPECT_EQ(l1, 0.0f);
  }
}

TEST_F(SolversTest, LadResistsAGrossOutlierBetterThanLeastSquares) {
  const Problem p = Make(0, 0.3f, 0.0f);
  // The truth is a linear ramp, and the observation adds +200 at its centre (7, 7).
  const matrix truth = Plane(15, 15, [](int x, int y) { return 50.0f + 2.0f * x + y; });
  matrix b(truth);
  b.z[7][7] += 200.0f;
  matrix ls(15, 15);
  Cgls(p, ls, b, 500, 1e-6f, 5);
  float l1 = 0;
  matrix lad(15, 15);
  ::lad(lad, b, p.At, p.A, p.adjoints, p.forwards, &l1, 500, 1e-6f, 1e-5f, 40, 5, false);
  // The error is summed over the 3 x 3 pixels around the outlier, where least squares spreads it
  // most.
  auto error = [&](const matrix& x) {
    double e = 0;
    for (int y = 6; y <= 8; ++y) {
      for (int i = 6; i <= 8; ++i) e += std::fabs(x.z[y][i] - truth.z[y][i]);
    }
    return e;
  };
  EXPECT_LT(error(lad), 0.25 * error(ls)) << "LS " << error(ls) << ", LAD " << error(lad);
}

TEST_F(SolversTest, LadFilesAndCancel) {
  const Problem p = Make(6, 0.05f, 0.02f);
  const matrix b = Plane(9, 7, Busy);
  float inMemory = 0, saving = 0;
  // Runs with memorySaving false and true must give the same bits and the same l1. Neither may
  // leave a.min.mat in the scratch folder.
  const matrix a = Lad(p, matrix(18, 14), b, 5, &inMemory, false);
  EXPECT_FALSE(std::filesystem::exists(ScratchPath("a.min.mat")));
  const matrix c = Lad(p, matrix(18, 14), b, 5, &saving, true);
  EXPECT_FALSE(std::filesystem::exists(ScratchPath("a.min.mat")));
  EXPECT_TRUE(SameBits(a, c));
  EXPECT_EQ(inMemory, saving);
  // Cancelling at the first poll makes lad throw Cancelled instead of returning.
  platform.CancelAtPoll(1);
  matrix x(18, 14);
  float l1 = 0;
  EXPECT_THROW(lad(x, b, p.At, p.A, p.adjoints, p.forwards, &l1, 200, 1e-6f, 1e-4f, 5, 5, true),
               Cancelled);
}

TEST_F(SolversTest, SameBytesWithOneThreadAndEight) {
  // A 600 x 400 picture is large enough for the work to be split across threads.
  const matrix big = Plane(600, 400, Busy);
  auto run = [&](int threads) {
    SetParallelThreads(threads);
    std::vector<matrix> results;
    // This disc radius is used by the lens-blur forward and adjoint passes below.
    SetDiscRadius(4);
    matrix blur(600, 400), back(600, 400);
    results.push_back(PsfLensBlur(blur, big));
    results.push_back(PsfLensBlurAdj(back, big));
    const Problem p = Make(6, 0.02f, 0.01f);
    matrix small(300, 200);
    // Type 6 maps the 600 x 400 picture to 300 x 200.
    p.A(small, big);
    results.push_back(small);
    matrix adj(600, 400);
    results.push_back(p.At(adj, small));
    float l1 = 0;
    matrix x(600, 400);
    // Small iteration counts with zero tolerances keep this run short while still exercising the
    // solver's parallel passes.
    lad(x, small, p.At, p.A, p.adjoints, p.forwards, &l1, 6, 0.0f, 0.0f, 3, 0, false);
    results.push_back(x);
    // l1 is wrapped in a 1 x 1 matrix, so SameBits checks it as well.
    results.push_back(matrix(1, 1).fill(l1));
    return results;
  };
  const std::vector<matrix> one = run(1), eight = run(8);
  for (size_t k = 0; k < one.size(); ++k) EXPECT_TRUE(SameBits(one[k], eight[k])) << k;
}
