// The Gaussian blur: two one-dimensional passes of the kernel gaussian(sigma, 3), and the
// masked blur that works on a mirrored tile around the mask.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "numeric/core/bitmask.h"
#include "numeric/core/finite.h"
#include "numeric/core/matrix.h"
#include "numeric/core/scratchpool.h"
#include "numeric/core/vectorclones.h"
#include "numeric/filters/filter.h"
#include "numeric/filters/gaussblur.h"
#include "numeric/filters/gaussrows.h"
#include "numeric/filters/kernels.h"
#include "numeric/filters/lines.h"
#include "platform/parallel.h"

namespace {
struct PassKernel {
  std::vector<float> taps;
  std::vector<double> weights;  // the taps as the weights of WeightedLines
  int f = 0;
  // For lines of borderLength samples: the sum of the inside taps' weights of each sample
  // BorderSums computes, in its order (see KeepBorderWeights).
  int borderLength = -1;
  std::vector<double> borderWeights;
  int length() const { return int(taps.size()); }
};

// The kernel for lines of `length` samples. A kernel longer than 2 length + 1 renormalises
// every sample and meets none beyond offset length - 1, so only those central taps are
// made: an absurd sigma costs no more than a wide one, and the scale of the taps cancels.
PassKernel MakeKernel(float sigma, int length) {
  PassKernel k;
  const int full = GaussianLength(sigma, 3.0f);
  if (full <= 2 * int64_t(length) + 1) {
    matrix g;
    gaussian(g, sigma, 3.0f);
    k.taps.assign(g.x, g.x + g.n);
  } else {
    k.taps.resize(size_t(2 * length - 1));
    for (int i = 0; i < k.length(); ++i) {
      k.taps[size_t(i)] = float(KernelGaussian(i - (length - 1), sigma));
    }
  }
  k.f = k.length() / 2;
  k.weights.assign(k.taps.begin(), k.taps.end());
  return k;
}

// The taps j whose sample p - f + j lies inside a line of n, and the sum of their weights.
struct InsideTaps {
  int lo, hi;
  double weight = 0.0;
  InsideTaps(const PassKernel& k, int p, int n, bool sumWeights = true)
      : lo(std::max(0, k.f - p)), hi(int(std::min<int64_t>(k.length(), int64_t(n) + k.f - p))) {
    if (!sumWeights) return;
    for (int j = lo; j < hi; ++j) weight += k.taps[size_t(j)];
  }
};

// Whether sample p of a line of n takes the plain sum (all taps inside, not one of the
// last f + 1).
bool Plain(const PassKernel& k, int p, int n) { return p >= k.f && p <= n - k.f - 2; }

// Calls sample(p) for the first f and the last f + 1 samples p of a line of n, in order.
template <class Sample>
void EachBorderSample(const PassKernel& k, int n, const Sample& sample) {
  for (int p = 0; p < n; ++p) {
    if (Plain(k, p, n)) {
      p = n - k.f - 2;
      continue;
    }
    sample(p);
  }
}

// Sums the inside taps' weights once for every line of n: a line's own sums of them cost
// as much as its border samples.
void KeepBorderWeights(PassKernel& k, int n) {
  k.borderLength = n;
  k.borderWeights.clear();
  EachBorderSample(k, n, [&](int p) { k.borderWeights.push_back(InsideTaps(k, p, n).weight); });
}

// The first f and the last f + 1 samples of a line b of n: the taps inside, renormalised.
template <class T>
void BorderSums(const PassKernel& k, const T* b, float* out, int n) {
  size_t i = 0;
  EachBorderSample(k, n, [&](int p) {
    const bool kept = k.borderLength == n;
    const InsideTaps t(k, p, n, !kept);
    const double weight = kept ? k.borderWeights[i++] : t.weight;
    double s = 0.0;
    for (int j = t.lo; j < t.hi; ++j) s += double(k.taps[size_t(j)]) * b[p - k.f + j];
    out[p] = float(s / weight);
  });
}

// One line along a row: b holds its original samples, out receives the results.
template <class T>
void RowPass(const PassKernel& k, int flag, const T* b, float* out, int n) {
  const int plain = n - k.length();
  if (plain > 0) {
    std::vector<const T*> lines(size_t(k.length()));
    for (int j = 0; j < k.length(); ++j) lines[size_t(j)] = b + j;
    WeightedLines(lines.data(), k.weights.data(), lines.size(), plain, Sink{nullptr, out + k.f});
  }
  if (flag == 0) BorderSums(k, b, out, n);
}

// Columns of a strip are this many wide: the rows the kernel meets stay in cache.
constexpr int kStrip = 256;
}  // namespace

