// Pyramids of planes: 2:1 reductions and expansions, their transposes, gradient levels.
#include "numeric/solvers/pyramid.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "numeric/core/border.h"
#include "numeric/filters/filter.h"
#include "numeric/solvers/pyramidtaps.h"
#include "platform/parallel.h"

namespace {
// Expansion of b samples to the whole pairs of n outputs: output 2k = 3/4 s[k] + 1/4 s[k-1],
// output 2k+1 = 3/4 s[k] + 1/4 s[k+1], indices reflected about the end samples.
TapTable ExpansionTaps(int b, int n) {
  TapTable table;
  if (b <= 0) return table;
  table.resize(size_t(std::max(0, n / 2) * 2));
  for (int k = 0; 2 * k + 1 < n; ++k) {
    for (int side = 0; side < 2; ++side) {
      Taps& t = table[2 * k + side];
      t.count = 2;
      t.index[0] = ReflectWhole(k, b);
      t.weight[0] = 0.75f;
      t.index[1] = ReflectWhole(side == 0 ? k - 1 : k + 1, b);
      t.weight[1] = 0.25f;
    }
  }
  return table;
}

// body(y0, y1) over rows [0, rows) on the parallel helper, in blocks of rows of `width`
// samples each. Every row of these passes writes only rows of its own, so the bytes do not
// depend on the thread count.
void ForRows(int rows, int width, const BlockBody& body) {
  if (rows <= 0) return;
  ParallelBlocks(rows, BlockFor(std::max(width, 1)), body);
}

void Put(float& target, float value, int mode) {
  if (mode == 1) {
    target += value;
  } else if (mode == -1) {
    target -= value;
  } else {
    target = value;
  }
}

// dst[y][k] (stored, added or subtracted by mode) = the taps of output k over row y of src.
void PassH(const TapTable& table, const matrix& src, matrix& dst, int mode) {
  const int rows = std::min(src.ny, dst.ny);
  const int outs = std::min(int(table.size()), dst.nx);
  if (src.n == 0 || dst.n == 0) return;
  ForRows(rows, outs * 3, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      const float* s = src.z[y];
      float* d = dst.z[y];
      for (int k = 0; k < outs; ++k) {
        const Taps& t = table[size_t(k)];
        float v = 0.0f;
        for (int j = 0; j < t.count; ++j) v += t.weight[j] * s[t.index[j]];
        Put(d[k], v, mode);
      }
    }
  });
}

// The same down the columns, for the first `cols` columns; whole rows at a time.
void PassV(const TapTable& table, const matrix& src, matrix& dst, int mode, int cols) {
  cols = std::min({cols, src.nx, dst.nx});
  const int outs = std::min(int(table.size()), dst.ny);
  if (src.n == 0 || dst.n == 0 || cols <= 0) return;
  ForRows(outs, cols * 3, [&](int64_t k0, int64_t k1) {
    std::vector<float> v(size_t(cols), 0.0f);
    for (int64_t k = k0; k < k1; ++k) {
      const Taps& t = table[size_t(k)];
      std::fill(v.begin(), v.end(), 0.0f);
      for (int j = 0; j < t.count; ++j) {
        const float w = t.weight[j];
        const float* s = src.z[t.index[j]];
        for (int i = 0; i < cols; ++i) v[size_t(i)] += w * s[i];
      }
      float* d = dst.z[k];
      for (int i = 0; i < cols; ++i) Put(d[i], v[size_t(i)], mode);
    }
  });
}

// The transposes: every reduced value spread back onto its taps, added into dst.
void PassHT(const TapTable& table, const matrix& reduced, matrix& dst) {
  const int rows = std::min(reduced.ny, dst.ny);
  const int outs = std::min(int(table.size()), reduced.nx);
  if (reduced.n == 0 || dst.n == 0) return;
  ForRows(rows, outs * 3, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      const float* r = reduced.z[y];
      float* d = dst.z[y];
      for (int k = 0; k < outs; ++k) {
        const Taps& t = table[size_t(k)];
        for (int j = 0; j < t.count; ++j) d[t.index[j]] += t.weight[j] * r[k];
      }
    }
  });
}

