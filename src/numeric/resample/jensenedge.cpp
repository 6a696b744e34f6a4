// The Jensen edge model: moment kernels, the line offset, the blend across the line, the
// robust side value and the edge candidates.
#include "numeric/resample/jensenedge.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "numeric/core/bitmask.h"
#include "numeric/core/matrix.h"
#include "numeric/core/sort.h"
#include "numeric/filters/orderstats.h"

float MeanDistanceFromCentre(int n) {
  if (n < 2) return 0.0f;
  const double c = (n - 1) / 2.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) sum += std::hypot(i - c, j - c);
  }
  const double cells = double(n) * n - (n % 2 ? 1 : 0);
  return float(sum / cells);
}

// With theta = atan2(m2, m1), as Fit takes it, the denominator equals sqrt(m1^2 + m2^2), which is
// positive whenever Fit gets this far.
float EdgeLineOffset(float rho, float theta, float m1, float m2, float m3, float m4) {
  return rho * (std::cos(2 * theta) * m3 + std::sin(2 * theta) * m4) /
         (std::cos(theta) * m1 + std::sin(theta) * m2);
}

void BlendJensenEdge(float* cell0, float* cell1, float* cell2, float x, float y, float r, float s,
                     float c, const float plus[3], const float minus[3], float k, float weight) {
  float* const cells[3] = {cell0, cell1, cell2};
  // f >= 0 is SideOfLine's -1 side, so there the minus values get the share of the point's own
  // side.
  const float f = y * s + x * c + r;
  float wPlus, wMinus;
  if (k != 0) {
    // For k > 0, near lies between weight/2 (on the line) and weight (far from it). With k = 1 and
    // |f| = 2, near = weight / (1 + e^-2), about 0.88 weight, and the other side gets about 0.12
    // weight.
    const float near = float(weight / (1.0 + std::exp(-double(k) * std::fabs(f))));
    const float far = weight - near;
    wPlus = f >= 0 ? far : near;
    wMinus = f >= 0 ? near : far;
  } else if (f == 0) {
    wPlus = wMinus = weight / 2;
  } else {
    // k = 0 is a hard step: the point's own side takes the whole weight, with the same sign rule
    // as SideOfLine.
    wPlus = f > 0 ? 0.0f : weight;
    wMinus = f > 0 ? weight : 0.0f;
  }
  // Adds rather than stores, so overlapping windows accumulate into the same cells.
  for (int i = 0; i < 3; ++i) *cells[i] += wPlus * plus[i] + wMinus * minus[i];
}

void EdgeMoments(const float* window, int n, const matrix kernels[4], float moments[4]) {
  const int cells = n * n;
  double mean = 0;
  // Taking the mean off every cell makes a flat window give exactly zero moments, which Fit uses
  // to reject it.
  for (int v = 0; v < cells; ++v) mean += window[v];
  mean /= cells;
  for (int q = 0; q < 4; ++q) {
    const float* k = kernels[q].x;
    double sum = 0;
    for (int v = 0; v < cells; ++v) sum += (window[v] - mean) * k[v];
    moments[q] = float(sum);
  }
}

matrix& momentkernel(matrix& m, int size, int type) {
  m.dim(size, size);
  const float c = float(size - 1) / 2;
  constexpr double kRootPi = 1.7724539;
  double sumsq = 0.0;
  for (int row = 0; row < size; ++row) {
    for (int col = 0; col < size; ++col) {
      // Offsets run from the cell to the centre, so a cell left of the centre has positive dx.
      const float dy = c - float(row), dx = c - float(col);
      // cos t, sin t, cos 2t and sin 2t from the offsets themselves, so that mirrored cells
      // hold exactly opposite (or equal) values.
      const double dd = double(dx) * dx + double(dy) * dy, dist = std::sqrt(dd);
      double v;
      // Only odd sizes have a centre cell; it gets 0 because the direction is undefined there.
      if (dd == 0) {
        v = 0.0;
      } else if (type >= 1 && type <= 4) {
        const double f = type == 1   ? dx / dist
                         : type == 2 ? dy / dist
                         : type == 3 ? (double(dx) * dx - double(dy) * dy) / dd
                                     : 2.0 * dx * dy / dd;
        v = f / kRootPi;
      } else {
        // Any type outside 1-4 gives the same constant in every non-centre cell.
        v = 1.0 / std::sqrt(2 * 3.14159265358979323846);
      }
      m.z[row][col] = float(v);
      // The square is taken of the stored float, so the scaling matches the values actually kept.
      sumsq += double(m.z[row][col]) * m.z[row][col];
    }
  }
  // Dividing by the sum of squares, not its root, makes the moment of the unscaled pattern with
  // the final kernel exactly 1.
  if (sumsq > 0) m.mulscalar(float(1.0 / sumsq));
  return m;
}

