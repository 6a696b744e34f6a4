/*
 * Tests the scan paths that walk a plane element by element, and the gathers and scatters built on
 * them. Walk records the (column, row) positions that ForEachScanPosition visits for a shape and
 * order, and every other check compares against that list. gatherscan flattens a plane into one
 * row in path order, scatterscan writes such a row back, and addscan adds it back; cvector's
 * versions do the same for three planes at once, using three-float records. Other tests check
 * where each line of a path starts, that results are identical at any thread count, how an unknown
 * order and a surplus of records are handled, and that large record vectors start at their
 * defaults.
 */
#include "numeric/core/scan.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "numeric/core/cvector.h"
#include "numeric/core/matrix.h"
#include "platform/parallel.h"
#include "support/platform_test.h"

using ScanTest = PlatformTest;

namespace {
using Path = std::vector<std::pair<int, int>>;  // (column, row)

// Keeps positions in the order the callback receives them; an order with no path gives an empty
// list.
Path Walk(int nx, int ny, ScanOrder type) {
  Path p;
  ForEachScanPosition(nx, ny, type, [&](int c, int r) { p.push_back({c, r}); });
  return p;
}

// A plane whose element at (c, r) encodes its position.
matrix Positions(int nx, int ny) {
  matrix m(nx, ny);
  for (int r = 0; r < ny; ++r) {
    // 100 * r + c keeps values distinct while the width stays below 100. For example, (column 2,
    // row 1) holds 102.
    for (int c = 0; c < nx; ++c) m.z[r][c] = float(100 * r + c);
  }
  return m;
}

// A record of three floats for cvector's three-plane gathers and scatters. Its members default to
// zero, which the last test relies on.
struct Triple {
  float x = 0, y = 0, z = 0;
};

// The shapes cover a single element, single rows and columns, squares, and odd and even sides on
// both axes.
const std::pair<int, int> kShapes[] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {4, 3},
                                       {3, 4}, {5, 5}, {6, 4}, {2, 7}};
}  // namespace

TEST_F(ScanTest, PathsOfAFourByThreePlane) {
  // Order 0 runs along rows and reverses direction on each row, so row 1 goes from column 3 back
  // to column 0.
  EXPECT_EQ(Walk(4, 3, 0), (Path{{0, 0},
                                 {1, 0},
                                 {2, 0},
                                 {3, 0},
                                 {3, 1},
                                 {2, 1},
                                 {1, 1},
                                 {0, 1},
                                 {0, 2},
                                 {1, 2},
                                 {2, 2},
                                 {3, 2}}));
  // Order 1 does the same along columns: down column 0, up column 1, and so on.
  EXPECT_EQ(Walk(4, 3, 1), (Path{{0, 0},
                                 {0, 1},
                                 {0, 2},
                                 {1, 2},
                                 {1, 1},
                                 {1, 0},
                                 {2, 0},
                                 {2, 1},
                                 {2, 2},
                                 {3, 2},
                                 {3, 1},
                                 {3, 0}}));
  // Order 2 runs over the diagonals on which c + (ny - 1 - r) is constant, starting at the
  // bottom-left corner and reversing direction on each diagonal.
  EXPECT_EQ(Walk(4, 3, 2), (Path{{0, 2},
                                 {0, 1},
                                 {1, 2},
                                 {2, 2},
                                 {1, 1},
                                 {0, 0},
                                 {1, 0},
                                 {2, 1},
                                 {3, 2},
                                 {3, 1},
                                 {2, 0},
                                 {3, 0}}));
  // Order 3 runs over the diagonals of constant c + r from the top-left corner, also reversing
  // direction each time.
  EXPECT_EQ(Walk(4, 3, 3), (Path{{0, 0},
                                 {0, 1},
                                 {1, 0},
                                 {2, 0},
                                 {1, 1},
                                 {0, 2},
                                 {1, 2},
                                 {2, 1},
                                 {3, 0},
                                 {3, 1},
                                 {2, 2},
                                 {3, 2}}));
  // Order 4 has no path, so nothing is visited.
  EXPECT_TRUE(Walk(4, 3, 4).empty());
}

