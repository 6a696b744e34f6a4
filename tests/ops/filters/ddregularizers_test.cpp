// The data-dependent regularizers: stencil choice by mask bit, transposes, preference maps
// and their list entries.
#include <cmath>
#include <string>
#include <vector>

#include "numeric/core/bitmask.h"
#include "numeric/solvers/regularize.h"
#include "ops/filters/regularizers.h"
#include "platform/parallel.h"
#include "support/adjoint.h"
#include "support/zep_test.h"

namespace {
using DdRegularizersTest = ZepTest;
using Masked = matrix& (*)(matrix&, const matrix&, const bitmask&, float);
using Plain = matrix& (*)(matrix&, const matrix&, float);

// Each row pairs a data-dependent operator and its adjoint with the two plain stencils a mask bit
// chooses between; extent is how many columns and rows the output loses, so a 9 x 8 input gives 8
// x 7 slopes and 7 x 6 curvatures.
struct Dd {
  const char* name;
  Masked forward, adjoint;
  int extent;  // 1 for slopes, 2 for curvatures
  // The plain operators a set and a clear bit agree with, their sign, and where the
  // dd output's element (0, 0) sits in the plain output (column, row).
  Plain set, clear;
  // A sign of -1 means the operator gives the plain stencil negated at that pixel; ddslopediagmax,
  // for example, takes minus the anti-diagonal slope where the bit is clear.
  float setSign, clearSign;
  // Offsets into the plain output for dd element (i, j): for ddcurvmax a set bit reads curvx at
  // row i + 1, column j, and a clear bit reads curvy at row i, column j + 1.
  int setX, setY, clearX, clearY;
};

// One row for each of the eight operators; the min rows swap the set and clear stencils of their
// max rows, and the curvature offsets swap with them.
const Dd kAll[] = {
    {"ddslopemax", &ddslopemax, &ddslopemaxadj, 1, &slopex, &slopey, 1, 1, 0, 0, 0, 0},
    {"ddslopemin", &ddslopemin, &ddslopeminadj, 1, &slopey, &slopex, 1, 1, 0, 0, 0, 0},
    {"ddslopediagmax", &ddslopediagmax, &ddslopediagmaxadj, 1, &slopediag, &slopeanti, 1, -1, 0, 0,
     0, 0},
    {"ddslopediagmin", &ddslopediagmin, &ddslopediagminadj, 1, &slopeanti, &slopediag, -1, 1, 0, 0,
     0, 0},
    {"ddcurvmax", &ddcurvmax, &ddcurvmaxadj, 2, &curvx, &curvy, 1, 1, 0, 1, 1, 0},
    {"ddcurvmin", &ddcurvmin, &ddcurvminadj, 2, &curvy, &curvx, 1, 1, 1, 0, 0, 1},
    {"ddcurvdiagmax", &ddcurvdiagmax, &ddcurvdiagmaxadj, 2, &curvdiag, &curvanti, 1, 1, 0, 0, 0, 0},
    {"ddcurvdiagmin", &ddcurvdiagmin, &ddcurvdiagminadj, 2, &curvanti, &curvdiag, 1, 1, 0, 0, 0, 0},
};

// A fixed linear congruential sequence, so each seed always gives the same plane: the top 24 bits
// of the state over 2^23, minus 1, fall in [-1, 1).
matrix Random(int w, int h, uint32_t seed) {
  matrix m(w, h);
  for (int k = 0; k < m.n; ++k) {
    seed = seed * 1664525u + 1013904223u;
    m.x[k] = float(seed >> 8) / float(1 << 23) - 1.0f;
  }
  return m;
}

// The same sequence walks the pixels in row-major order and sets a bit whenever the state's top
// bit is 1, so about half the bits are set.
bitmask RandomMask(int w, int h, uint32_t seed) {
  bitmask m(w, h);
  for (int k = 0; k < w * h; ++k) {
    seed = seed * 1664525u + 1013904223u;
    if (seed >> 31) m.set(k % w, k / w, true);
  }
  return m;
}

// The callback gets the row first, so a lambda ignoring its second argument builds a plane
// constant along each row.
matrix Filled(int w, int h, double (*f)(int i, int j)) {  // i row, j column
  matrix m(w, h);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) m.z[i][j] = static_cast<float>(f(i, j));
  return m;
}

// Output length along one axis; clamped at 0 so the 1 x 1, 1 x 7 and 7 x 1 planes give an empty
// output, not a negative size.
int Residual(int n, int extent) { return std::max(0, n - extent); }
}  // namespace

