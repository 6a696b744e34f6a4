// The Poisson solve over listed pixels (the clone's): against the dense least squares, and
// its fused passes against the plain loop over the list operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "numeric/core/bitmask.h"
#include "numeric/core/cvector.h"
#include "numeric/core/listops.h"
#include "numeric/core/matrix.h"
#include "numeric/solvers/cgsolve.h"

// The solve against a direct one: the normal equations of E(x) over the unknowns, formed
// densely and solved by Gaussian elimination in double.
TEST(ListedPoisson, ReachesTheLeastSquaresMinimiser) {
  const int w = 9, h = 8;
  bitmask region(w, h);
  for (int y = 2; y <= 5; ++y)
    for (int x = 3; x <= 8; ++x) region.set(x, y, (x + y) % 7 != 0);  // touches the right edge
  matrix start(w, h);
  for (int k = 0; k < w * h; ++k) start.x[k] = 40.0f + 30.0f * std::sin(0.37f * k);
  cvector<int> outer, ih, iv, bh, bv;
  region.ringlist(outer, false).pairlists(ih, iv, bh, bv);
  matrix e, gih, giv, gbh, gbv;
  listgather(start, 1.0f, outer, e);
  const auto targets = [](const cvector<int>& l, matrix& g, float phase) {
    g.dim(l.n, 1);
    for (int k = 0; k < l.n; ++k) g.x[k] = 5.0f * std::cos(phase + 0.9f * k);
  };
  targets(ih, gih, 0.1f);
  targets(iv, giv, 0.7f);
  targets(bh, gbh, 1.3f);
  targets(bv, gbv, 2.1f);
  const float a = 2.0f, wb = 3.0f;

  // Rows of A (over all pixels) and b, then the normal equations restricted to V.
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  const auto pairRows = [&](const cvector<int>& l, const matrix& g, int step, double weight) {
    for (int k = 0; k < l.n; ++k) {
      std::vector<double> r(size_t(w * h), 0.0);
      r[size_t(l.x[k] + step)] = weight;
      r[size_t(l.x[k])] = -weight;
      rows.push_back(r);
      rhs.push_back(weight * g.x[k]);
    }
  };
  for (int k = 0; k < outer.n; ++k) {
    std::vector<double> r(size_t(w * h), 0.0);
    r[size_t(outer.x[k])] = a;
    rows.push_back(r);
    rhs.push_back(a * e.x[k]);
  }
  pairRows(ih, gih, 1, 1.0);
  pairRows(iv, giv, w, 1.0);
  pairRows(bh, gbh, 1, wb);
  pairRows(bv, gbv, w, wb);
  bitmask vm(w, h);
  vm.setlist(outer).setlist(ih).setlist(iv).setlist(bh).setlist(bv);
  cvector<int> v;
  vm.indices(v);
  const int m = v.n;
  // Fixed pixels move to the right-hand side.
  std::vector<double> fixedPart(rhs.size(), 0.0);
  for (size_t i = 0; i < rows.size(); ++i) {
    for (int k = 0; k < w * h; ++k) {
      if (!vm.getbit(k)) fixedPart[i] += rows[i][size_t(k)] * start.x[k];
    }
  }
  std::vector<std::vector<double>> n(size_t(m), std::vector<double>(size_t(m) + 1, 0.0));
  for (size_t i = 0; i < rows.size(); ++i) {
    for (int p = 0; p < m; ++p) {
      const double ap = rows[i][size_t(v.x[p])];
      if (ap == 0.0) continue;
      for (int q = 0; q < m; ++q) n[size_t(p)][size_t(q)] += ap * rows[i][size_t(v.x[q])];
      n[size_t(p)][size_t(m)] += ap * (rhs[i] - fixedPart[i]);
    }
  }
  for (int c = 0; c < m; ++c) {
    int pivot = c;
    for (int r = c + 1; r < m; ++r)
      if (std::fabs(n[size_t(r)][size_t(c)]) > std::fabs(n[size_t(pivot)][size_t(c)])) pivot = r;
    std::swap(n[size_t(c)], n[size_t(pivot)]);
    for (int r = 0; r < m; ++r) {
      if (r == c) continue;
      const double f = n[size_t(r)][size_t(c)] / n[size_t(c)][size_t(c)];
      for (int q = c; q <= m; ++q) n[size_t(r)][size_t(q)] -= f * n[size_t(c)][size_t(q)];
    }
  }

  matrix x = start;
  poissoncg(x, 400, a, outer, e, ih, gih, iv, giv, wb, bh, gbh, bv, gbv);
  for (int p = 0; p < m; ++p) {
    EXPECT_NEAR(x.x[v.x[p]], n[size_t(p)][size_t(m)] / n[size_t(p)][size_t(p)], 0.01) << v.x[p];
  }
  // Region pixels of the last column are no base pixels: they keep their start values.
  for (int y = 0; y < h; ++y) {
    const int k = y * w + w - 1;
    if (!vm.getbit(k)) {
      EXPECT_EQ(x.x[k], start.x[k]) << k;
    }
  }
  // No iterations, no change.
  matrix still = start;
  poissoncg(still, 0, a, outer, e, ih, gih, iv, giv, wb, bh, gbh, bv, gbv);
  for (int k = 0; k < w * h; ++k) ASSERT_EQ(still.x[k], start.x[k]);
}

