// Weighted sums of float lines in double: the inner loop of the filters and resamplers.
#include "numeric/filters/lines.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/parallel.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {
// The sums of outputs x .. x + count - 1 into the sink.
inline void StoreSums(const double* sums, int x, int count, const Sink& sink) {
  if (sink.sums && sink.rounded) {
    for (int b = 0; b < count; ++b) sink.sums[x + b] = static_cast<float>(sums[b]);
  } else if (sink.sums) {
    std::copy(sums, sums + count, sink.sums + x);
  } else if (sink.add) {
    float* out = sink.out + x;
    for (int b = 0; b < count; ++b) out[b] = static_cast<float>(out[b] + sums[b]);
  } else {
    float* out = sink.out + x;
    for (int b = 0; b < count; ++b) out[b] = static_cast<float>(sums[b]);
  }
}

// Whether the weights read the same both ways, bit for bit: a symmetric kernel. Its lists
// add each mirrored pair of lines first and multiply the pair once. Weights that are only
// nearly equal keep the plain sum, so an asymmetric kernel keeps its own terms.
bool Mirrored(const double* weight, size_t count) {
  if (count < 2) return false;
  for (size_t k = 0; k < count / 2; ++k) {
    if (std::bit_cast<uint64_t>(weight[k]) != std::bit_cast<uint64_t>(weight[count - 1 - k])) {
      return false;
    }
  }
  return true;
}

// The sum of output x alone. Plain: each product of a float weight and a float sample is
// exact in double, so a fused multiply-add and a product then a sum give the same bits.
// Folded: the product of a weight and a pair sum is not exact, so every form fuses it
// (std::fma is the instruction where the processor has one).
template <bool kFolded, class T>
inline double SumAt(int x, const T* const* line, const double* weight, size_t count) {
  double s = 0.0;
  if constexpr (kFolded) {
    const size_t half = count / 2;
    for (size_t k = 0; k < half; ++k) {
      s = std::fma(weight[k], double(line[k][x]) + double(line[count - 1 - k][x]), s);
    }
    if (count % 2 != 0) s += weight[half] * double(line[half][x]);
  } else {
    for (size_t k = 0; k < count; ++k) s += weight[k] * double(line[k][x]);
  }
  return s;
}

// The sums of outputs [x, n) one at a time, for what the blocks leave.
template <bool kFolded, class T>
inline void WeightedLinesFrom(int x, const T* const* line, const double* weight, size_t count,
                              int n, const Sink& sink) {
  for (; x < n; ++x) {
    const double s = SumAt<kFolded>(x, line, weight, count);
    StoreSums(&s, x, 1, sink);
  }
}

