#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "numeric/core/bitmask.h"
#include "numeric/core/cvector.h"
#include "numeric/core/listops.h"
#include "numeric/core/listruns.h"
#include "numeric/core/matrix.h"

namespace {
std::vector<int> Items(const cvector<int>& l) { return std::vector<int>(l.x, l.x + l.n); }

cvector<int> ListOf(const std::vector<int>& v) {
  cvector<int> l(int(v.size()));
  for (size_t i = 0; i < v.size(); ++i) l.x[i] = v[i];
  return l;
}

// A 5 x 4 mask holding (1, 1), (2, 1) and (4, 3), the last on two borders:
//   row 3: . . . . X
//   row 1: . X X . .
bitmask Fixture() {
  bitmask m(5, 4);
  m.set(1, 1, true);
  m.set(2, 1, true);
  m.set(4, 3, true);
  return m;
}
}  // namespace

TEST(ListOps, RingsAndPairsOfARegion) {
  const bitmask m = Fixture();
  cvector<int> outer, inner, ih, iv, bh, bv;
  m.ringlist(outer, false).ringlist(inner, true).pairlists(ih, iv, bh, bv);
  // Around the pair: columns 0-3 of rows 0-2; around (4, 3): (3, 2), (4, 2), (3, 3).
  EXPECT_EQ(Items(outer), (std::vector<int>{0, 1, 2, 3, 5, 8, 10, 11, 12, 13, 14, 18}));
  EXPECT_EQ(Items(inner), (std::vector<int>{6, 7, 19}));
  // Base pixels have x <= 3 and y <= 2: (4, 3) is no base pixel.
  EXPECT_EQ(Items(ih), (std::vector<int>{6}));
  EXPECT_TRUE(Items(iv).empty());
  EXPECT_EQ(Items(bh), (std::vector<int>{5, 7}));
  EXPECT_EQ(Items(bv), (std::vector<int>{1, 2, 6, 7}));  // not (4, 2): x is past 3
  bitmask marks(5, 4);
  marks.setlist(inner);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(marks.getbit(k), k == 6 || k == 7 || k == 19);
  // A mask without storage lists nothing.
  bitmask none;
  none.ringlist(outer, true).pairlists(ih, iv, bh, bv);
  EXPECT_EQ(outer.n + ih.n + iv.n + bh.n + bv.n, 0);
}

// Every list difference has its scatter as the exact transpose, and the element-wise
// list operations touch the listed pixels alone.
TEST(ListOps, DifferencesAndTheirAdjointsAgree) {
  matrix x(4, 3), y(4, 3);
  for (int k = 0; k < 12; ++k) {
    x.x[k] = std::sin(1.3f * k) * 10;
    y.x[k] = std::cos(0.7f * k) * 5;
  }
  const cvector<int> l = ListOf({0, 1, 5, 6});  // pairs share pixels 1 and 6
  matrix g(4, 1);
  for (int k = 0; k < 4; ++k) g.x[k] = float(k) - 1.5f;
  for (bool vertical : {false, true}) {
    matrix out;
    vertical ? listdiffy(x, l, out, 2.0f) : listdiffx(x, l, out, 2.0f);
    double lhs = 0.0;
    for (int k = 0; k < 4; ++k) lhs += double(out.x[k]) * g.x[k];
    matrix t(4, 3);
    t.zero();
    vertical ? listdiffyadj(t, l, g, 2.0f) : listdiffxadj(t, l, g, 2.0f);
    double rhs = 0.0;
    for (int k = 0; k < 12; ++k) rhs += double(t.x[k]) * x.x[k];
    EXPECT_NEAR(lhs, rhs, 1e-3);
  }
  matrix z = x;
  listzero(listxpay(listaxpy(z, l, 2.0f, y), ListOf({2}), 3.0f, y), ListOf({11}));
  for (int k = 0; k < 12; ++k) {
    float want = x.x[k];
    if (k == 0 || k == 1 || k == 5 || k == 6) want = x.x[k] + 2.0f * y.x[k];
    if (k == 2) want = 3.0f * x.x[k] + y.x[k];
    if (k == 11) want = 0.0f;
    EXPECT_FLOAT_EQ(z.x[k], want) << k;
  }
  EXPECT_NEAR(listsumsq(x, l),
              double(x.x[0]) * x.x[0] + double(x.x[1]) * x.x[1] + double(x.x[5]) * x.x[5] +
                  double(x.x[6]) * x.x[6],
              1e-3);
  matrix a(3, 1), b(3, 1);
  a.x[0] = 1, a.x[1] = -4, a.x[2] = 2;
  b.x[0] = -3, b.x[1] = 3, b.x[2] = -2;  // a tie keeps a's value
  keeplarger(a, b);
  EXPECT_EQ(a.x[0], -3.0f);
  EXPECT_EQ(a.x[1], -4.0f);
  EXPECT_EQ(a.x[2], 2.0f);
}

