// The Gaussian blur: two one-dimensional passes of the kernel gaussian(sigma, 3), and the
// masked blur that works on a mirrored tile around the mask.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "numeric/core/bitmask.h"
#include "numeric/core/finite.h"
#include "numeric/core/matrix.h"
#include "numeric/core/vectorclones.h"
#include "numeric/filters/filter.h"
#include "numeric/filters/gaussblur.h"
#include "numeric/filters/gaussrows.h"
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
  matrix g;
  if (GaussianLength(sigma, 3.0f) <= 2 * int64_t(length) + 1) {
    gaussian(g, sigma, 3.0f);
  } else {
    gaussian(g, sigma, 3.0f, 2 * length - 1, GaussianScale::Peak);
  }
  k.taps.assign(g.x, g.x + g.n);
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
      // A wide sigma makes a strip long work: its rows, in order, are heard as they go.
      SerialBlocks(ny, int64_t(w) * L, [&](int64_t p0, int64_t p1) {
        for (p = int(p0); p < int(p1); ++p) {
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
      });
    }
  });
  return m;
}

namespace {
using RowSink = std::function<void(int64_t y, const float* row)>;
bool RowsFit(int nx, int ny, float sx, float sy);
}  // namespace

namespace {
matrix& Blur(matrix& m, float sx, float sy, const bitmask* mask, int64_t* nonFinite) {
  if (nonFinite) *nonFinite = -1;
  if (mask == nullptr || !mask->covers(m.nx, m.ny)) {
    if (!RowsFit(m.nx, m.ny, sx, sy)) {
      return gaussblurx(gaussblury(m, sy, 0), sx, 0);
    }
    // One pass over the plane in place of two: the same sums (see GaussianBlurRows), the
    // non-finite samples counted as the rows are written.
    GaussianRowBlur(m.nx, m.ny, sx, sy).run(m, nonFinite);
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
}  // namespace

matrix& gaussblur(matrix& m, float sx, float sy, const bitmask* mask, int64_t* nonFinite) {
  return Blur(m, sx, sy, mask, nonFinite);
}

matrix& gaussbluri(matrix& m, int sigma, const bitmask* mask) {
  return Blur(m, float(sigma), float(sigma), mask, nullptr);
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
bool RowsFit(int nx, int ny, float sx, float sy) {
  const auto usable = [](float s) { return s > 0.0f && std::isfinite(s); };
  if (nx <= 0 || ny <= 0 || !usable(sx) || !usable(sy)) return false;
  const int Lx = GaussianLength(sx, 3.0f), Ly = GaussianLength(sy, 3.0f);
  return Lx < nx && Ly < ny && (int64_t(Ly) + kChunk - 1) * nx <= (int64_t{1} << 21);
}

}  // namespace

void GaussianBlurRows(matrix& plane, float sigma, const RowSink& sink) {
  GaussianBlurRows(plane, sigma, sigma, sink);
}

void GaussianBlurRows(matrix& plane, float sx, float sy, const RowSink& sink) {
  if (plane.n == 0) return;
  if (!RowsFit(plane.nx, plane.ny, sx, sy)) {
    // Lines not longer than a kernel, or a very wide one: the two passes on a copy.
    matrix blurred(plane);
    gaussblurx(gaussblury(blurred, sy, 0), sx, 0);
    ParallelBlocks(plane.ny, BlockFor(plane.nx), [&](int64_t y0, int64_t y1) {
      for (int64_t y = y0; y < y1; ++y) sink(y, blurred.z[y]);
    });
    return;
  }
  GaussianRowBlur(plane.nx, plane.ny, sx, sy).run(plane, sink);
}

// The buffers of the row-at-a-time blur, for planes of one size: the kernels, the halos of
// the block boundaries, and a set of work rows for each block that can run at once.
struct GaussianRowBlur::Buffers {
  // An output row of a chunk: which ring rows its column sum reads.
  struct ChunkRow {
    bool plain = true;
    int first = 0, count = 0;
    double divisor = 1.0;
    std::vector<const double*> lines;
  };
  // What one running block works in: the ring of widened source rows, the rows of column
  // sums and the sums of an end row share one allocation of doubles.
  struct Slot {
    std::unique_ptr<double[]> wide;
    double* ring = nullptr;
    double* columns = nullptr;
    double* ends = nullptr;
    std::unique_ptr<float[]> out;
    std::vector<const double*> lines;
    std::vector<ChunkRow> rows;
  };

  Buffers(int nx, int ny, float sx, float sy)
      : k(MakeKernel(sy, ny)), kx(MakeKernel(sx, nx)), w(nx), h(ny) {
    KeepBorderWeights(kx, nx);
    L = k.length();
    f = k.f;
    // Blocks of at least 6 L rows keep the rows read twice (each block's first and last f
    // and its start-up) a small part of the work.
    block = std::max<int64_t>(BlockFor(int64_t(w) * L * 2), 6 * int64_t(L));
    blocks = (h + block - 1) / block;
    // The sink may overwrite a block's rows, and the blur writes them itself, while the
    // neighbouring blocks still need them: the f rows on each side of every boundary between
    // blocks are kept first.
    halo = 2 * int64_t(f);
    // The buffers are written before they are read: not cleared first. The halos of a large
    // plane run to megabytes: a plane's block (huge pages, and the block a previous plane
    // left) spares the first touch of as many fresh small pages.
    halos.dim(w, int(std::max<int64_t>(0, blocks - 1) * halo));
    ringRows = kChunk + L - 1;
    stride = (size_t(w) + kLine - 1) / kLine * kLine;
    const int64_t running = std::min<int64_t>(blocks, std::max(1, ParallelThreads()));
    slots.resize(size_t(running));
    for (Slot& s : slots) MakeSlot(s);
    idle.reserve(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) idle.push_back(int(i));
    // The loop bodies hold this alone, which std::function keeps without allocating.
    haloBody = [this](int64_t b0, int64_t b1) { CopyHalos(b0, b1); };
    blockBody = [this](int64_t b0, int64_t b1) { Blocks(b0, b1); };
  }

  void MakeSlot(Slot& s) const {
    const size_t ringSize = size_t(ringRows) * stride, columnSize = size_t(kChunk) * Padded();
    s.wide = std::make_unique_for_overwrite<double[]>(ringSize + columnSize +
                                                      size_t(kStripColumns) + kLine);
    // The source rows widened to double as they enter the ring: each is read by L sums.
    // Every ring row starts on a cache line, so the column sums' loads never straddle two.
    const size_t misalign = reinterpret_cast<uintptr_t>(s.wide.get()) / sizeof(double) % kLine;
    s.ring = s.wide.get() + (kLine - misalign) % kLine;
    // Each row of column sums has fx zeros on either side for the border samples of the row
    // pass, never written after this; its sums are rounded to float, as the two passes store
    // them, and kept in double for the L sums of the row pass that read each one.
    s.columns = s.ring + ringSize;
    std::fill(s.columns, s.columns + columnSize, 0.0);
    s.ends = s.columns + columnSize;
    s.out = std::make_unique_for_overwrite<float[]>(size_t(w));
    s.lines.resize(size_t(L));
    s.rows.resize(kChunk);
    for (ChunkRow& c : s.rows) c.lines.resize(size_t(L));
  }

  size_t Padded() const { return size_t(w) + 2 * size_t(kx.f); }

  float* HaloRow(int64_t boundary, int64_t r) {
    return halos.x + size_t((boundary - 1) * halo + (r - (boundary * block - f))) * size_t(w);
  }

  void CopyHalos(int64_t b0, int64_t b1) {
    for (int64_t b = b0 + 1; b <= b1; ++b) {
      const int64_t top = std::min<int64_t>(b * block + f, h);
      for (int64_t r = b * block - f; r < top; ++r) std::copy(z[r], z[r] + w, HaloRow(b, r));
    }
  }

  // A slot of its own for the blocks [b0, b1); one made on the spot only when more blocks
  // run at once than there were threads when the buffers were made.
  void Blocks(int64_t b0, int64_t b1) {
    int index = -1;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!idle.empty()) {
        index = idle.back();
        idle.pop_back();
      }
    }
    if (index < 0) {
      Slot extra;
      MakeSlot(extra);
      Blocks(extra, b0, b1);
      return;
    }
    Blocks(slots[size_t(index)], b0, b1);
    std::lock_guard<std::mutex> lock(mutex);
    idle.push_back(index);  // within the capacity reserved: no allocation
  }