// sink[x] = the sum over k of weight[k] * line[k][x], for x in [0, n), in double, the terms
// added in the order of the list (the pairs of a folded list from the outside in, then the
// centre). The outputs are taken a block at a time and every line is applied to the block
// while its sums stay in registers: a sum per sample kept in memory costs a load and a store
// for every term.
template <bool kFolded, class T>
void WeightedLinesPortable(const T* const* line, const double* weight, size_t count, int n,
                           const Sink& sink) {
  // Sums rounded to float and kept in double are rounded in a pass of their own. Rounded in
  // the block's store, GCC 12's straight-line vectoriser at -O3 stored some sums of a block
  // unrounded; a plain pass over the stored sums is a loop every optimiser keeps exact.
  if (sink.sums && sink.rounded) {
    WeightedLinesPortable<kFolded>(line, weight, count, n, Sink{sink.sums});
    for (int x = 0; x < n; ++x) sink.sums[x] = static_cast<float>(sink.sums[x]);
    return;
  }
  constexpr int kBlock = 16;
  int x = 0;
  for (; x + kBlock <= n; x += kBlock) {
    double s[kBlock] = {};
    const size_t terms = kFolded ? count / 2 : count;
    for (size_t k = 0; k < terms; ++k) {
      const T* src = line[k] + x;
      const double wt = weight[k];
      if constexpr (kFolded) {
        const T* mirror = line[count - 1 - k] + x;
        for (int b = 0; b < kBlock; ++b)
          s[b] = std::fma(wt, double(src[b]) + double(mirror[b]), s[b]);
      } else {
        for (int b = 0; b < kBlock; ++b) s[b] += wt * double(src[b]);
      }
    }
    if (kFolded && count % 2 != 0) {
      const T* src = line[terms] + x;
      for (int b = 0; b < kBlock; ++b) s[b] += weight[terms] * double(src[b]);
    }
    StoreSums(s, x, kBlock, sink);
  }
  WeightedLinesFrom<kFolded>(x, line, weight, count, n, sink);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZEP_FILTER_AVX2 1
// Four samples of a line as doubles.
__attribute__((target("avx2,fma"))) inline __m256d Load4(const float* p) {
  return _mm256_cvtps_pd(_mm_loadu_ps(p));
}
__attribute__((target("avx2,fma"))) inline __m256d Load4(const double* p) {
  return _mm256_loadu_pd(p);
}

// Samples i .. i + 3 of lines k and count - 1 - k added.
template <class T>
__attribute__((target("avx2,fma"))) inline __m256d Pair4(const T* const* line, size_t count,
                                                         size_t k, int i) {
  return _mm256_add_pd(Load4(line[k] + i), Load4(line[count - 1 - k] + i));
}

// The same with AVX2 and FMA, chosen at run time, from output x on: this is the inner loop
// of every filter. Outputs x .. x + 4 kVectors - 1 in kVectors vectors of four doubles.
template <int kVectors, bool kFolded, class T>
__attribute__((target("avx2,fma"))) inline void WeightedBlockAvx2(int x, const T* const* line,
                                                                  const double* weight,
                                                                  size_t count, const Sink& sink) {
  // The first step starts the sums (from +0, as the plain loop does), so that no path skips
  // every step: with one, the compiler kept the sums in memory. Folded lists have two lines
  // or more, plain ones one or more.
  __m256d s[kVectors];
  const __m256d zero = _mm256_setzero_pd();
  if constexpr (kFolded) {
    const size_t half = count / 2;
    const __m256d first = _mm256_set1_pd(weight[0]);
    for (int v = 0; v < kVectors; ++v)
      s[v] = _mm256_fmadd_pd(first, Pair4(line, count, 0, x + 4 * v), zero);
    for (size_t k = 1; k < half; ++k) {
      const __m256d wt = _mm256_set1_pd(weight[k]);
      for (int v = 0; v < kVectors; ++v)
        s[v] = _mm256_fmadd_pd(wt, Pair4(line, count, k, x + 4 * v), s[v]);
    }
    if (count % 2 != 0) {
      const T* c = line[half] + x;
      const __m256d wt = _mm256_set1_pd(weight[half]);
      for (int v = 0; v < kVectors; ++v) s[v] = _mm256_fmadd_pd(wt, Load4(c + 4 * v), s[v]);
    }
  } else {
    const __m256d first = _mm256_set1_pd(weight[0]);
    for (int v = 0; v < kVectors; ++v)
      s[v] = _mm256_fmadd_pd(first, Load4(line[0] + x + 4 * v), zero);
    for (size_t k = 1; k < count; ++k) {
      const T* a = line[k] + x;
      const __m256d wt = _mm256_set1_pd(weight[k]);
      for (int v = 0; v < kVectors; ++v) s[v] = _mm256_fmadd_pd(wt, Load4(a + 4 * v), s[v]);
    }
  }
  // Into the sink from the registers: each conversion rounds as static_cast<float> does.
  if (sink.sums && sink.rounded) {
    for (int v = 0; v < kVectors; ++v) {
      _mm256_storeu_pd(sink.sums + x + 4 * v, _mm256_cvtps_pd(_mm256_cvtpd_ps(s[v])));
    }
  } else if (sink.sums) {
    for (int v = 0; v < kVectors; ++v) _mm256_storeu_pd(sink.sums + x + 4 * v, s[v]);
  } else if (sink.add) {
    for (int v = 0; v < kVectors; ++v) {
      float* out = sink.out + x + 4 * v;
      _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_add_pd(Load4(out), s[v])));
    }
  } else {
    for (int v = 0; v < kVectors; ++v) _mm_storeu_ps(sink.out + x + 4 * v, _mm256_cvtpd_ps(s[v]));
  }
}

// 32 outputs in eight vectors are enough independent sums to hide the latency of the
// multiply-adds and few enough to stay in the sixteen registers. What is left goes eight
// at a time, as the AVX-512 form takes it: both forms then fuse the same outputs' sums and
// leave the same last few to the plain loop, so a machine with either gives the same bits.
template <bool kFolded, class T>
__attribute__((target("avx2,fma"))) void WeightedLinesAvx2(const T* const* line,
                                                           const double* weight, size_t count,
                                                           int n, const Sink& sink) {
  int x = 0;
  for (; x + 32 <= n; x += 32) WeightedBlockAvx2<8, kFolded>(x, line, weight, count, sink);
  for (; x + 8 <= n; x += 8) WeightedBlockAvx2<2, kFolded>(x, line, weight, count, sink);
  WeightedLinesFrom<kFolded>(x, line, weight, count, n, sink);
}