float shortesthalf(matrix& m, int count) {
  // The count is clamped to the element count, and the sort reorders those elements in place, so
  // their cell order is lost.
  if (count > m.n) count = m.n;
  if (count <= 0) return 0.0f;
  SortFloats(m.x, count);
  return ShortestHalfSorted(m.x, count);
}

bitmask& edgedetect(bitmask& mask, const matrix& plane, float threshold, bool restrict) {
  // Restriction applies only when the old mask already matches the plane's size; otherwise the
  // whole interior is tested.
  const bool restricted = restrict && mask.covers(plane.nx, plane.ny);
  if (restricted && threshold <= 0) return mask;
  bitmask kept;
  // The old bits are copied before the mask is resized and cleared, because those are the pixels
  // to retest.
  if (restricted) kept = mask;
  mask.dim(plane.nx, plane.ny);
  if (mask.words) std::memset(mask.bits, 0, sizeof(uint32_t) * size_t(mask.words));
  // With threshold 0.1, bound is 0.16, so a pixel whose nine-cell sum is 9 needs gx^2 + gy^2 >=
  // 12.96.
  const double bound = 16.0 * double(threshold) * threshold;
  // Loops start at 1 and stop one short of the end, so border pixels are never set.
  for (int y = 1; y + 1 < plane.ny; ++y) {
    const float* below = plane.z[y - 1];
    const float* here = plane.z[y];
    const float* above = plane.z[y + 1];
    for (int x = 1; x + 1 < plane.nx; ++x) {
      if (restricted && !kept.get(x, y)) continue;
      const double right = double(below[x + 1]) + here[x + 1] + above[x + 1];
      const double left = double(below[x - 1]) + here[x - 1] + above[x - 1];
      const double top = double(above[x - 1]) + above[x] + above[x + 1];
      const double bottom = double(below[x - 1]) + below[x] + below[x + 1];
      const double sum = right + left + here[x] + above[x] + below[x];
      const double gx = right - left, gy = bottom - top;
      if (gx * gx + gy * gy >= bound * sum * sum) mask.set(x, y, true);
    }
  }
  return mask;
}

struct EdgeWindowFit::Work {
  const matrix& dominant;
  const matrix* colours[3];
  int n;
  float accept;
  bool robust, rejectEmpty;
  float rho, centre;
  matrix kernels[4];
  std::vector<float> window;
  std::vector<uint8_t> sides;
  matrix lists[2];
};

EdgeWindowFit::EdgeWindowFit(const matrix& dominant, const matrix* const colours[3], int n,
                             float accept, bool robust, bool rejectEmptySide)
    : work_(new Work{dominant,
                     {colours[0], colours[1], colours[2]},
                     n,
                     accept,
                     robust,
                     rejectEmptySide,
                     MeanDistanceFromCentre(n),
                     float(n - 1) / 2,
                     {},
                     {},
                     {},
                     {}}) {
  // Kernel types 1 to 4 produce moments[0] to moments[3], that is m1 to m4.
  for (int q = 0; q < 4; ++q) momentkernel(work_->kernels[q], n, q + 1);
  const size_t cells = size_t(n) * n;
  work_->window.resize(cells);
  work_->sides.resize(cells);
  if (robust) {
    // Each list holds n*n values because one side may take every cell; without robust the lists
    // are never used.
    for (auto& list : work_->lists) list = matrix(n * n, 1);
  }
}