namespace {
// The listed solve's inputs for a region of a plane: the rings, pairs and their targets.
struct CloneProblem {
  cvector<int> outer, ih, iv, bh, bv;
  matrix e, gih, giv, gbh, gbv;
  CloneProblem(const bitmask& region, const matrix& start) {
    region.ringlist(outer, false).pairlists(ih, iv, bh, bv);
    listgather(start, 1.0f, outer, e);
    const auto targets = [](const cvector<int>& l, matrix& g, float phase) {
      g.dim(l.n, 1);
      for (int k = 0; k < l.n; ++k) g.x[k] = 5.0f * std::cos(phase + 0.9f * float(k % 1000));
    };
    targets(ih, gih, 0.1f);
    targets(iv, giv, 0.7f);
    targets(bh, gbh, 1.3f);
    targets(bv, gbv, 2.1f);
  }
  void Solve(matrix& x, int iterations, float a, float w) const {
    poissoncg(x, iterations, a, outer, e, ih, gih, iv, giv, w, bh, gbh, bv, gbv);
  }
};

// The same least squares by the textbook loop over the list operations: every vector
// formed whole, then updated.
void PlainCloneLoop(matrix& x, const CloneProblem& c, int iterations, float a, float w) {
  bitmask marks(x.nx, x.ny);
  marks.setlist(c.outer).setlist(c.ih).setlist(c.iv).setlist(c.bh).setlist(c.bv);
  cvector<int> unknowns, touched;
  marks.indices(unknowns);
  for (const cvector<int>* l : {&c.ih, &c.bh})
    for (int k = 0; k < l->n; ++k) marks.setbit(l->x[k] + 1, true);
  for (const cvector<int>* l : {&c.iv, &c.bv})
    for (int k = 0; k < l->n; ++k) marks.setbit(l->x[k] + x.nx, true);
  marks.indices(touched);
  matrix b[5];
  b[0].assign(c.e).mulscalar(a);
  b[1] = c.gih;
  b[2] = c.giv;
  b[3].assign(c.gbh).mulscalar(w);
  b[4].assign(c.gbv).mulscalar(w);
  const auto forward = [&](const matrix& u, matrix* q) {
    listdiffy(listdiffx(listgather(u, a, c.outer, q[0]), c.ih, q[1], 1.0f), c.iv, q[2], 1.0f);
    listdiffy(listdiffx(u, c.bh, q[3], w), c.bv, q[4], w);
  };
  matrix t(x.nx, x.ny);
  const auto adjoint = [&](const matrix* r) {
    listdiffxadj(listscatteradd(listzero(t, touched), a, c.outer, r[0]), c.ih, r[1], 1.0f);
    listdiffyadj(listdiffxadj(listdiffyadj(t, c.iv, r[2], 1.0f), c.bh, r[3], w), c.bv, r[4], w);
    return listsumsq(t, unknowns);
  };
  matrix r[5], q[5];
  forward(x, r);
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < r[i].n; ++k) r[i].x[k] = b[i].x[k] - r[i].x[k];
  double gamma = adjoint(r);
  matrix p(x.nx, x.ny);
  listcopy(p.zero(), unknowns, t);
  for (int it = 0; it < iterations; ++it) {
    forward(p, q);
    double denom = 0.0;
    for (const matrix& m : q) denom += m.sumsq();
    if (!(denom > 0.0)) break;
    const float alpha = float(gamma / denom);
    listaxpy(x, unknowns, alpha, p);
    for (int i = 0; i < 5; ++i) r[i].axpy(-alpha, q[i]);
    const double next = adjoint(r);
    if (gamma == 0.0) break;
    listxpay(p, unknowns, float(next / gamma), t);
    gamma = next;
  }
}
}  // namespace