// Every path visits each element once and moves only to a neighbouring pixel (no jumps),
// for odd and even sizes and single lines.
TEST_F(ScanTest, EveryPathVisitsEachElementOnceWithoutJumps) {
  for (auto [nx, ny] : kShapes) {
    for (ScanOrder type = 0; type < 4; ++type) {
      const Path p = Walk(nx, ny, type);
      ASSERT_EQ(int(p.size()), nx * ny) << nx << "x" << ny << " type " << type;
      // Counts visits per element, indexed in row-major order, so a repeat shows as 2 and a miss
      // as 0.
      std::vector<int> seen(size_t(nx * ny), 0);
      for (auto [c, r] : p) {
        ASSERT_TRUE(c >= 0 && c < nx && r >= 0 && r < ny);
        ++seen[size_t(r * nx + c)];
      }
      for (int s : seen) EXPECT_EQ(s, 1) << nx << "x" << ny << " type " << type;
      // A step of at most 1 in each coordinate allows diagonal moves, which the diagonal orders
      // make along each diagonal.
      for (size_t k = 1; k < p.size(); ++k) {
        EXPECT_LE(std::abs(p[k].first - p[k - 1].first), 1) << nx << "x" << ny << " " << type;
        EXPECT_LE(std::abs(p[k].second - p[k - 1].second), 1) << nx << "x" << ny << " " << type;
      }
    }
  }
}

TEST_F(ScanTest, GatherScatterAndAddRoundTrip) {
  for (auto [nx, ny] : kShapes) {
    for (ScanOrder type = 0; type < 4; ++type) {
      const matrix plane = Positions(nx, ny);
      matrix seq;
      // seq becomes a single row of nx * ny elements in path order.
      gatherscan(seq, plane, type);
      ASSERT_EQ(seq.nx, nx * ny);
      ASSERT_EQ(seq.ny, 1);
      const Path p = Walk(nx, ny, type);
      for (size_t k = 0; k < p.size(); ++k) {
        EXPECT_EQ(seq.x[k], plane.z[p[k].second][p[k].first]);
      }
      matrix back(nx, ny);
      back.zero();
      // Scattering into a zeroed plane restores the original exactly, and adding the same sequence
      // then doubles each element.
      scatterscan(seq, back, type);
      EXPECT_EQ(std::vector<float>(back.x, back.x + back.n),
                std::vector<float>(plane.x, plane.x + plane.n));
      addscan(seq, back, type);
      for (int k = 0; k < plane.n; ++k) EXPECT_EQ(back.x[k], 2 * plane.x[k]);

      cvector<Triple> triples;
      matrix p1(plane), p2(plane);
      p1.mulscalar(2);
      p2.mulscalar(3);
      // Record k takes x, y and z from plane, p1 and p2 at the k-th path position; p1 is twice
      // plane, so y is twice x.
      triples.gatherscan(plane, p1, p2, type);
      ASSERT_EQ(triples.n, nx * ny);
      EXPECT_EQ(triples[0].y, 2 * triples[0].x);
      matrix q0(nx, ny), q1(nx, ny), q2(nx, ny);
      q0.zero();
      q1.zero();
      q2.zero();
      triples.scatterscan(q0, q1, q2, type);
      // After the scatter and the add, each output plane holds twice its input; the first and
      // third planes are checked.
      triples.addscan(q0, q1, q2, type);
      for (int k = 0; k < plane.n; ++k) {
        ASSERT_EQ(q0.x[k], 2 * plane.x[k]);
        ASSERT_EQ(q2.x[k], 2 * p2.x[k]);
      }
    }
  }
}