void PassVT(const TapTable& table, const matrix& reduced, matrix& dst) {
  const int cols = std::min(reduced.nx, dst.nx);
  const int outs = std::min(int(table.size()), reduced.ny);
  if (reduced.n == 0 || dst.n == 0) return;
  // Gathered per row of dst, the taps in the order a scatter over k would add them: each
  // row is then one block's own, and every sum is formed in the same order.
  std::vector<std::vector<std::pair<int, float>>> into(size_t(dst.ny));
  for (int k = 0; k < outs; ++k) {
    const Taps& t = table[size_t(k)];
    for (int j = 0; j < t.count; ++j) into[size_t(t.index[j])].emplace_back(k, t.weight[j]);
  }
  ForRows(dst.ny, cols * 3, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      float* d = dst.z[y];
      for (const auto& [k, w] : into[size_t(y)]) {
        const float* r = reduced.z[k];
        for (int i = 0; i < cols; ++i) d[i] += w * r[i];
      }
    }
  });
}

// out = source reduced along its rows (or down its columns) by a tap table of its length.
matrix& ReduceRows(matrix& out, const matrix& source, TapTable (*taps)(int)) {
  if (&source == &out) return ReduceRows(out, matrix(source), taps);
  const TapTable table = taps(source.nx);
  out.dim(int(table.size()), source.ny);
  PassH(table, source, out, 0);
  return out;
}

matrix& ReduceColumns(matrix& out, const matrix& source, TapTable (*taps)(int)) {
  if (&source == &out) return ReduceColumns(out, matrix(source), taps);
  const TapTable table = taps(source.ny);
  out.dim(source.nx, int(table.size()));
  PassV(table, source, out, 0, source.nx);
  return out;
}

// Planar (a x b) or single-row (a*b x 1) shape of a difference plane.
void ShapeDifference(matrix& g, int a, int b, bool planar) {
  a = std::max(a, 0);
  b = std::max(b, 0);
  if (planar) {
    g.dim(a, b);
  } else {
    g.dim(a * b, 1);
  }
}

// The transpose of the Gaussian pyramid's reductions, folded from the coarsest level into
// level 0 in place.
void FoldPyramidT(matrixarray& levels) {
  for (int i = levels.n - 1; i >= 1; --i) addreducemirrorT(levels[i - 1], levels[i]);
}

void AddDifferencesT(matrix& plane, const matrix& a, const matrix& b, bool diagonal) {
  if (diagonal) {
    diagdiffT(plane, a, b);
  } else {
    forwarddiffT(plane, a, b);
  }
}

double SquareSum(const matrix& a, const matrix& b, int k) {
  return double(a.x[k]) * a.x[k] + double(b.x[k]) * b.x[k];
}
}  // namespace

int PyramidDepth(int a, int limit) {
  int depth = 1;
  // A side of 1 no longer shrinks; without the second test a limit below 2 never ended.
  while (a >= limit && a > 1) {
    a = HalfUp(a);
    ++depth;
  }
  return depth;
}

int PyramidLevelSizes(int w, int h, int limit, std::vector<int>& widths,
                      std::vector<int>& heights) {
  widths.assign(1, w);
  heights.assign(1, h);
  while (w > limit && h > limit && std::max(w, h) > 1) {
    w = HalfUp(w);
    h = HalfUp(h);
    widths.push_back(w);
    heights.push_back(h);
  }
  if (widths.size() > 1) {
    for (int& v : widths) v += v % 2;
    for (int& v : heights) v += v % 2;
  }
  return int(widths.size());
}

matrix& reduceh(matrix& m, const matrix& source) {
  return ReduceRows(m, source, RenormalisingTaps);
}

matrix& reducev(matrix& m, const matrix& source) {
  return ReduceColumns(m, source, RenormalisingTaps);
}

matrix& reducehT(matrix& m, const matrix& reduced) {
  PassHT(RenormalisingTaps(m.nx), reduced, m);
  return m;
}

matrix& reducevT(matrix& m, const matrix& reduced) {
  PassVT(RenormalisingTaps(m.ny), reduced, m);
  return m;
}

matrix& setreducevT(matrix& m, const matrix& reduced) { return reducevT(m.zero(), reduced); }