// Eight samples of a line as doubles.
__attribute__((target("avx512f,avx2,fma"))) inline __m512d Load8(const float* p) {
  return _mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(p));
}
__attribute__((target("avx512f,avx2,fma"))) inline __m512d Load8(const double* p) {
  return _mm512_loadu_pd(p);
}

// Samples i .. i + 7 of lines k and count - 1 - k added.
template <class T>
__attribute__((target("avx512f,avx2,fma"))) inline __m512d Pair8(const T* const* line, size_t count,
                                                                 size_t k, int i) {
  return _mm512_add_pd(Load8(line[k] + i), Load8(line[count - 1 - k] + i));
}

// Outputs x .. x + 8 kVectors - 1 with AVX-512, kVectors vectors of eight sums.
template <int kVectors, bool kFolded, class T>
__attribute__((target("avx512f,avx2,fma"))) inline void WeightedBlockAvx512(
    int x, const T* const* line, const double* weight, size_t count, const Sink& sink) {
  // The first step starts the sums (from +0, as the plain loop does), so that no path skips
  // every step: with one, the compiler kept the sums in memory. Folded lists have two lines
  // or more, plain ones one or more.
  __m512d s[kVectors];
  const __m512d zero = _mm512_setzero_pd();
  if constexpr (kFolded) {
    const size_t half = count / 2;
    const __m512d first = _mm512_set1_pd(weight[0]);
    for (int v = 0; v < kVectors; ++v)
      s[v] = _mm512_fmadd_pd(first, Pair8(line, count, 0, x + 8 * v), zero);
    for (size_t k = 1; k < half; ++k) {
      const __m512d wt = _mm512_set1_pd(weight[k]);
      for (int v = 0; v < kVectors; ++v)
        s[v] = _mm512_fmadd_pd(wt, Pair8(line, count, k, x + 8 * v), s[v]);
    }
    if (count % 2 != 0) {
      const T* c = line[half] + x;
      const __m512d wt = _mm512_set1_pd(weight[half]);
      for (int v = 0; v < kVectors; ++v) s[v] = _mm512_fmadd_pd(wt, Load8(c + 8 * v), s[v]);
    }
  } else {
    const __m512d first = _mm512_set1_pd(weight[0]);
    for (int v = 0; v < kVectors; ++v)
      s[v] = _mm512_fmadd_pd(first, Load8(line[0] + x + 8 * v), zero);
    for (size_t k = 1; k < count; ++k) {
      const T* a = line[k] + x;
      const __m512d wt = _mm512_set1_pd(weight[k]);
      for (int v = 0; v < kVectors; ++v) s[v] = _mm512_fmadd_pd(wt, Load8(a + 8 * v), s[v]);
    }
  }
  // Into the sink from the registers: each conversion rounds as static_cast<float> does.
  if (sink.sums && sink.rounded) {
    for (int v = 0; v < kVectors; ++v) {
      const __m256 f = _mm512_maskz_cvtpd_ps(0xff, s[v]);
      _mm512_storeu_pd(sink.sums + x + 8 * v, _mm512_maskz_cvtps_pd(0xff, f));
    }
  } else if (sink.sums) {
    for (int v = 0; v < kVectors; ++v) _mm512_storeu_pd(sink.sums + x + 8 * v, s[v]);
  } else if (sink.add) {
    for (int v = 0; v < kVectors; ++v) {
      float* out = sink.out + x + 8 * v;
      _mm256_storeu_ps(out, _mm512_maskz_cvtpd_ps(0xff, _mm512_add_pd(Load8(out), s[v])));
    }
  } else {
    for (int v = 0; v < kVectors; ++v) {
      _mm256_storeu_ps(sink.out + x + 8 * v, _mm512_maskz_cvtpd_ps(0xff, s[v]));
    }
  }
}