  void Blocks(Slot& s, int64_t b0, int64_t b1) {
    const int fx = kx.f;
    const size_t padded = Padded();
    const auto slot = [&](int64_t r) { return s.ring + size_t(r % ringRows) * stride; };
    int64_t bad = 0;
    for (int64_t b = b0; b < b1; ++b) {
      const int64_t y0 = b * block, y1 = std::min<int64_t>(y0 + block, h);
      const auto source = [&](int64_t r) -> const float* {
        if (r < y0) return HaloRow(b, r);
        if (r >= y1) return HaloRow(b + 1, r);
        return z[r];
      };
      int64_t next = std::max<int64_t>(0, y0 - f);
      for (int64_t p0 = y0; p0 < y1; p0 += kChunk) {
        const int64_t p1 = std::min<int64_t>(p0 + kChunk, y1);
        for (; next <= std::min<int64_t>(p1 - 1 + f, h - 1); ++next) {
          WidenLine(source(next), slot(next), w);
        }
        // The ring rows each output row of the chunk reads, found once for all strips.
        for (int64_t p = p0; p < p1; ++p) {
          ChunkRow& c = s.rows[size_t(p - p0)];
          c.plain = Plain(k, int(p), h);
          const InsideTaps t(k, int(p), h, !c.plain);  // all L taps when plain
          c.first = t.lo;
          c.count = t.hi - t.lo;
          c.divisor = c.plain ? 1.0 : t.weight;
          for (int j = 0; j < c.count; ++j) c.lines[size_t(j)] = slot(p - f + c.first + j);
        }
        for (int c0 = 0; c0 < w; c0 += kStripColumns) {
          const int cw = std::min(kStripColumns, w - c0);
          for (int64_t p = p0; p < p1; ++p) {
            const ChunkRow& c = s.rows[size_t(p - p0)];
            double* dst = s.columns + size_t(p - p0) * padded + size_t(fx) + size_t(c0);
            for (int j = 0; j < c.count; ++j) s.lines[size_t(j)] = c.lines[size_t(j)] + c0;
            if (c.plain) {
              WeightedLines(s.lines.data(), k.weights.data(), size_t(L), cw,
                            Sink{dst, nullptr, false, true});
              continue;
            }
            // An end row: the taps inside, renormalised, as gaussblury makes it.
            WeightedLines(s.lines.data(), k.weights.data() + c.first, size_t(c.count), cw,
                          Sink{s.ends});
            for (int x = 0; x < cw; ++x) dst[x] = float(s.ends[size_t(x)] / c.divisor);
          }
        }
        for (int64_t p = p0; p < p1; ++p) {
          // Without a sink each row goes straight into its place in the plane: by then the
          // ring holds the original of that row, and the neighbouring blocks read it from
          // their halos. It is counted while it is in the first-level cache, which spares
          // the caller a pass over the whole plane to learn whether the result is all
          // numbers.
          float* const row = sink ? s.out.get() : z[p];
          RowSums(kx, s.columns + size_t(p - p0) * padded + size_t(fx), w, row);
          if (counting) bad += CountNonFiniteHere(row, w);
          if (sink) (*sink)(p, row);
        }
      }
    }
    if (counting) nonFinite.fetch_add(bad, std::memory_order_relaxed);
  }