EdgeWindowFit::~EdgeWindowFit() = default;

bool EdgeWindowFit::Fit(int top, int left, EdgeModel& m) {
  Work& w = *work_;
  const int n = w.n, cells = n * n;
  // Rows top to top+n-1 and columns left to left+n-1 of every plane are read without bounds
  // checks.
  for (int rr = 0; rr < n; ++rr) {
    const float* row = w.dominant.z[top + rr] + left;
    std::copy(row, row + n, w.window.data() + size_t(rr) * n);
  }
  float moments[4];
  EdgeMoments(w.window.data(), n, w.kernels, moments);
  const float m1 = moments[0], m2 = moments[1];
  // A flat window has both first moments zero and no defined angle.
  if (m1 == 0 && m2 == 0) return false;
  const float theta = std::atan2(m2, m1);
  m.r = EdgeLineOffset(w.rho, theta, m1, m2, moments[2], moments[3]);
  m.s = std::sin(theta);
  m.c = std::cos(theta);

  double total = 0, sum[2] = {0, 0};
  int count[2] = {0, 0};
  for (int rr = 0; rr < n; ++rr) {
    for (int cc = 0; cc < n; ++cc) {
      const int v = rr * n + cc;
      // Coordinates are relative to the window centre, so for n = 4 they run -1.5, -0.5, 0.5, 1.5.
      // SideOfLine's +1 becomes side 1 (plus) and its -1 becomes side 0 (minus).
      const int side =
          SideOfLine(float(cc) - w.centre, float(rr) - w.centre, m.r, m.s, m.c) > 0 ? 1 : 0;
      w.sides[v] = uint8_t(side);
      total += w.window[v];
      sum[side] += w.window[v];
      ++count[side];
    }
  }
  // A side without cells has no robust value, and its mean of 0 would paint black.
  if ((w.robust || w.rejectEmpty) && (count[0] == 0 || count[1] == 0)) return false;
  const double mean = total / cells;
  // An empty side keeps mean 0 only when neither robust nor rejectEmpty is set.
  const double sideMean[2] = {count[0] ? sum[0] / count[0] : 0.0,
                              count[1] ? sum[1] / count[1] : 0.0};
  double spread = 0, residual = 0;
  for (int v = 0; v < cells; ++v) {
    spread += (w.window[v] - mean) * (w.window[v] - mean);
    const double e = w.window[v] - sideMean[w.sides[v]];
    residual += e * e;
  }
  // The window is accepted when the residual is at most accept^2 times the spread: with accept 0.5
  // and spread 100, the residual may be at most 25.
  if (spread * w.accept * w.accept < residual) return false;

  // Side 0 is -1 (minus), side 1 is +1 (plus).
  for (int q = 0; q < 3; ++q) {
    const matrix* p = w.colours[q];
    if (!p) {
      m.plus[q] = m.minus[q] = 0;
      continue;
    }
    if (w.robust) {
      int filled[2] = {0, 0};
      for (int rr = 0; rr < n; ++rr) {
        const float* row = p->z[top + rr] + left;
        for (int cc = 0; cc < n; ++cc) {
          const int side = w.sides[rr * n + cc];
          // Each colour plane is split by the dominant plane's sides, so filled[side] ends equal
          // to count[side].
          w.lists[side].x[filled[side]++] = row[cc];
        }
      }
      m.minus[q] = shortesthalf(w.lists[0], filled[0]);
      m.plus[q] = shortesthalf(w.lists[1], filled[1]);
    } else {
      double s[2] = {0, 0};
      for (int rr = 0; rr < n; ++rr) {
        const float* row = p->z[top + rr] + left;
        for (int cc = 0; cc < n; ++cc) s[w.sides[rr * n + cc]] += row[cc];
      }
      // count comes from the dominant split, which holds for every colour because the sides are
      // shared.
      m.minus[q] = count[0] ? float(s[0] / count[0]) : 0.0f;
      m.plus[q] = count[1] ? float(s[1] / count[1]) : 0.0f;
    }
  }
  return true;
}