matrix& gaussblurx(matrix& m, float sigma, int flag) {
  if (!(sigma > 0.0f) || m.n == 0) return m;
  const int nx = m.nx, ny = m.ny;
  float* const* z = m.z;
  PassKernel k = MakeKernel(sigma, nx);
  if (flag == 0) KeepBorderWeights(k, nx);
  ParallelBlocks(ny, BlockFor(int64_t(nx) * k.length()), [&](int64_t j0, int64_t j1) {
    // Widened once here, not once for every tap that reads a sample.
    std::vector<double> line(static_cast<size_t>(nx));
    for (int64_t j = j0; j < j1; ++j) {
      WidenLine(z[j], line.data(), nx);
      RowPass(k, flag, line.data(), z[j], nx);
    }
  });
  return m;
}

matrix& gaussblury(matrix& m, float sigma, int flag) {
  if (!(sigma > 0.0f) || m.n == 0) return m;
  const int nx = m.nx, ny = m.ny;
  float* const* z = m.z;
  const PassKernel k = MakeKernel(sigma, ny);
  const int64_t strips = (int64_t(nx) + kStrip - 1) / kStrip;
  const int L = k.length(), f = k.f, slots = f + 1;
  ParallelBlocks(strips, BlockFor(int64_t(kStrip) * ny * L), [&](int64_t s0, int64_t s1) {
    // The originals of the last f + 1 rows: the rows above p are still in the plane.
    std::vector<float> ring(size_t(slots) * kStrip);
    std::vector<const float*> lines(static_cast<size_t>(L));
    std::vector<double> sums(static_cast<size_t>(kStrip));
    for (int64_t s = s0; s < s1; ++s) {
      const int c0 = int(s * kStrip), w = std::min(kStrip, nx - c0);
      int p = 0;
      const auto row = [&](int r) -> const float* {
        return r <= p ? ring.data() + size_t(r % slots) * kStrip : z[r] + c0;
      };
      for (; p < ny; ++p) {
        std::copy(z[p] + c0, z[p] + c0 + w, ring.begin() + ptrdiff_t(p % slots) * kStrip);
        if (Plain(k, p, ny)) {
          for (int j = 0; j < L; ++j) lines[size_t(j)] = row(p - f + j);
          WeightedLines(lines.data(), k.weights.data(), size_t(L), w, Sink{nullptr, z[p] + c0});
        } else if (flag == 0) {
          const InsideTaps t(k, p, ny);
          for (int j = t.lo; j < t.hi; ++j) lines[size_t(j - t.lo)] = row(p - f + j);
          WeightedLines(lines.data(), k.weights.data() + t.lo, size_t(t.hi - t.lo), w,
                        Sink{sums.data()});
          for (int c = 0; c < w; ++c) z[p][c0 + c] = float(sums[size_t(c)] / t.weight);
        }
      }
    }
  });
  return m;
}

namespace {
using RowSink = std::function<void(int64_t y, const float* row)>;
bool RowsFit(const matrix& plane, float sx, float sy);
void BlurRows(matrix& plane, float sx, float sy, const RowSink& sink, bool intoPlane);
}  // namespace