TEST_F(DdRegularizersTest, EachBitTakesItsStencilAtTheRightPixel) {
  const matrix x = Random(9, 8, 5);
  const bitmask mask = RandomMask(9, 8, 7);
  const float w = 0.75f;
  for (const Dd& d : kAll) {
    SCOPED_TRACE(d.name);
    matrix out, set, clear;
    d.forward(out, x, mask, w);
    ASSERT_EQ(out.nx, 9 - d.extent);
    ASSERT_EQ(out.ny, 8 - d.extent);
    d.set(set, x, w);
    d.clear(clear, x, w);
    for (int i = 0; i < out.ny; ++i) {
      for (int j = 0; j < out.nx; ++j) {
        // o is 0 for slopes, reading the bit at the top-left corner of the 2 x 2 block, and 1 for
        // curvatures, reading the centre of the 3 x 3 block.
        const int o = d.extent - 1;  // the bit of the block's corner or centre
        const float want = mask.get(j + o, i + o)
                               ? d.setSign * set.z[i + d.setY][j + d.setX]
                               : d.clearSign * clear.z[i + d.clearY][j + d.clearX];
        EXPECT_NEAR(out.z[i][j], want, 1e-6) << j << "," << i;
      }
    }
  }
}

// Every operator over six sizes, several smaller than a curvature stencil, with three kinds of
// mask; CheckAdjoint gets the forward map, the adjoint, the input size and the expected output
// size.
TEST_F(DdRegularizersTest, AdjointsWithRandomMasksOverTinyAndOddSizes) {
  const PlaneSize sizes[] = {{31, 29}, {5, 4}, {2, 3}, {1, 1}, {1, 7}, {7, 1}};
  for (const Dd& d : kAll) {
    for (PlaneSize s : sizes) {
      for (int maskKind = 0; maskKind < 3; ++maskKind) {
        SCOPED_TRACE(testing::Message()
                     << d.name << " " << s.first << "x" << s.second << " mask " << maskKind);
        // Random, absent, and of another size (reads as all clear).
        const bitmask mask = maskKind == 0   ? RandomMask(s.first, s.second, 3)
                             : maskKind == 1 ? bitmask()
                                             : RandomMask(s.first + 1, s.second, 3);
        const float w = 1.3f;
        EXPECT_TRUE(CheckAdjoint(
            [&](const matrix& u) {
              matrix o;
              return PlaneStack{d.forward(o, u, mask, w)};
            },
            [&](const PlaneStack& v) {
              // The adjoint writes into a zero-filled plane of the input size.
              matrix o = matrix(s.first, s.second).fill(0.0f);
              return d.adjoint(o, v[0], mask, w);
            },
            s, {{Residual(s.first, d.extent), Residual(s.second, d.extent)}}));
      }
    }
  }
}

// Every stencil differences neighbouring samples, so a constant plane yields exact zeros whatever
// the mask and weight.
TEST_F(DdRegularizersTest, ConstantPlanesGiveZeroResiduals) {
  const matrix x = matrix(12, 10).fill(87.5f);
  const bitmask mask = RandomMask(12, 10, 9);
  for (const Dd& d : kAll) {
    matrix out;
    d.forward(out, x, mask, 2.0f);
    for (int k = 0; k < out.n; ++k) ASSERT_EQ(out.x[k], 0.0f) << d.name;
  }
}