  // Rows of the ring start this many doubles apart: a whole number of cache lines.
  static constexpr size_t kLine = 64 / sizeof(double);
  // The whole kernels: Lx < nx and Ly < ny. The columns take k, the rows kx.
  const PassKernel k;
  PassKernel kx;
  const int w, h;
  int L = 0, f = 0, ringRows = 0;
  size_t stride = 0;
  int64_t block = 1, blocks = 0, halo = 0;
  matrix halos;
  std::vector<Slot> slots;
  std::mutex mutex;
  std::vector<int> idle;  // the slots no block holds
  BlockBody haloBody, blockBody;
  // The plane, the sink (none: the rows go into the plane) and the count of the run under
  // way.
  float* const* z = nullptr;
  const RowSink* sink = nullptr;
  bool counting = false;
  std::atomic<int64_t> nonFinite{0};

  void Run(matrix& plane, const RowSink* rowSink, int64_t* count) {
    z = plane.z;
    sink = rowSink;
    counting = count != nullptr;
    nonFinite.store(0, std::memory_order_relaxed);
    ParallelBlocks(blocks - 1, 1, haloBody);
    ParallelBlocks(blocks, 1, blockBody);
    if (count) *count = nonFinite.load();
    z = nullptr;
    sink = nullptr;
  }
};

GaussianRowBlur::GaussianRowBlur(int nx, int ny, float sx, float sy) {
  if (RowsFit(nx, ny, sx, sy)) b_ = std::make_unique<Buffers>(nx, ny, sx, sy);
}

GaussianRowBlur::~GaussianRowBlur() = default;

void GaussianRowBlur::run(matrix& plane, int64_t* nonFinite) {
  if (b_) {
    b_->Run(plane, nullptr, nonFinite);
  } else if (nonFinite) {
    *nonFinite = -1;
  }
}

void GaussianRowBlur::run(matrix& plane, const RowSink& sink) { b_->Run(plane, &sink, nullptr); }