matrix& gaussblur(matrix& m, float sx, float sy, const bitmask* mask, int64_t* nonFinite) {
  if (nonFinite) *nonFinite = -1;
  if (mask == nullptr || !mask->covers(m.nx, m.ny)) {
    if (!RowsFit(m, sx, sy)) return gaussblurx(gaussblury(m, sy, 0), sx, 0);
    // One pass over the plane in place of two: the same sums (see GaussianBlurRows). The
    // rows are counted while they are in the first-level cache, which spares the caller a
    // pass over the whole plane to learn whether the result is all numbers.
    std::atomic<int64_t> count{0};
    BlurRows(
        m, sx, sy,
        [&](int64_t, const float* row) {
          if (nonFinite) count.fetch_add(CountNonFiniteHere(row, m.nx), std::memory_order_relaxed);
        },
        true);
    if (nonFinite) *nonFinite = count.load();
    return m;
  }
  int count = 0, bx = 0, by = 0, bw = 0, bh = 0;
  mask->bounds(count, bx, by, bw, bh);
  if (count == 0 || m.n == 0) return m;
  const int fx = GaussianLength(sx, 3.0f) / 2, fy = GaussianLength(sy, 3.0f) / 2;
  // fx columns and fy rows before the box, fx + 1 and fy + 1 after it: flag 1 then computes
  // exactly the box.
  matrix tile(bw + 2 * fx + 1, bh + 2 * fy + 1);
  tile.extract(m, bx - fx, by - fy);
  gaussblurx(gaussblury(tile, sy, 1), sx, 1);
  return m.pasteinner(bx, by, tile, mask, fx, fx + 1, fy, fy + 1);
}

matrix& gaussbluri(matrix& m, int sigma, const bitmask* mask) {
  return gaussblur(m, float(sigma), float(sigma), mask);
}