matrix& reducemirrorh(matrix& m, const matrix& source) {
  return ReduceRows(m, source, MirroringTaps);
}

matrix& reducemirrorv(matrix& m, const matrix& source) {
  return ReduceColumns(m, source, MirroringTaps);
}

matrix& reducemirror(matrix& m, const matrix& source) {
  matrix across;
  reducemirrorh(across, source);
  return reducemirrorv(m, across);
}

matrix& reducemirrorhT(matrix& m, const matrix& reduced) {
  PassHT(MirroringTaps(m.nx), reduced, m);
  return m;
}

matrix& reducemirrorvT(matrix& m, const matrix& reduced) {
  PassVT(MirroringTaps(m.ny), reduced, m);
  return m;
}

matrix& setreducemirrorhT(matrix& m, const matrix& reduced) {
  return reducemirrorhT(m.zero(), reduced);
}

matrix& addreducemirrorT(matrix& m, const matrix& coarser) {
  matrix across(m.nx, coarser.ny);
  setreducemirrorhT(across, coarser);
  return reducemirrorvT(m, across);
}

matrix& expand(matrix& m, const matrix& coarser, int mode) {
  if (&coarser == (&m)) return expand(m, matrix(coarser), mode);
  matrix across(m.nx, coarser.ny);
  PassH(ExpansionTaps(coarser.nx, m.nx), coarser, across, 0);
  // Only the columns the horizontal pass wrote: an odd last column stays untouched.
  PassV(ExpansionTaps(coarser.ny, m.ny), across, m, mode, m.nx / 2 * 2);
  return m;
}

const matrix& forwarddiff(const matrix& m, matrix& gx, matrix& gy, bool planar) {
  const int w = m.n > 0 ? m.nx : 0;
  const int h = m.n > 0 ? m.ny : 0;
  ShapeDifference(gx, w - 1, h, planar);
  ShapeDifference(gy, w, h - 1, planar);
  ForRows(h, 2 * w, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      if (w > 1) {
        float* g = gx.x + y * (w - 1);
        for (int i = 0; i + 1 < w; ++i) g[i] = m.z[y][i + 1] - m.z[y][i];
      }
      if (y + 1 < h) {
        float* g = gy.x + y * w;
        for (int i = 0; i < w; ++i) g[i] = m.z[y + 1][i] - m.z[y][i];
      }
    }
  });
  return m;
}

matrix& forwarddiffT(matrix& m, const matrix& gx, const matrix& gy) {
  if (m.n == 0) return m;
  const int w = m.nx, h = m.ny;
  const bool across = gx.n == (w - 1) * h && w > 1;
  const bool down = gy.n == w * (h - 1) && h > 1;
  // Each row gathers what lands on it, its own differences first, then those of the rows
  // above and below, in the order a scatter row by row would add them.
  ForRows(h, 4 * w, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      float* d = m.z[y];
      if (across) {
        const float* g = gx.x + y * (w - 1);
        for (int i = 0; i + 1 < w; ++i) {
          d[i + 1] += g[i];
          d[i] -= g[i];
        }
      }
      if (!down) continue;
      if (y > 0) {
        const float* above = gy.x + (y - 1) * w;
        for (int i = 0; i < w; ++i) d[i] += above[i];
      }
      if (y + 1 < h) {
        const float* g = gy.x + y * w;
        for (int i = 0; i < w; ++i) d[i] -= g[i];
      }
    }
  });
  return m;
}

const matrix& diagdiff(const matrix& m, matrix& d1, matrix& d2, bool planar) {
  const int w = m.n > 0 ? m.nx : 0;
  const int h = m.n > 0 ? m.ny : 0;
  ShapeDifference(d1, w - 1, h - 1, planar);
  ShapeDifference(d2, w - 1, h - 1, planar);
  if (w < 2) return m;
  ForRows(h - 1, 2 * w, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      float* a = d1.x + y * (w - 1);
      float* b = d2.x + y * (w - 1);
      for (int i = 0; i + 1 < w; ++i) {
        a[i] = m.z[y + 1][i + 1] - m.z[y][i];
        b[i] = m.z[y][i + 1] - m.z[y + 1][i];
      }
    }
  });
  return m;
}

