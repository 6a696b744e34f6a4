/*
 * Checks how ToneCurve maps a curve number and an inverse flag to one of nine curve functions, and
 * how those curves behave. It covers the values at chosen points, the sigmoid pair's fixed ends
 * and middle, their agreement with a rescaled logistic, and that each curve's partner undoes it on
 * [0, 2]. Numbers outside 1..9 give null. Each test calls ToneCurve or the curve functions
 * directly and shares nothing with the others.
 */
#include "numeric/core/tonecurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/core/matrix.h"

TEST(ToneCurvesTest, TableAndNumbers) {
  EXPECT_EQ(ToneCurve(0, false), nullptr);
  EXPECT_EQ(ToneCurve(0, true), nullptr);
  EXPECT_EQ(ToneCurve(10, false), nullptr);
  EXPECT_EQ(ToneCurve(10, true), nullptr);
  EXPECT_EQ(ToneCurve(1, true), &CurveLinear);
  // Table order: ToneCurve(i, false) must return rows[i - 1].
  const ToneCurveFn rows[9] = {CurveLinear,          CurvePower,           CurveRoot,
                               CurveComplementRoot,  CurveComplementPower, CurveRational,
                               CurveRationalInverse, CurveSigmoid,         CurveInverseSigmoid};
  // Curve 1 is its own partner and the rest pair up as 2/3, 4/5, 6/7 and 8/9; with the flag set, i
  // = 2 (CurvePower) gives rows[3 - 1], CurveRoot.
  const int partner[9] = {1, 3, 2, 5, 4, 7, 6, 9, 8};
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(ToneCurve(i, false), rows[i - 1]) << i;
    EXPECT_EQ(ToneCurve(i, true), rows[partner[i - 1] - 1]) << i;
  }

  struct Case {
    ToneCurveFn f;
    double x, c, y;
  };
  // The cases with x beyond 1 show the curves' behaviour there: most return x itself (1.5, 3.0,
  // 2.0, 1.25), while CurvePower still computes, with 4 at c 0.5 giving 2.
  const Case cases[] = {
      {CurvePower, 0.5, 2, 0.25},
      {CurveRoot, 0.25, 2, 0.5},
      {CurveRational, 0.5, 2, 0.6},
      {CurveRationalInverse, 0.6, 2, 0.5},
      {CurveComplementRoot, 0.75, 0.5, 1 - 0.0625},
      {CurveComplementPower, 0.75, 0.5, 0.5},
      {CurvePower, 0.0, 0.3, 0.0},
      {CurvePower, 4.0, 0.5, 2.0},  // above 1 as written
      {CurveRational, 1.5, 2, 1.5},
      {CurveRationalInverse, 3.0, 2, 3.0},  // was a pole
      {CurveComplementRoot, 2.0, 0.5, 2.0},
      {CurveComplementPower, 2.0, 0.5, 2.0},
      {CurveInverseSigmoid, 1.25, 0.5, 1.25},
  };
  for (const Case& k : cases) EXPECT_NEAR(k.f(k.x, k.c), k.y, 1e-15) << k.x << " " << k.c;
}

TEST(ToneCurvesTest, SigmoidFixesItsEndsAndMiddleForEveryC) {
  // C runs from 1e-6 to 1e12. At every value the ends and middle stay fixed and no sample on a
  // 1/64 grid overflows to inf or NaN.
  for (double c : {1e-6, 0.001, 0.01, 0.014, 0.125, 0.5, 2.0, 1e3, 1e12}) {
    EXPECT_NEAR(CurveSigmoid(0.0, c), 0.0, 1e-15) << c;
    EXPECT_NEAR(CurveSigmoid(0.5, c), 0.5, 1e-15) << c;
    EXPECT_NEAR(CurveSigmoid(1.0, c), 1.0, 1e-15) << c;
    EXPECT_NEAR(CurveInverseSigmoid(0.0, c), 0.0, 1e-12) << c;
    EXPECT_NEAR(CurveInverseSigmoid(0.5, c), 0.5, 1e-15) << c;
    EXPECT_NEAR(CurveInverseSigmoid(1.0, c), 1.0, 1e-15) << c;
    for (double x = 0.0; x <= 1.0; x += 1.0 / 64) {
      EXPECT_TRUE(std::isfinite(CurveSigmoid(x, c))) << x << " " << c;
      EXPECT_TRUE(std::isfinite(CurveInverseSigmoid(x, c))) << x << " " << c;
    }
  }
}

TEST(ToneCurvesTest, SigmoidsEqualTheirFormulasWhereThoseAreSound) {
  auto logistic = [](double z) { return 1.0 / (1.0 + std::exp(-z)); };
  for (double c : {0.05, 0.2, 1.0, 3.0}) {
    // lo and hi are the logistic at x = 0 and x = 1, so dividing by hi - lo pins the curve to 0
    // and 1; at c = 1, lo ≈ 0.3775 and hi ≈ 0.6225.
    const double lo = logistic(-0.5 / c), hi = logistic(0.5 / c);
    for (double x = 0.0; x <= 1.0; x += 1.0 / 32) {
      EXPECT_NEAR(CurveSigmoid(x, c), (logistic((x - 0.5) / c) - lo) / (hi - lo), 1e-12);
      // The inverse first maps x into [lo, hi], then takes the scaled logit about 0.5.
      const double y = lo + x * (hi - lo);
      if (x > 0.0 && x < 1.0) {
        EXPECT_NEAR(CurveInverseSigmoid(x, c), 0.5 + c * std::log(y / (1 - y)), 1e-12);
      }
    }
  }
}

TEST(ToneCurvesTest, PartnersUndoEachOtherFromZeroToTwo) {
  for (int number = 1; number <= 9; ++number) {
    const ToneCurveFn f = ToneCurve(number, false), g = ToneCurve(number, true);
    std::vector<double> cs = {0.125, 0.5, 2.0};
    // Curves 8 and 9 are the sigmoids, also tried at the steep c = 0.01.
    if (number >= 8) cs.push_back(0.01);
    for (double c : cs) {
      // x runs past 1 to 2 in steps of 1/128, so the partners must also undo each other above the
      // unit range.
      for (double x = 0.0; x <= 2.0; x += 1.0 / 128) {
        const double y = f(x, c), back = g(y, c);
        ASSERT_FALSE(std::isnan(y)) << number << " " << x << " " << c;
        ASSERT_FALSE(std::isnan(back)) << number << " " << x << " " << c;
        // Where f flattens (4 at small C, the sigmoid at C = 0.01 near its ends) y itself
        // cannot hold x to 1e-12; the bound then grows to what moving y by four rounding
        // steps either way moves g by.
        double tolerance = 1e-12;
        // The targets 3.0 and -1.0 only set the direction, so nextafter moves y four representable
        // steps up and four down.
        for (double dir : {3.0, -1.0}) {
          double near = y;
          for (int k = 0; k < 4; ++k) near = std::nextafter(near, dir);
          tolerance = std::max(tolerance, 1e-12 + std::fabs(g(near, c) - back));
        }
        EXPECT_NEAR(back, x, tolerance) << number << " " << x << " " << c;
      }
    }
  }
}
