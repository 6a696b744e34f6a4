// The difference regularizers: sizes, transposes, what they annihilate and what they
// measure, and the operator lists built from the weight slots.
#include <cmath>
#include <string>
#include <vector>

#include "numeric/solvers/regularize.h"
#include "ops/filters/regularizers.h"
#include "support/adjoint.h"
#include "support/zep_test.h"

namespace {
using Member = matrix& (*)(matrix&, const matrix&, float);

// One row per difference operator: its name, its forward and adjoint functions, and how much it
// shrinks a plane.
struct Regularizer {
  const char* name;
  Member forward;
  Member adjoint;
  int ex;  // the stencil's extent less one, columns and rows
  int ey;
};

// The order matters: WhatEachOperatorMeasures indexes this table by op. Slopes are 0-3, curvatures
// 4-7, third order 8-11 and cross terms 12-13.
const Regularizer kAll[] = {
    {"slopex", &slopex, &slopexadj, 1, 0},
    {"slopey", &slopey, &slopeyadj, 0, 1},
    {"slopediag", &slopediag, &slopediagadj, 1, 1},
    {"slopeanti", &slopeanti, &slopeantiadj, 1, 1},
    {"curvx", &curvx, &curvxadj, 2, 0},
    {"curvy", &curvy, &curvyadj, 0, 2},
    {"curvdiag", &curvdiag, &curvdiagadj, 2, 2},
    {"curvanti", &curvanti, &curvantiadj, 2, 2},
    {"order3x", &order3x, &order3xadj, 3, 0},
    {"order3y", &order3y, &order3yadj, 0, 3},
    {"order3diag", &order3diag, &order3diagadj, 3, 3},
    {"order3anti", &order3anti, &order3antiadj, 3, 3},
    {"crossslope", &crossslope, &crossslopeadj, 1, 1},
    {"crossslopediag", &crossslopediag, &crossslopediagadj, 2, 2},
};

// The matrix takes width then height, while f is called with row i and column j.
matrix Filled(int w, int h, double (*f)(int i, int j)) {  // i row, j column
  matrix m(w, h);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) m.z[i][j] = float(f(i, j));
  }
  return m;
}

// Every element of the plane equals v.
::testing::AssertionResult AllEqual(const matrix& m, double v, double tolerance) {
  for (int k = 0; k < m.n; ++k) {
    // Reports the first element out of tolerance, together with its index.
    if (std::fabs(m.x[k] - v) > tolerance) {
      return ::testing::AssertionFailure() << "element " << k << " is " << m.x[k] << ", not " << v;
    }
  }
  return ::testing::AssertionSuccess();
}

class RegularizersTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    // The regularizer weights are shared state. They are saved here and put back in TearDown, so
    // tests that change them leave no trace.
    saved = CurrentRegularizerWeights();
  }
  void TearDown() override {
    CurrentRegularizerWeights() = saved;
    ZepTest::TearDown();
  }
  RegularizerWeights saved;
};
}  // namespace

TEST_F(RegularizersTest, OutputSizesAndTransposesAtAnySize) {
  const std::vector<PlaneSize> sizes = {{31, 29}, {33, 27}, {62, 58}, {1, 1},
                                        {2, 3},   {5, 4},   {1, 9}};
  for (const Regularizer& r : kAll) {
    for (const PlaneSize& s : sizes) {
      // Where the stencil does not fit, the residual is empty and the transpose adds nothing.
      const PlaneSize out{std::max(0, s.first - r.ex), std::max(0, s.second - r.ey)};
      EXPECT_TRUE(CheckAdjoint(
          [&](const matrix& u) {
            matrix o;
            r.forward(o, u, 0.7f);
            return PlaneStack{o};
          },
          [&](const PlaneStack& v) {
            // The adjoint adds into its output, so the output starts at zero.
            matrix o = matrix(s.first, s.second).fill(0.0f);
            r.adjoint(o, v[0], 0.7f);
            return o;
          },
          s, {out}))
          << r.name << " " << s.first << "x" << s.second;
    }
  }
}