matrix& diagdiffT(matrix& m, const matrix& d1, const matrix& d2) {
  if (m.n == 0) return m;
  const int w = m.nx, h = m.ny;
  if (w < 2 || h < 2 || d1.n != (w - 1) * (h - 1) || d2.n != d1.n) return m;
  // Pixel (x, y) gathers +d1 and -d2 of difference row y - 1, then +d2 and -d1 of row y, in
  // the order a scatter over the difference rows would add them.
  ForRows(h, 4 * w, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      float* d = m.z[y];
      if (y > 0) {
        const float* a = d1.x + (y - 1) * (w - 1);
        const float* b = d2.x + (y - 1) * (w - 1);
        for (int i = 0; i < w; ++i) {
          if (i > 0) d[i] += a[i - 1];
          if (i + 1 < w) d[i] -= b[i];
        }
      }
      if (y + 1 < h) {
        const float* a = d1.x + y * (w - 1);
        const float* b = d2.x + y * (w - 1);
        for (int i = 0; i < w; ++i) {
          if (i > 0) d[i] += b[i - 1];
          if (i + 1 < w) d[i] -= a[i];
        }
      }
    }
  });
  return m;
}

const matrix& gradpyramid(const matrix& m, matrixarray& gauss, matrixarray& g1, matrixarray& g2,
                          int limit, bool diagonal) {
  gradients(pyramid(gauss, m, limit, false), g1, g2, diagonal);
  return m;
}

matrix& pyramidT(matrix& m, const matrixarray& levels) {
  if (levels.n == 0) return m;
  matrixarray folded(levels);
  FoldPyramidT(folded);
  return m.assign(folded[0]);
}

matrix& magnitude(matrix& m, const matrix& a, const matrix& b) {
  m.dim(a.nx, a.ny);
  ParallelBlocks(m.n, BlockFor(4), [&](int64_t k0, int64_t k1) {
    for (int64_t k = k0; k < k1; ++k) m.x[k] = float(std::sqrt(SquareSum(a, b, int(k))));
  });
  return m;
}

float maxabs(const matrix& p) {
  float m = 0.0f;
  for (int k = 0; k < p.n; ++k) m = std::max(m, std::fabs(p.x[k]));
  return m;
}

matrixarray& pyramid(matrixarray& ma, const matrix& plane, int limit, bool laplacian) {
  std::vector<int> widths, heights;
  ma.resize(PyramidLevelSizes(plane.nx, plane.ny, limit, widths, heights));
  ma[0].dim(widths[0], heights[0]);
  extend(ma[0], plane);
  for (int i = 1; i < ma.n; ++i) reducemirror(ma[i], ma[i - 1]);
  if (laplacian) {
    for (int i = 1; i < ma.n; ++i) expand(ma[i - 1], ma[i], -1);
  }
  return ma;
}

matrixarray& collapse(matrixarray& ma) {
  for (int i = ma.n - 1; i >= 1; --i) expand(ma[i - 1], ma[i], 1);
  return ma;
}

const matrixarray& gradients(const matrixarray& ma, matrixarray& g1, matrixarray& g2,
                             bool diagonal) {
  g1.resize(ma.n);
  g2.resize(ma.n);
  for (int i = 0; i < ma.n; ++i) {
    if (diagonal) {
      diagdiff(ma[i], g1[i], g2[i], true);
    } else {
      forwarddiff(ma[i], g1[i], g2[i], true);
    }
  }
  return ma;
}

matrixarray& gradientsT(matrixarray& ma, const matrixarray& g1, const matrixarray& g2,
                        bool diagonal) {
  ma.resize(std::min(g1.n, g2.n));
  for (int i = 0; i < ma.n; ++i) {
    // g1 is one column narrower and g2 one row shorter than the level, for both kinds.
    AddDifferencesT(ma[i].dim(g1[i].nx + 1, g2[i].ny + 1).zero(), g1[i], g2[i], diagonal);
  }
  return ma;
}

matrixarray& keeplargergradients(matrixarray& ma, matrixarray& a2, const matrixarray& b1,
                                 const matrixarray& b2) {
  for (int i = 0; i < std::min({ma.n, a2.n, b1.n, b2.n}); ++i) {
    KeepLargerGradients(ma[i], a2[i], b1[i], b2[i]);
  }
  return ma;
}