TEST_F(DdRegularizersTest, PreferenceMaps) {
  {
    SCOPED_TRACE("rows only: a clear HV slope mask, Max takes the vertical slopes");
    const matrix x = Filled(10, 9, [](int i, int) { return double(i * i % 7); });
    matrix map;
    // With values depending on the row alone no sample of the map is positive, so the derived mask
    // is clear everywhere; ddslopemax then takes slopey at every pixel, and ddslopemin takes
    // slopex, which is zero on this plane.
    hvpreference(map, x, 1, 0);
    bitmask mask;
    mask.positive(map);
    int count, bx, by, bw, bh;
    mask.bounds(count, bx, by, bw, bh);
    EXPECT_EQ(count, 0);
    matrix dd, vertical;
    ddslopemax(dd, x, mask, 1);
    slopey(vertical, x, 1);
    for (int i = 0; i < dd.ny; ++i)
      for (int j = 0; j < dd.nx; ++j) EXPECT_EQ(dd.z[i][j], vertical.z[i][j]);
    ddslopemin(dd, x, mask, 1);
    for (int k = 0; k < dd.n; ++k) EXPECT_EQ(dd.x[k], 0.0f);
  }
  {
    SCOPED_TRACE("equal differences on both stencils: every map 0");
    // A ramp along both axes for HV; one along the rows alone is equal on the diagonals.
    const matrix hv = Filled(8, 7, [](int i, int j) { return 3.0 * i + 3.0 * j; });
    const matrix diag = Filled(8, 7, [](int i, int) { return 3.0 * i; });
    matrix map;
    for (auto build : {&hvpreference, &diagpreference}) {
      for (int mode : {0, 1}) {
        build(map, build == &hvpreference ? hv : diag, 1, mode);
        for (int k = 0; k < map.n; ++k) EXPECT_EQ(map.x[k], 0.0f) << mode << " " << k;
      }
    }
  }
  {
    SCOPED_TRACE("columns only: horizontal differences larger, the border 0");
    // Values change along the columns only; mode 0 leaves the last column of the map at zero, mode
    // 1 the first and last rows.
    const matrix x = Filled(9, 8, [](int, int j) { return double(j * j); });
    matrix map;
    hvpreference(map, x, 1, 0);
    EXPECT_GT(map.z[3][3], 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(map.z[i][8], 0.0f);
    hvpreference(map, x, 1, 1);
    EXPECT_GT(map.z[3][3], 0);
    for (int j = 0; j < 9; ++j) EXPECT_EQ(map.z[0][j] + map.z[7][j], 0.0f);
  }
  {
    // A scale of 2 doubles both sides, 7 x 5 becoming 14 x 10, in either mode.
    SCOPED_TRACE("scale 2: twice the size");
    const matrix x = Random(7, 5, 1);
    matrix map;
    for (auto build : {&hvpreference, &diagpreference}) {
      for (int mode : {0, 1}) {
        build(map, x, 2, mode);
        EXPECT_EQ(map.nx, 14);
        EXPECT_EQ(map.ny, 10);
      }
    }
  }
}

TEST_F(DdRegularizersTest, ListEntriesFollowTheRowsWithTheirMasks) {
  const matrix x = Random(8, 6, 2);
  const bitmask masks[4] = {RandomMask(8, 6, 1), RandomMask(8, 6, 2), RandomMask(8, 6, 3),
                            RandomMask(8, 6, 4)};
  RegularizerMaps& m = CurrentRegularizerMaps();
  // The four masks go in as the HV slope, HV curvature, diagonal slope and diagonal curvature
  // maps, which the Want table indexes as 0 to 3.
  m = {&masks[0], &masks[1], &masks[2], &masks[3]};
  RegularizerWeights& w = CurrentRegularizerWeights();
  w = RegularizerWeights();
  w.ddSlopesHvMin = 1;
  w.ddSlopesHvMax = 2;
  w.ddCurvesHvMin = 3;
  w.ddCurvesHvMax = 4;
  w.ddSlopesDiagMin = 5;
  w.ddSlopesDiagMax = 0;  // left out
  w.ddCurvesDiagMin = 7;
  w.ddCurvesDiagMax = 8;
  LinearOpList f, a;
  AppendDataDependentRegularizers(f, a);
  struct Want {
    Masked op;
    int mask;
    float weight;
  } want[] = {{&ddslopemin, 0, 1},   {&ddslopemax, 0, 2},     {&ddcurvmin, 1, 3},
              {&ddcurvmax, 1, 4},    {&ddslopediagmin, 2, 5}, {&ddcurvdiagmin, 3, 7},
              {&ddcurvdiagmax, 3, 8}};
  // Eight weights with one of them zero give seven entries, each min before its max.
  ASSERT_EQ(f.size(), 7u);
  ASSERT_EQ(a.size(), 7u);
  for (size_t k = 0; k < f.size(); ++k) {
    matrix got, expected;
    f[k](got, x);
    want[k].op(expected, x, masks[want[k].mask], want[k].weight);
    ASSERT_EQ(got.n, expected.n) << k;
    for (int e = 0; e < got.n; ++e) ASSERT_EQ(got.x[e], expected.x[e]) << k;
    EXPECT_TRUE(CheckEntryAdjoint(f[k], a[k], {8, 6})) << k;
  }
  // The maps point at this test's local masks, so both globals are reset before those masks go out
  // of scope.
  m = RegularizerMaps();
  w = RegularizerWeights();
}

// Odd sizes large enough to split across workers; every forward-then-adjoint result and both
// preference maps must match bit for bit between one and eight threads.
TEST_F(DdRegularizersTest, SameBytesOnOneAndEightThreads) {
  const matrix x = Random(301, 517, 4);
  const bitmask mask = RandomMask(301, 517, 6);
  std::vector<std::vector<float>> runs[2];
  for (int t = 0; t < 2; ++t) {
    SetParallelThreads(t == 0 ? 1 : 8);
    for (const Dd& d : kAll) {
      matrix out, back = matrix(301, 517).fill(0.0f);
      d.forward(out, x, mask, 0.5f);
      d.adjoint(back, out, mask, 0.5f);
      runs[t].emplace_back(back.x, back.x + back.n);
    }
    matrix map;
    hvpreference(map, x, 2, 0);
    runs[t].emplace_back(map.x, map.x + map.n);
    diagpreference(map, x, 1, 1);
    runs[t].emplace_back(map.x, map.x + map.n);
  }
  SetParallelThreads(0);
  EXPECT_TRUE(runs[0] == runs[1]);
}