TEST_F(RegularizersTest, TheAdjointAddsToWhatTheGradientHolds) {
  // The values are (i * 5 + j * 3) % 7, which lie in 0..6.
  const matrix x = Filled(6, 5, [](int i, int j) { return double((i * 5 + j * 3) % 7); });
  matrix residual, alone = matrix(6, 5).fill(0.0f), added = matrix(6, 5).fill(2.0f);
  curvanti(residual, x, 1.0f);
  curvantiadj(alone, residual, 0.5f);
  curvantiadj(added, residual, 0.5f);
  // Starting the output at 2 gives exactly the zero-start result plus 2, so the adjoint
  // accumulates rather than overwrites.
  for (int k = 0; k < x.n; ++k) EXPECT_FLOAT_EQ(added.x[k], alone.x[k] + 2.0f);
}

TEST_F(RegularizersTest, WhatEachOperatorMeasures) {
  // Integer planes keep every difference exact. Each row: the plane, the operator and the
  // constant it gives with weight w = 0.5.
  struct Case {
    const char* name;
    double (*plane)(int, int);
    int op;
    double value;
  };
  auto constant = [](int, int) { return 42.0; };
  auto linear = [](int i, int j) { return 3.0 * i - 5.0 * j + 7.0; };
  auto quadratic = [](int i, int j) { return double(i * i + 2 * j * j - i * j); };
  auto cubicJ = [](int, int j) { return double(j * j * j); };
  auto cubicI = [](int i, int) { return double(i * i * i); };
  auto cubicDiag = [](int i, int j) { return double((i + j) * (i + j) * (i + j)); };
  auto cubicAnti = [](int i, int j) { return double((j - i) * (j - i) * (j - i)); };
  auto product = [](int i, int j) { return double(i * j); };
  const double r2 = std::sqrt(2.0);
  std::vector<Case> cases;
  // Every operator annihilates a constant, ops 4-13 annihilate a linear plane, and the third-order
  // ops 8-11 annihilate a quadratic.
  for (int op = 0; op < 14; ++op) cases.push_back({"constant", constant, op, 0.0});
  for (int op = 4; op < 14; ++op) cases.push_back({"linear", linear, op, 0.0});
  for (int op = 8; op < 12; ++op) cases.push_back({"quadratic", quadratic, op, 0.0});
  // For example, slopex of 3i - 5j + 7 gives 0.5 * -5 = -2.5. For curvdiag, the quadratic along
  // (1, 1) has a t² coefficient of 1 + 2 - 1 = 2, so its second difference is 4, scaled by 0.25.
  const std::vector<Case> measured = {
      {"linear", linear, 0, 0.5 * -5},
      {"linear", linear, 1, 0.5 * 3},
      {"linear", linear, 2, 0.5 / r2 * -2},
      {"linear", linear, 3, 0.5 / r2 * -8},
      {"quadratic", quadratic, 4, 0.5 * 4},
      {"quadratic", quadratic, 5, 0.5 * 2},
      {"quadratic", quadratic, 6, 0.25 * 4},
      {"quadratic", quadratic, 7, 0.25 * 8},
      {"cubicJ", cubicJ, 8, 0.5 * 6},
      {"cubicI", cubicI, 9, 0.5 * 6},
      {"cubicDiag", cubicDiag, 10, 0.5 / (2 * r2) * 48},
      {"cubicAnti", cubicAnti, 11, 0.5 / (2 * r2) * -48},
      {"product", product, 12, 0.5},
      {"quadratic", quadratic, 13, 0.25 * (4 - 2)},
  };
  cases.insert(cases.end(), measured.begin(), measured.end());
  for (const Case& c : cases) {
    const Regularizer& r = kAll[c.op];
    const matrix x = Filled(9, 8, c.plane);
    matrix out;
    r.forward(out, x, 0.5f);
    // The result shrinks by the stencil's extent. For example, order3x on 9 x 8 gives 6 x 8.
    EXPECT_EQ(out.nx, 9 - r.ex) << r.name;
    EXPECT_EQ(out.ny, 8 - r.ey) << r.name;
    // The tolerance is relative, to allow for values like 0.5 / (2√2) * 48.
    EXPECT_TRUE(AllEqual(out, c.value, 1e-5 * (1 + std::fabs(c.value))))
        << r.name << " of the " << c.name << " plane";
  }
}

