// The Gaussian blur of a 4000 x 3000 RGB float image (three planes), sigma 1, 2, 3, 10 and
// 32, with one thread and with all of them, beside OpenCV's GaussianBlur of the same picture
// as interleaved floats (the same taps, reflecting borders; into a kept result and into a
// fresh one each call) when OpenCV is present.
// bench/blur_peers.py times the other peers on the same job and prints the ratios; it reads
// our user and system CPU and peak memory from the counters of the same runs.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "numeric/core/matrix.h"
#include "numeric/filters/filter.h"
#include "numeric/filters/gaussblur.h"
#include "numeric/filters/kernels.h"
#include "peerline.h"
#include "threads.h"

#ifdef ZEP_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {
constexpr int kW = 4000, kH = 3000;

matrix* Planes() {
  static matrix planes[3];
  if (planes[0].n == 0) {
    uint32_t seed = 777;
    for (matrix& m : planes) {
      m = matrix(kW, kH);
      for (int k = 0; k < m.n; ++k) {
        seed = seed * 1664525u + 1013904223u;
        m.x[k] = float(seed >> 8) * (255.0f / float(1 << 24));
      }
    }
  }
  return planes;
}

void Sigmas(benchmark::internal::Benchmark* b) { ThreadArgs(b, {1, 2, 3, 10, 32}); }
}  // namespace

// Blurs in place over and over: the cost does not depend on the values.
static void BM_GaussianBlur(benchmark::State& state) {
  const BenchThreads threads(state, 1);
  const float sigma = float(state.range(0));
  matrix* planes = Planes();
  Times best;
  for (auto _ : state) {
    KeepBest(best, Timed([&] {
               for (int c = 0; c < 3; ++c) gaussblur(planes[c], sigma, sigma, nullptr);
             }));
    benchmark::ClobberMemory();
  }
  state.counters["Mpix/s"] =
      benchmark::Counter(double(kW) * kH * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["user_ms"] = best.user;
  state.counters["system_ms"] = best.system;
  state.counters["peak_MB"] = best.peak;
  state.counters["rise_MB"] = best.rise;
}
BENCHMARK(BM_GaussianBlur)->Apply(Sigmas)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZEP_HAVE_OPENCV
// OpenCV's call in two forms: into a result kept from call to call, and into a fresh one each
// call, as ours makes its own buffers. The kept result spares OpenCV the fresh pages ours pays
// for; the fresh one makes it pay for them again: neither form alone is the fair pair.
static void OpenCVGaussianBlur(benchmark::State& state, bool fresh) {
  const BenchThreads threads(state, 1);
  cv::setNumThreads(int(state.range(1)));
  const float sigma = float(state.range(0));
  const matrix* planes = Planes();
  cv::Mat src(kH, kW, CV_32FC3), dst(kH, kW, CV_32FC3);
  for (int y = 0; y < kH; ++y) {
    float* row = src.ptr<float>(y);
    for (int x = 0; x < kW; ++x) {
      for (int c = 0; c < 3; ++c) row[3 * x + c] = planes[c].z[y][x];
    }
  }
  const int taps = GaussianLength(sigma, 3.0f);
  // OpenCV's first call sets itself up for most of a second: not part of the blur.
  cv::GaussianBlur(src, dst, cv::Size(taps, taps), sigma, sigma, cv::BORDER_REFLECT);
  for (auto _ : state) {
    if (fresh) {
      cv::Mat made;
      cv::GaussianBlur(src, made, cv::Size(taps, taps), sigma, sigma, cv::BORDER_REFLECT);
      benchmark::DoNotOptimize(made.data);
    } else {
      cv::GaussianBlur(src, dst, cv::Size(taps, taps), sigma, sigma, cv::BORDER_REFLECT);
    }
    benchmark::ClobberMemory();
  }
  state.counters["Mpix/s"] =
      benchmark::Counter(double(kW) * kH * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
static void BM_OpenCVGaussianBlur(benchmark::State& state) { OpenCVGaussianBlur(state, false); }
BENCHMARK(BM_OpenCVGaussianBlur)->Apply(Sigmas)->Unit(benchmark::kMillisecond)->UseRealTime();
static void BM_OpenCVGaussianBlurFresh(benchmark::State& state) { OpenCVGaussianBlur(state, true); }
BENCHMARK(BM_OpenCVGaussianBlurFresh)->Apply(Sigmas)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK_MAIN();