// The same with AVX-512: twice the sums per vector. Each lane adds the same fused
// multiply-adds in the same order as in the AVX2 form, over the same outputs, so both give
// the same bits.
template <bool kFolded, class T>
__attribute__((target("avx512f,avx2,fma"))) void WeightedLinesAvx512(const T* const* line,
                                                                     const double* weight,
                                                                     size_t count, int n,
                                                                     const Sink& sink) {
  int x = 0;
  for (; x + 64 <= n; x += 64) WeightedBlockAvx512<8, kFolded>(x, line, weight, count, sink);
  // What is left, eight at a time.
  for (; x + 8 <= n; x += 8) WeightedBlockAvx512<1, kFolded>(x, line, weight, count, sink);
  WeightedLinesFrom<kFolded>(x, line, weight, count, n, sink);
}
#endif

#ifdef ZEP_FILTER_AVX2
__attribute__((target("avx2,fma"))) void WidenAvx2(const float* in, double* out, int64_t n) {
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, Load4(in + i));
  for (; i < n; ++i) out[i] = in[i];
}

__attribute__((target("avx512f,avx2,fma"))) void WidenAvx512(const float* in, double* out,
                                                             int64_t n) {
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) _mm512_storeu_pd(out + i, Load8(in + i));
  for (; i < n; ++i) out[i] = in[i];
}
#endif

// The best form the processor has.
LinesForm BestForm() {
#ifdef ZEP_FILTER_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
  if (avx512) return LinesForm::Avx512;
  if (avx2) return LinesForm::Avx2;
#endif
  return LinesForm::Portable;
}

std::atomic<LinesForm> chosenForm{LinesForm::Best};

template <bool kFolded, class T>
void WeightedLinesIn(LinesForm form, const T* const* line, const double* weight, size_t count,
                     int n, const Sink& sink) {
  switch (form) {
#ifdef ZEP_FILTER_AVX2
    case LinesForm::Avx512:
      return WeightedLinesAvx512<kFolded>(line, weight, count, n, sink);
    case LinesForm::Avx2:
      return WeightedLinesAvx2<kFolded>(line, weight, count, n, sink);
#endif
    default:
      return WeightedLinesPortable<kFolded>(line, weight, count, n, sink);
  }
}

template <class T>
void WeightedLinesOf(const T* const* line, const double* weight, size_t count, int n,
                     const Sink& sink) {
  if (count == 0) return WeightedLinesPortable<false>(line, weight, count, n, sink);
  LinesForm form = chosenForm.load(std::memory_order_relaxed);
  if (form == LinesForm::Best) form = BestForm();
  if (Mirrored(weight, count)) return WeightedLinesIn<true>(form, line, weight, count, n, sink);
  WeightedLinesIn<false>(form, line, weight, count, n, sink);
}
}  // namespace

bool UseLinesForm(LinesForm form) {
  const LinesForm best = BestForm();
  const bool available = form == LinesForm::Best || form == LinesForm::Portable ||
                         (form == LinesForm::Avx2 && best != LinesForm::Portable) ||
                         (form == LinesForm::Avx512 && best == LinesForm::Avx512);
  if (available) chosenForm.store(form, std::memory_order_relaxed);
  return available;
}

void WidenLine(const float* in, double* out, int64_t n) {
  // Exact in every form: only the speed differs.
  switch (BestForm()) {
#ifdef ZEP_FILTER_AVX2
    case LinesForm::Avx512:
      return WidenAvx512(in, out, n);
    case LinesForm::Avx2:
      return WidenAvx2(in, out, n);
#endif
    default:
      std::copy(in, in + n, out);
  }
}

void WeightedLines(const float* const* line, const double* weight, size_t count, int n,
                   const Sink& sink) {
  WeightedLinesOf(line, weight, count, n, sink);
}

void WeightedLines(const double* const* line, const double* weight, size_t count, int n,
                   const Sink& sink) {
  WeightedLinesOf(line, weight, count, n, sink);
}

void SumSourceRows(const RowSources& sources, const float* const* in, float* const* out, int width,
                   bool add) {
  size_t most = 1;
  for (const auto& s : sources) most = std::max(most, s.size());
  ParallelBlocks(int64_t(sources.size()), BlockFor(int64_t(width) * int64_t(most)),
                 [&](int64_t y0, int64_t y1) {
                   Lines lines;
                   for (int64_t y = y0; y < y1; ++y) {
                     lines.clear();
                     for (const auto& [r, w] : sources[size_t(y)]) lines.push(in[r], w);
                     lines.apply(width, {nullptr, out[y], add});
                   }
                 });
}