TEST_F(RegularizersTest, OneRowGivesSlopeyAnEmptyResidual) {
  const matrix x = Filled(7, 1, [](int, int j) { return double(j); });
  matrix out;
  slopey(out, x, 1.0f);
  EXPECT_EQ(out.n, 0);
  // The residual keeps its width of 7 but has no rows.
  EXPECT_EQ(out.nx, 7);
  EXPECT_EQ(out.ny, 0);
  matrix gradient = matrix(7, 1).fill(3.0f);
  slopeyadj(gradient, out, 1.0f);
  // An empty residual leaves the gradient exactly as it was.
  EXPECT_TRUE(AllEqual(gradient, 3.0, 0.0));
}

TEST_F(RegularizersTest, ListsHoldTheRowsWhoseWeightIsAboveZero) {
  const matrix x = Filled(8, 6, [](int i, int j) { return double((i * 13 + j * j * 5) % 11); });
  auto same = [&](LinearOp entry, Member op, float w) {
    matrix a, b;
    entry(a, x);
    op(b, x, w);
    // Compares sizes and every element exactly: a list entry must be the operator at that weight.
    return a.nx == b.nx && a.ny == b.ny && std::equal(a.x, a.x + a.n, b.x);
  };
  {
    SCOPED_TRACE("defaults: the four slopes");
    // The default weights give the four slopes at 0.01, and the axis-only rows add nothing.
    CurrentRegularizerWeights() = RegularizerWeights();
    LinearOpList f, a;
    AppendDifferenceRegularizers(f, a);
    AppendAxisOnlyRegularizers(f, a);
    ASSERT_EQ(f.size(), 4u);
    ASSERT_EQ(a.size(), 4u);
    const Member ops[] = {&slopex, &slopey, &slopediag, &slopeanti};
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(same(f[size_t(k)], ops[k], 0.01f)) << k;
  }
  {
    SCOPED_TRACE("a weight of 0 leaves its row out; an axis-only row adds its operator again");
    RegularizerWeights& w = CurrentRegularizerWeights();
    w = RegularizerWeights();
    // Diagonal slopes at 0 drop slopediag and slopeanti. A cross weight of 0.25 adds crossslope.
    w.slopesDiagonal = 0.0f;
    w.crossSlopes = 0.25f;
    // The first horizontal slot adds slopex again at 0.5, and the third vertical slot adds order3y
    // at 0.125. Both come after the difference rows.
    SetHorizontalOnlyWeights(0.5f, 0.0f, 0.0f);
    SetVerticalOnlyWeights(0.0f, 0.0f, 0.125f);
    LinearOpList f, a;
    AppendDifferenceRegularizers(f, a);
    AppendAxisOnlyRegularizers(f, a);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_TRUE(same(f[0], &slopex, 0.01f));
    EXPECT_TRUE(same(f[1], &slopey, 0.01f));
    EXPECT_TRUE(same(f[2], &crossslope, 0.25f));
    EXPECT_TRUE(same(f[3], &slopex, 0.5f));
    EXPECT_TRUE(same(f[4], &order3y, 0.125f));
    // Entry k of the adjoint list transposes entry k of the forward list.
    for (size_t k = 0; k < f.size(); ++k) {
      EXPECT_TRUE(CheckEntryAdjoint(f[k], a[k], {8, 6})) << k;
    }
  }
}
