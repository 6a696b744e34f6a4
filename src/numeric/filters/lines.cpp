// Weighted sums of float lines in double: the inner loop of the filters and resamplers.
#include "numeric/filters/lines.h"

#include <algorithm>

#include "platform/parallel.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {
// The sums of outputs x .. x + count - 1 into the sink.
inline void StoreSums(const double* sums, int x, int count, const Sink& sink) {
  if (sink.sums) {
    std::copy(sums, sums + count, sink.sums + x);
  } else if (sink.add) {
    float* out = sink.out + x;
    for (int b = 0; b < count; ++b) out[b] = static_cast<float>(out[b] + sums[b]);
  } else {
    float* out = sink.out + x;
    for (int b = 0; b < count; ++b) out[b] = static_cast<float>(sums[b]);
  }
}

// The sums of outputs [x, n) one at a time, for what the blocks leave.
inline void WeightedLinesFrom(int x, const float* const* line, const double* weight, size_t count,
                              int n, const Sink& sink) {
  for (; x < n; ++x) {
    double s = 0.0;
    for (size_t k = 0; k < count; ++k) s += weight[k] * line[k][x];
    StoreSums(&s, x, 1, sink);
  }
}

// sink[x] = the sum over k of weight[k] * line[k][x], for x in [0, n), in double, the terms
// added in the order of the list. The outputs are taken a block at a time and every line is
// applied to the block while its sums stay in registers: a sum per sample kept in memory
// costs a load and a store for every term.
void WeightedLinesPortable(const float* const* line, const double* weight, size_t count, int n,
                           const Sink& sink) {
  constexpr int kBlock = 16;
  int x = 0;
  for (; x + kBlock <= n; x += kBlock) {
    double s[kBlock] = {};
    for (size_t k = 0; k < count; ++k) {
      const float* src = line[k] + x;
      const double wt = weight[k];
      for (int b = 0; b < kBlock; ++b) s[b] += wt * src[b];
    }
    StoreSums(s, x, kBlock, sink);
  }
  WeightedLinesFrom(x, line, weight, count, n, sink);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZEP_FILTER_AVX2 1
// The same with AVX2 and FMA, chosen at run time, from output x on: this is the inner loop
// of every filter. Outputs x .. x + 4 kVectors - 1 in kVectors vectors of four doubles.
template <int kVectors>
__attribute__((target("avx2,fma"))) inline void WeightedBlockAvx2(int x, const float* const* line,
                                                                  const double* weight,
                                                                  size_t count, const Sink& sink) {
  __m256d s[kVectors];
  for (__m256d& v : s) v = _mm256_setzero_pd();
  for (size_t k = 0; k < count; ++k) {
    const float* src = line[k] + x;
    const __m256d wt = _mm256_set1_pd(weight[k]);
    for (int v = 0; v < kVectors; ++v) {
      s[v] = _mm256_fmadd_pd(wt, _mm256_cvtps_pd(_mm_loadu_ps(src + 4 * v)), s[v]);
    }
  }
  double sums[4 * kVectors];
  for (int v = 0; v < kVectors; ++v) _mm256_storeu_pd(sums + 4 * v, s[v]);
  StoreSums(sums, x, 4 * kVectors, sink);
}

// 32 outputs in eight vectors are enough independent sums to hide the latency of the
// multiply-adds and few enough to stay in the sixteen registers. What is left goes eight
// at a time, as the AVX-512 form takes it: both forms then fuse the same outputs' sums and
// leave the same last few to the plain loop, so a machine with either gives the same bits.
__attribute__((target("avx2,fma"))) void WeightedLinesAvx2(int x, const float* const* line,
                                                           const double* weight, size_t count,
                                                           int n, const Sink& sink) {
  for (; x + 32 <= n; x += 32) WeightedBlockAvx2<8>(x, line, weight, count, sink);
  for (; x + 8 <= n; x += 8) WeightedBlockAvx2<2>(x, line, weight, count, sink);
  WeightedLinesFrom(x, line, weight, count, n, sink);
}

// Outputs x .. x + 8 kVectors - 1 with AVX-512, kVectors vectors of eight sums.
template <int kVectors>
__attribute__((target("avx512f,avx2,fma"))) inline void WeightedBlockAvx512(
    int x, const float* const* line, const double* weight, size_t count, const Sink& sink) {
  __m512d s[kVectors];
  for (__m512d& v : s) v = _mm512_setzero_pd();
  for (size_t k = 0; k < count; ++k) {
    const float* src = line[k] + x;
    const __m512d wt = _mm512_set1_pd(weight[k]);
    for (int v = 0; v < kVectors; ++v) {
      s[v] = _mm512_fmadd_pd(wt, _mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(src + 8 * v)), s[v]);
    }
  }
  double sums[8 * kVectors];
  for (int v = 0; v < kVectors; ++v) _mm512_storeu_pd(sums + 8 * v, s[v]);
  StoreSums(sums, x, 8 * kVectors, sink);
}

// The same with AVX-512: twice the sums per vector. Each lane adds the same fused
// multiply-adds in the same order as in the AVX2 form, over the same outputs, so both give
// the same bits.
__attribute__((target("avx512f,avx2,fma"))) void WeightedLinesAvx512(const float* const* line,
                                                                     const double* weight,
                                                                     size_t count, int n,
                                                                     const Sink& sink) {
  int x = 0;
  for (; x + 64 <= n; x += 64) WeightedBlockAvx512<8>(x, line, weight, count, sink);
  // What is left, eight at a time.
  for (; x + 8 <= n; x += 8) WeightedBlockAvx512<1>(x, line, weight, count, sink);
  WeightedLinesFrom(x, line, weight, count, n, sink);
}
#endif
}  // namespace

void WeightedLines(const float* const* line, const double* weight, size_t count, int n,
                   const Sink& sink) {
#ifdef ZEP_FILTER_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
  if (avx512) return WeightedLinesAvx512(line, weight, count, n, sink);
  if (avx2) return WeightedLinesAvx2(0, line, weight, count, n, sink);
#endif
  WeightedLinesPortable(line, weight, count, n, sink);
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