matrixarray& keepsmallergradients(matrixarray& ma, matrixarray& a2, const matrixarray& b1,
                                  const matrixarray& b2) {
  for (int i = 0; i < std::min({ma.n, a2.n, b1.n, b2.n}); ++i) {
    KeepSmallerGradients(ma[i], a2[i], b1[i], b2[i]);
  }
  return ma;
}

void PyramidGradientsT(matrix& plane, matrixarray& scratch, const matrixarray& g1,
                       const matrixarray& g2, bool diagonal) {
  gradientsT(scratch, g1, g2, diagonal);
  if (scratch.n == 0) return;
  FoldPyramidT(scratch);
  plane.assign(scratch[0]);
}

namespace {
// Where keep(a, b) holds for the squared magnitudes, a1, a2 become b1, b2.
template <class Keep>
void ReplaceGradients(matrix& a1, matrix& a2, const matrix& b1, const matrix& b2, Keep keep) {
  const int count = std::min({a1.n, a2.n, b1.n, b2.n});
  for (int k = 0; k < count; ++k) {
    if (keep(SquareSum(a1, a2, k), SquareSum(b1, b2, k))) {
      a1.x[k] = b1.x[k];
      a2.x[k] = b2.x[k];
    }
  }
}
}  // namespace

void KeepLargerGradients(matrix& a1, matrix& a2, const matrix& b1, const matrix& b2) {
  ReplaceGradients(a1, a2, b1, b2, [](double a, double b) { return b > a; });
}

void KeepSmallerGradients(matrix& a1, matrix& a2, const matrix& b1, const matrix& b2) {
  ReplaceGradients(a1, a2, b1, b2, [](double a, double b) { return a > b; });
}

void RescaleGradients(const matrix& oldMagnitude, const matrix& newMagnitude, matrix& g1,
                      matrix& g2) {
  const int count = std::min({oldMagnitude.n, newMagnitude.n, g1.n, g2.n});
  ParallelBlocks(count, BlockFor(4), [&](int64_t k0, int64_t k1) {
    for (int64_t k = k0; k < k1; ++k) {
      const double before = oldMagnitude.x[k];
      if (!(before > 0.0)) continue;
      const double factor = newMagnitude.x[k] / before;
      g1.x[k] = float(g1.x[k] * factor);
      g2.x[k] = float(g2.x[k] * factor);
    }
  });
}

void MultiresolutionGradients(const matrix& plane, int count, matrixarray& levels, matrixarray& g1,
                              matrixarray& g2, bool diagonal) {
  levels.resize(std::max(count, 0));
  if (levels.n > 0) levels[0].assign(plane);
  matrix across;
  for (int k = 1; k < levels.n; ++k) reducev(levels[k], reduceh(across, levels[k - 1]));
  gradients(levels, g1, g2, diagonal);
}

void MultiresolutionGradientsT(matrix& plane, matrixarray& scratch, const matrixarray& g1,
                               const matrixarray& g2, bool diagonal) {
  const int count = std::min(g1.n, g2.n);
  if (count == 0) return;
  std::vector<int> widths(size_t(count), plane.nx), heights(size_t(count), plane.ny);
  for (int k = 1; k < count; ++k) {
    widths[k] = HalfUp(widths[k - 1]);
    heights[k] = HalfUp(heights[k - 1]);
  }
  // From the coarsest level: its transposed differences, pushed one level finer through
  // the transposed reductions, plus that level's own, down to level 0.
  scratch.resize(count);
  scratch[count - 1].dim(widths[count - 1], heights[count - 1]).zero();
  AddDifferencesT(scratch[count - 1], g1[count - 1], g2[count - 1], diagonal);
  matrix down;
  for (int k = count - 1; k >= 1; --k) {
    setreducevT(down.dim(widths[k], heights[k - 1]), scratch[k]);
    reducehT(scratch[k - 1].dim(widths[k - 1], heights[k - 1]).zero(), down);
    AddDifferencesT(scratch[k - 1], g1[k - 1], g2[k - 1], diagonal);
  }
  plane.assign(scratch[0]);
}