// The solve runs its iterations as two fused passes over row bands; it must follow the plain
// loop but for the order of its sums and of a few pixels' transposed terms. Regions: ragged
// with holes and on the borders; a square over several bands; a wide strip of many bands;
// a single pixel.
TEST(ListedPoisson, FusedCloneSolveFollowsThePlainLoop) {
  struct Case {
    int w, h, iterations;
    bool (*inside)(int x, int y);
  };
  const Case cases[] = {
      {61, 47, 400,
       [](int x, int y) {
         return (x * 7 + y * 3) % 11 != 0 && (x - 30) * (x - 30) + (y - 20) * (y - 20) < 500;
       }},
      {61, 47, 200, [](int x, int y) { return x < 9 || y > 40 || (x + y) % 5 == 0; }},
      {300, 290, 60, [](int x, int y) { return x >= 22 && x < 278 && y >= 17 && y < 273; }},
      {2003, 37, 30,
       [](int x, int y) { return x > 2 && y > 1 && y < 34 && (x % 97 != 5 || y > 20); }},
      {9, 8, 5, [](int x, int y) { return x == 4 && y == 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    bitmask region(c.w, c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) region.set(x, y, c.inside(x, y));
    matrix start(c.w, c.h);
    for (int k = 0; k < start.n; ++k)
      start.x[k] = 40.0f + 30.0f * std::sin(0.37f * float(k % 5000));
    start.x[0] = -0.0f;  // a fixed pixel keeps even its sign
    const CloneProblem problem(region, start);
    matrix fused(start), plain(start);
    problem.Solve(fused, c.iterations, 2.0f, 3.0f);
    PlainCloneLoop(plain, problem, c.iterations, 2.0f, 3.0f);
    float lo, hi;
    plain.minmax(lo, hi);
    double worst = 0.0;
    int moved = 0;
    for (int k = 0; k < plain.n; ++k) {
      worst = std::max(worst, std::fabs(double(fused.x[k]) - plain.x[k]));
      if (plain.x[k] == start.x[k] && std::signbit(plain.x[k]) == std::signbit(start.x[k])) {
        ASSERT_EQ(std::memcmp(fused.x + k, start.x + k, sizeof(float)), 0) << k;
      } else {
        ++moved;
      }
    }
    EXPECT_LE(worst, 1e-4 * (hi - lo));
    EXPECT_GT(moved, 0);
  }
}

// Planes solved together share their passes; each ends with the bytes of its own solve,
// also a plane whose targets it already meets (its loop ends at the first step) beside
// planes that go on.
