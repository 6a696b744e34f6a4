// Correlation of a 4096 x 4096 plane with 5 x 5 and 21 x 21 kernels, and the plane sort of
// the same plane, beside OpenCV's filter2D (the same whole-sample reflection at the
// borders) and std::sort of the same data when OpenCV is present. The "maxdiff" counter
// is the largest difference between our correlation and OpenCV's. Each runs with one
// thread and with all of them (OpenCV with as many).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "noise.h"
#include "numeric/core/matrix.h"
#include "numeric/core/sort.h"
#include "numeric/filters/filter.h"
#include "threads.h"

#ifdef ZEP_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {
// Each side of the square test plane is 4096 samples, so one pass touches about 16.8 million
// samples.
constexpr int kSide = 4096;

// The noise plane is built once, on first call, and every benchmark below shares it; none writes
// to it, and the sorts copy it before sorting.
const matrix& Image() {
  static const matrix image = NoisePlane(kSide, kSide);
  return image;
}

// The square kernel is a Gaussian around the centre (side / 2, exact for odd sides) tilted by 1 +
// 0.1 i, so it is not mirror-symmetric and correlating and convolving with it differ; for side 5
// the centre weighs 1.2 and the corner (4, 4) exp(-3.2) * 1.4 ≈ 0.057 before normalising.
matrix Kernel(int side) {
  matrix k(side, side);
  double sum = 0;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      const double dx = i - side / 2, dy = j - side / 2;
      k.z[j][i] = float(std::exp(-(dx * dx + dy * dy) / (side * 0.5)) * (1 + 0.1 * i));
      sum += k.z[j][i];
    }
  }
  // Dividing by the sum makes the weights add up to 1, so a flat plane passes through unchanged.
  return k.mulscalar(float(1 / sum));
}

// The separable kernel is a symmetric Gaussian exp(-(i - c)² / taps) normalised to sum 1; for 5
// taps the raw weights are 0.449, 0.819, 1, 0.819, 0.449, and the same vector serves for rows and
// columns.
matrix Kernel1D(int taps) {
  matrix k(taps, 1);
  for (int i = 0; i < taps; ++i) k.x[i] = float(std::exp(-std::pow(i - taps / 2, 2) / taps));
  return k.mulscalar(float(1 / k.sum()));
}

// Range 0 is the kernel side read by each benchmark, range 1 the thread count handed to OpenCV.
void FiveAnd21(benchmark::internal::Benchmark* b) { ThreadArgs(b, {5, 21}); }

#ifdef ZEP_HAVE_OPENCV
// OpenCV's own pool follows the same count.
void PeerThreads(const benchmark::State& state) { cv::setNumThreads(int(state.range(1))); }
#endif

// The iteration-invariant rate multiplies the plane's megapixels by the iterations and divides by
// the time, giving megapixels per second.
void Pixels(benchmark::State& state) {
  state.counters["Mpix/s"] = benchmark::Counter(double(kSide) * kSide * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
}  // namespace

static void BM_Correlate(benchmark::State& state) {
  const BenchThreads threads(state, 1);
  const matrix k = Kernel(int(state.range(0)));
  matrix out(kSide, kSide);
  for (auto _ : state) {
    correlate(out, k, Image());
    benchmark::ClobberMemory();
  }
  Pixels(state);
#ifdef ZEP_HAVE_OPENCV
  // The reference run comes after the timed loop, untimed; the cv::Mat headers wrap the existing
  // buffers, and the const_cast only satisfies the constructor, since filter2D reads its source.
  cv::Mat src(kSide, kSide, CV_32F, const_cast<float*>(Image().x));
  cv::Mat ker(k.ny, k.nx, CV_32F, const_cast<float*>(k.x));
  cv::Mat dst;
  // OpenCV's filter2D correlates rather than convolves, and anchor (-1, -1) is the kernel centre,
  // so with the tilted kernel its result is directly comparable to ours.
  cv::filter2D(src, dst, CV_32F, ker, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
  double diff = 0;
  for (int j = 0; j < kSide; ++j) {
    const float* row = dst.ptr<float>(j);
    for (int i = 0; i < kSide; ++i) diff = std::max(diff, double(std::fabs(row[i] - out.z[j][i])));
  }
  state.counters["maxdiff"] = diff;
#endif
}
BENCHMARK(BM_Correlate)->Apply(FiveAnd21)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_CorrelateSeparable(benchmark::State& state) {
  const BenchThreads threads(state, 1);
  const matrix k = Kernel1D(int(state.range(0)));
  matrix out(kSide, kSide);
  for (auto _ : state) {
    correlatexy(out, k, k, Image());
    benchmark::ClobberMemory();
  }
  Pixels(state);
}
BENCHMARK(BM_CorrelateSeparable)->Apply(FiveAnd21)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZEP_HAVE_OPENCV
static void BM_OpenCVFilter2D(benchmark::State& state) {
  const BenchThreads threads(state, 1);
  const matrix k = Kernel(int(state.range(0)));
  PeerThreads(state);
  cv::Mat src(kSide, kSide, CV_32F, const_cast<float*>(Image().x));
  cv::Mat ker(k.ny, k.nx, CV_32F, const_cast<float*>(k.x));
  // With the output already at its size and type, the timed calls do not allocate it.
  cv::Mat dst(kSide, kSide, CV_32F);
  for (auto _ : state) {
    cv::filter2D(src, dst, CV_32F, ker, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    benchmark::ClobberMemory();
  }
  Pixels(state);
}
BENCHMARK(BM_OpenCVFilter2D)->Apply(FiveAnd21)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_OpenCVSepFilter2D(benchmark::State& state) {
  const BenchThreads threads(state, 1);
  const matrix k = Kernel1D(int(state.range(0)));
  PeerThreads(state);
  cv::Mat src(kSide, kSide, CV_32F, const_cast<float*>(Image().x));
  // A single row of k.n taps is passed as both the row and the column kernel.
  cv::Mat ker(1, k.n, CV_32F, const_cast<float*>(k.x));
  cv::Mat dst(kSide, kSide, CV_32F);
  for (auto _ : state) {
    cv::sepFilter2D(src, dst, CV_32F, ker, ker, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    benchmark::ClobberMemory();
  }
  Pixels(state);
}
BENCHMARK(BM_OpenCVSepFilter2D)->Apply(FiveAnd21)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

static void BM_SortPlane(benchmark::State& state) {
  const BenchThreads threads(state, 0);
  matrix work(kSide, kSide);
  for (auto _ : state) {
    // The copy is kept out of the time; without it each run after the first would sort already
    // sorted data.
    state.PauseTiming();
    work.copydata(Image());
    state.ResumeTiming();
    sort(work);
    benchmark::ClobberMemory();
  }
  Pixels(state);
}
BENCHMARK(BM_SortPlane)->Apply(OneAndAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_StdSort(benchmark::State& state) {
  const BenchThreads threads(state, 0);
  std::vector<float> work(size_t(kSide) * kSide);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), Image().x, work.size() * sizeof(float));
    state.ResumeTiming();
    // std::sort runs on the calling thread alone, whatever the thread count.
    std::sort(work.begin(), work.end());
    benchmark::ClobberMemory();
  }
  Pixels(state);
}
BENCHMARK(BM_StdSort)->Apply(OneAndAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