// The row-at-a-time blur: the column pass of a block of rows reads a ring of widened copies of
// the source rows (the sink may overwrite the plane's own), and its rows, rounded to float as
// the two passes store them, go straight into the row pass. Every sum takes the same samples
// and weights in the same order as the two passes above, through the same WeightedLines (a
// float and the double that holds it add alike), so the rows are the same bits.
namespace {
// The column pass works on chunks of kChunk rows in strips of kStripColumns: the source rows
// of a strip stay in the first-level cache for every row of the chunk, where a whole row at
// a time reads the ring of L rows from further away for each row.
constexpr int kChunk = 8, kStripColumns = 128;

// Kernels up to this length keep their list of lines on the stack.
constexpr int kMostTaps = 64;

// BorderSums of a line d of n samples that has f zeros before it and f after: every
// border sample adds all L taps, the zeros too, in a loop that vectorises. The terms beyond
// the line are +0 and a sum that starts at +0 is never -0, so each adds nothing: the same
// sums, divided by the kept weights.
ZEP_VECTOR_CLONES void PaddedBorderSums(const PassKernel& k, const double* d, float* out, int n) {
  const int L = k.length(), f = k.f;
  const double* weight = k.weights.data();
  const double* kept = k.borderWeights.data();
  constexpr int kMost = 64;
  double s[kMost];
  // The first f samples, then the last f + 1.
  for (int side = 0; side < 2; ++side) {
    const int first = side == 0 ? 0 : std::max(f, n - f - 1);
    const int end = side == 0 ? std::min(f, n) : n;
    for (int p0 = first; p0 < end; p0 += kMost) {
      const int count = std::min(kMost, end - p0);
      const double* line = d + p0 - f;
      for (int i = 0; i < count; ++i) s[i] = 0.0;
      for (int j = 0; j < L; ++j) {
        const double wt = weight[j];
        for (int i = 0; i < count; ++i) s[i] += wt * line[i + j];
      }
      const double* divisor = kept + (side == 0 ? p0 : std::min(f, n) + (p0 - first));
      for (int i = 0; i < count; ++i) out[p0 + i] = float(s[i] / divisor[i]);
    }
  }
}

// The row pass of gaussblurx (flag 0) over a line with f zeros on each side.
void RowSums(const PassKernel& k, const double* d, int n, float* out) {
  const int plain = n - k.length();
  if (plain > 0) {
    const double* lines[kMostTaps];
    std::vector<const double*> more;
    const double** line = lines;
    if (k.length() > kMostTaps) {
      more.resize(size_t(k.length()));
      line = more.data();
    }
    for (int j = 0; j < k.length(); ++j) line[j] = d + j;
    WeightedLines(line, k.weights.data(), size_t(k.length()), plain, Sink{nullptr, out + k.f});
  }
  PaddedBorderSums(k, d, out, n);
}

// Whether the row-at-a-time blur works on the plane itself: both kernels shorter than their
// lines, and each worker's ring of the Ly + kChunk - 1 source rows of a chunk not beyond
// 8 MB (a sigma of some 80 on rows of 4000), where a copy of the plane costs less.
bool RowsFit(const matrix& plane, float sx, float sy) {
  const auto usable = [](float s) { return s > 0.0f && std::isfinite(s); };
  if (plane.n == 0 || !usable(sx) || !usable(sy)) return false;
  const int Lx = GaussianLength(sx, 3.0f), Ly = GaussianLength(sy, 3.0f);
  return Lx < plane.nx && Ly < plane.ny &&
         (int64_t(Ly) + kChunk - 1) * plane.nx <= (int64_t{1} << 21);
}

// The row-at-a-time blur. With intoPlane each row is written straight into its place in the
// plane, as a sink that copies it there would, and the sink sees it there: by then the ring
// holds the original of that row, and the neighbouring blocks read it from their halos.
void BlurRows(matrix& plane, float sx, float sy, const RowSink& sink, bool intoPlane) {
  if (plane.n == 0) return;
  const int nx = plane.nx, ny = plane.ny;
  float* const* z = plane.z;
  if (!RowsFit(plane, sx, sy)) {
    // Lines not longer than a kernel, or a very wide one: the two passes on a copy.
    matrix blurred(plane);
    gaussblurx(gaussblury(blurred, sy, 0), sx, 0);
    ParallelBlocks(ny, BlockFor(nx), [&](int64_t y0, int64_t y1) {
      for (int64_t y = y0; y < y1; ++y) {
        if (intoPlane) std::copy(blurred.z[y], blurred.z[y] + nx, z[y]);
        sink(y, intoPlane ? z[y] : blurred.z[y]);
      }
    });
    return;
  }
  // The whole kernels: Lx < nx and Ly < ny. The columns take k, the rows kx.
  const PassKernel k = MakeKernel(sy, ny);
  PassKernel kx = MakeKernel(sx, nx);
  KeepBorderWeights(kx, nx);
  const int L = k.length(), f = k.f, fx = kx.f, w = nx;
  // Blocks of at least 6 L rows keep the rows read twice (each block's first and last f
  // and its start-up) a small part of the work.
  const int64_t block = std::max<int64_t>(BlockFor(int64_t(w) * L * 2), 6 * int64_t(L));
  const int64_t blocks = (ny + block - 1) / block;
  // The sink may overwrite a block's rows while the neighbouring blocks still need them:
  // the f rows on each side of every boundary between blocks are kept first.
  const int64_t halo = 2 * int64_t(f);
  // The buffers are written before they are read: not cleared first. The halos of a large
  // plane run to megabytes: a plane's block (huge pages, and the block a previous plane
  // left) spares the first touch of as many fresh small pages.
  matrix halos(w, int(std::max<int64_t>(0, blocks - 1) * halo));
  const auto haloRow = [&](int64_t boundary, int64_t r) {
    return halos.x + size_t((boundary - 1) * halo + (r - (boundary * block - f))) * size_t(w);
  };
  ParallelBlocks(blocks - 1, 1, [&](int64_t b0, int64_t b1) {
    for (int64_t b = b0 + 1; b <= b1; ++b) {
      const int64_t top = std::min<int64_t>(b * block + f, ny);
      for (int64_t r = b * block - f; r < top; ++r) std::copy(z[r], z[r] + w, haloRow(b, r));
    }
  });
  const int ringRows = kChunk + L - 1;
  const size_t padded = size_t(w) + 2 * size_t(fx);
  constexpr size_t kLine = 64 / sizeof(double);
  const size_t stride = (size_t(w) + kLine - 1) / kLine * kLine;
  // The buffers of a block pass to the next block on its thread: fresh ones for every block
  // would cost page faults on the scale of the block's sums.
  ScratchPool<double> wideScratch;
  ScratchPool<float> floatScratch;
  ParallelBlocks(blocks, 1, [&](int64_t b0, int64_t b1) {
    ScratchPool<double>::Lease wideLease(wideScratch);
    ScratchPool<float>::Lease floatLease(floatScratch);
    wideLease->resize(size_t(ringRows) * stride + size_t(kChunk) * padded + size_t(kStripColumns) +
                      kLine);
    floatLease->resize(size_t(w));
    // The source rows widened to double as they enter the ring: each is read by L sums.
    // Every ring row starts on a cache line, so the column sums' loads never straddle two.
    double* const ring =
        wideLease->data() +
        (kLine - (reinterpret_cast<uintptr_t>(wideLease->data()) / sizeof(double)) % kLine) % kLine;
    // Each row of column sums has fx zeros on either side for the border samples of the row
    // pass (never written: they stay as the first block's resize made them); its sums are
    // rounded to float, as the two passes store them, and kept in double for the L sums of
    // the row pass that read each one.
    double* const columns = ring + size_t(ringRows) * stride;
    double* const ends = columns + size_t(kChunk) * padded;
    float* const out = floatLease->data();
    std::vector<const double*> lines(static_cast<size_t>(L));
    struct ChunkRow {
      bool plain = true;
      int first = 0, count = 0;
      double divisor = 1.0;
      std::vector<const double*> lines;
    };
    std::vector<ChunkRow> rows(kChunk);
    for (ChunkRow& c : rows) c.lines.resize(size_t(L));
    const auto slot = [&](int64_t r) { return ring + size_t(r % ringRows) * stride; };
    for (int64_t b = b0; b < b1; ++b) {
      const int64_t y0 = b * block, y1 = std::min<int64_t>(y0 + block, ny);
      const auto source = [&](int64_t r) -> const float* {
        if (r < y0) return haloRow(b, r);
        if (r >= y1) return haloRow(b + 1, r);
        return z[r];
      };
      int64_t next = std::max<int64_t>(0, y0 - f);
      for (int64_t p0 = y0; p0 < y1; p0 += kChunk) {
        const int64_t p1 = std::min<int64_t>(p0 + kChunk, y1);
        for (; next <= std::min<int64_t>(p1 - 1 + f, ny - 1); ++next) {
          WidenLine(source(next), slot(next), w);
        }
        // The ring rows each output row of the chunk reads, found once for all strips.
        for (int64_t p = p0; p < p1; ++p) {
          ChunkRow& c = rows[size_t(p - p0)];
          c.plain = Plain(k, int(p), ny);
          const InsideTaps t(k, int(p), ny, !c.plain);  // all L taps when plain
          c.first = t.lo;
          c.count = t.hi - t.lo;
          c.divisor = c.plain ? 1.0 : t.weight;
          for (int j = 0; j < c.count; ++j) c.lines[size_t(j)] = slot(p - f + c.first + j);
        }
        for (int c0 = 0; c0 < w; c0 += kStripColumns) {
          const int cw = std::min(kStripColumns, w - c0);
          for (int64_t p = p0; p < p1; ++p) {
            const ChunkRow& c = rows[size_t(p - p0)];
            double* dst = columns + size_t(p - p0) * padded + size_t(fx) + size_t(c0);
            for (int j = 0; j < c.count; ++j) lines[size_t(j)] = c.lines[size_t(j)] + c0;
            if (c.plain) {
              WeightedLines(lines.data(), k.weights.data(), size_t(L), cw,
                            Sink{dst, nullptr, false, true});
              continue;
            }
            // An end row: the taps inside, renormalised, as gaussblury makes it.
            WeightedLines(lines.data(), k.weights.data() + c.first, size_t(c.count), cw,
                          Sink{ends});
            for (int x = 0; x < cw; ++x) dst[x] = float(ends[size_t(x)] / c.divisor);
          }
        }
        for (int64_t p = p0; p < p1; ++p) {
          float* const row = intoPlane ? z[p] : out;
          RowSums(kx, columns + size_t(p - p0) * padded + size_t(fx), w, row);
          sink(p, row);
        }
      }
    }
  });
}
}  // namespace

void GaussianBlurRows(matrix& plane, float sigma, const RowSink& sink) {
  BlurRows(plane, sigma, sigma, sink, false);
}

void GaussianBlurRows(matrix& plane, float sx, float sy, const RowSink& sink) {
  BlurRows(plane, sx, sy, sink, false);
}