// Lines (rows, columns, diagonals) start along the path where the walk reaches them; the
// gathers and scatters that run blocks of lines side by side give the walk's order at any
// thread count, on a plane large enough to make several blocks.
TEST_F(ScanTest, LinesStartWhereTheWalkReachesThemAndBlocksKeepTheOrder) {
  for (auto [nx, ny] : kShapes) {
    for (ScanOrder type = 0; type < 4; ++type) {
      const Path p = Walk(nx, ny, type);
      int64_t line = 0;
      for (size_t k = 0; k < p.size(); ++k) {
        const auto [c, r] = p[k];
        // Path 2 reads row r as row ny - 1 - r.
        const int64_t of = type == kScanRows      ? r
                           : type == kScanColumns ? c
                                                  : int64_t(c) + (type == 2 ? ny - 1 - r : r);
        if (of != line) continue;
        EXPECT_EQ(ScanLineStart(nx, ny, type, line), int64_t(k)) << nx << "x" << ny << " " << type;
        ++line;
      }
      // Every line has been met, so the count equals ScanLines. A 4 by 3 plane has 4 + 3 - 1 = 6
      // diagonals.
      EXPECT_EQ(line, ScanLines(nx, ny, type));
    }
  }
  // Each element holds its own index, which keeps the values distinct across the 366100 elements.
  const int nx = 700, ny = 523;
  matrix plane(nx, ny);
  for (int k = 0; k < plane.n; ++k) plane.x[k] = float(k);
  for (ScanOrder type = 0; type < 4; ++type) {
    const Path p = Walk(nx, ny, type);
    for (int threads : {1, 3, 8}) {
      // The gather, add and scatters must give identical results at 1, 3 and 8 threads.
      SetParallelThreads(threads);
      matrix seq, back(nx, ny);
      gatherscan(seq, plane, type);
      for (size_t k = 0; k < p.size(); ++k) {
        ASSERT_EQ(seq.x[k], plane.z[p[k].second][p[k].first]) << type << " " << threads << " " << k;
      }
      back.zero();
      addscan(seq, back, type);
      ASSERT_EQ(std::vector<float>(back.x, back.x + back.n),
                std::vector<float>(plane.x, plane.x + plane.n));
      cvector<Triple> triples;
      triples.gatherscan(plane, plane, back, type);
      matrix q(nx, ny);
      q.zero();
      // Only the first plane is checked here: its values came from plane through x, so q must
      // equal plane.
      triples.scatterscan(q, back, back, type);
      ASSERT_EQ(std::vector<float>(q.x, q.x + q.n), std::vector<float>(plane.x, plane.x + plane.n));
    }
  }
  SetParallelThreads(0);
}

TEST_F(ScanTest, UnknownTypeChangesNothing) {
  matrix plane = Positions(3, 2);
  matrix seq(4, 1);
  seq.fill(9);
  // An order with no path leaves seq at its 4 elements of 9. The scatter and the add likewise
  // leave plane at its position values.
  gatherscan(seq, plane, 4);
  EXPECT_EQ(seq.nx, 4);
  EXPECT_EQ(seq.x[0], 9.0f);
  scatterscan(seq, plane, 4);
  addscan(seq, plane, 7);
  EXPECT_EQ(plane.x[0], 0.0f);
  EXPECT_EQ(plane.x[5], 102.0f);
}

TEST_F(ScanTest, TooManyTriplesAlongRowsAreReportedOnce) {
  matrix p0(3, 2), p1(3, 2), p2(3, 2);
  cvector<Triple> t(8);
  for (int k = 0; k < 8; ++k) t[k] = {float(k), 0, 0};
  ui.ExpectMessage("0, 2");  // the serpentine would go on at column 0 of row 2
  // The row path of a 3 by 2 plane ends at (0, 1), so the first six records are written and record
  // 5 lands there. The two surplus records produce one message naming where the next one would go.
  t.scatterscan(p0, p1, p2, kScanRows);
  EXPECT_EQ(p0.z[1][0], 5.0f);  // the last position inside the planes
  // Other paths simply stop at the end of the planes.
  t.scatterscan(p0, p1, p2, kScanColumns);
  // The column path ends at (2, 1), which likewise gets record 5.
  EXPECT_EQ(p0.z[1][2], 5.0f);
}

TEST_F(ScanTest, LargeTripleVectorsStartAtTheirDefaultsInAReusedBlock) {
  // A picture's worth of triples takes a large block, which a vector freed before it may
  // leave behind full of its values: every record still starts at its defaults.
  const int count = 3'000'000;
  // A 3,000,000-record vector is filled with 7, 8, 9 and freed just before a vector of equal size
  // is made. Stale values in a reused block would therefore count as non-defaults; this is checked
  // with 1 and 8 threads.
  for (const int threads : {1, 8}) {
    SetParallelThreads(threads);
    {
      cvector<Triple> before(count);
      for (int i = 0; i < count; ++i) before[i] = {7.0f, 8.0f, 9.0f};
    }
    cvector<Triple> fresh(count);
    int defaults = 0;
    for (int i = 0; i < count; ++i)
      defaults += fresh[i].x == 0 && fresh[i].y == 0 && fresh[i].z == 0 ? 1 : 0;
    EXPECT_EQ(defaults, count) << threads << " threads";
  }
  SetParallelThreads(0);
}