// The list operations walk runs of consecutive indices; on a long irregular list (runs of
// every length, some longer than a row, split between blocks) every result equals the
// pixel-by-pixel definition bit for bit, the scatters taken in list order.
TEST(ListOps, RunsGiveThePixelByPixelResults) {
  const int w = 613, h = 500;
  matrix x(w, h), y(w, h);
  for (int k = 0; k < x.n; ++k) {
    x.x[k] = std::sin(0.37f * float(k % 1000)) * 40;
    y.x[k] = std::cos(0.11f * float(k % 777)) * 9;
  }
  std::vector<int> items;
  uint32_t seed = 7;
  for (int k = 0; k + w + 1 < x.n; ++k) {
    seed = seed * 1664525u + 1013904223u;
    const bool longRun = k > 200000 && k < 203000;
    if (longRun || (seed >> 29) != 0) items.push_back(k);
  }
  const cvector<int> l = ListOf(items);
  matrix g(l.n, 1);
  for (int k = 0; k < l.n; ++k) g.x[k] = std::cos(0.9f * float(k % 313)) * 3;
  // The first element whose bits differ, -1 when none does.
  const auto differs = [](const matrix& a, const matrix& b) {
    if (a.n != b.n) return 0;
    for (int k = 0; k < a.n; ++k) {
      if (std::memcmp(a.x + k, b.x + k, sizeof(float)) != 0) return k;
    }
    return -1;
  };
  // Each operation by its list form and by the run form the fused solves call, on a
  // ListRuns made once.
  const ListRuns runs(l);
  ASSERT_EQ(runs.size(), l.n);
  for (const int step : {1, w}) {
    matrix out, byRuns, want(l.n, 1);
    step == 1 ? listdiffx(x, l, out, 0.5f) : listdiffy(x, l, out, 0.5f);
    listruns::Diff(x, runs, step, byRuns, 0.5f);
    for (int k = 0; k < l.n; ++k) want.x[k] = 0.5f * (x.x[l.x[k] + step] - x.x[l.x[k]]);
    EXPECT_EQ(differs(out, want), -1) << step;
    EXPECT_EQ(differs(byRuns, want), -1) << step;
    matrix adj(y), adjByRuns(y), wantAdj(y);
    step == 1 ? listdiffxadj(adj, l, g, 0.5f) : listdiffyadj(adj, l, g, 0.5f);
    listruns::DiffAdjoint(adjByRuns, runs, step, g, 0.5f);
    for (int k = 0; k < l.n; ++k) {
      const float v = 0.5f * g.x[k];
      wantAdj.x[l.x[k] + step] += v;
      wantAdj.x[l.x[k]] -= v;
    }
    EXPECT_EQ(differs(adj, wantAdj), -1) << step;
    EXPECT_EQ(differs(adjByRuns, wantAdj), -1) << step;
  }
  matrix gathered, gatheredByRuns, want(l.n, 1);
  listgather(x, 1.5f, l, gathered);
  listruns::Gather(x, 1.5f, runs, gatheredByRuns);
  for (int k = 0; k < l.n; ++k) want.x[k] = 1.5f * x.x[l.x[k]];
  EXPECT_EQ(differs(gathered, want), -1);
  EXPECT_EQ(differs(gatheredByRuns, want), -1);
  matrix ops[5] = {x, x, x, x, x}, byRuns[5] = {x, x, x, x, x}, wants[5] = {x, x, x, x, x};
  listscatteradd(ops[0], 0.3f, l, g);
  listzero(ops[1], l);
  listcopy(ops[2], l, y);
  listaxpy(ops[3], l, 0.7f, y);
  listxpay(ops[4], l, 0.7f, y);
  listruns::ScatterAdd(byRuns[0], 0.3f, runs, g);
  listruns::Zero(byRuns[1], runs);
  listruns::Copy(byRuns[2], runs, y);
  listruns::Axpy(byRuns[3], runs, 0.7f, y);
  listruns::Xpay(byRuns[4], runs, 0.7f, y);
  for (int k = 0; k < l.n; ++k) {
    const int i = l.x[k];
    wants[0].x[i] += 0.3f * g.x[k];
    wants[1].x[i] = 0.0f;
    wants[2].x[i] = y.x[i];
    wants[3].x[i] += 0.7f * y.x[i];
    wants[4].x[i] = 0.7f * wants[4].x[i] + y.x[i];
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(differs(ops[i], wants[i]), -1) << i;
    EXPECT_EQ(differs(byRuns[i], wants[i]), -1) << i;
  }
}
