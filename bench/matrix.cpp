// Element-wise operations and reductions of a 4096 x 4096 plane, in GB/s of memory
// traffic, beside a plain memcpy of the same size so the figures can be read against the
// machine's memory bandwidth. Each runs with one thread and with all of them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "numeric/core/matrix.h"
#include "threads.h"

namespace {
constexpr int kSide = 4096;
// 4096 × 4096 floats of 4 bytes is 67,108,864 bytes, about 0.067 GB per plane.
constexpr double kPlaneBytes = double(kSide) * kSide * sizeof(float);

matrix& A() {
  // Built once, on the first call, and shared by every benchmark below. The reductions only read
  // it, and the in-place operations work on a copy, so its contents stay the same from one
  // benchmark to the next.
  static matrix a = [] {
    matrix m(kSide, kSide);
    m.ramp(0.0f, 1e-6f);
    return m;
  }();
  return a;
}
matrix& B() {
  static matrix b = [] {
    matrix m(kSide, kSide);
    m.fill(0.5f);
    return m;
  }();
  return b;
}

// planes: how many plane-sized blocks each iteration reads or writes.
void Report(benchmark::State& state, int planes) {
  // An iteration-invariant rate multiplies the value by the iteration count and divides by the
  // elapsed time, so GB becomes GB/s. For memcpy, 2 planes are about 0.134 GB; at 10 ms an
  // iteration that reads 13.4 GB/s.
  state.counters["GB"] = benchmark::Counter(kPlaneBytes * planes * 1e-9,
                                            benchmark::Counter::kIsIterationInvariantRate);
}
}  // namespace

static void BM_Memcpy(benchmark::State& state) {
  const BenchThreads threads(state, 0);
  std::vector<float> dst(size_t(kSide) * kSide);
  for (auto _ : state) {
    // One plane is read and one is written, hence 2 planes in the report.
    std::memcpy(dst.data(), A().x, size_t(kPlaneBytes));
    // Keeps the compiler from dropping stores whose results are never read.
    benchmark::ClobberMemory();
  }
  Report(state, 2);
}
BENCHMARK(BM_Memcpy)->Apply(OneAndAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Add(benchmark::State& state) {
  const BenchThreads threads(state, 0);
  // A working copy, so A is unchanged for the other benchmarks. The sum accumulates over the
  // iterations, and each one reads c and B and writes c: 3 planes.
  matrix c(A());
  for (auto _ : state) {
    c.add(B());
    benchmark::ClobberMemory();
  }
  Report(state, 3);
}
BENCHMARK(BM_Add)->Apply(OneAndAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_MulScalar(benchmark::State& state) {
  const BenchThreads threads(state, 0);
  matrix c(A());
  for (auto _ : state) {
    // A factor this close to 1 changes c only slightly per pass, so many iterations keep its
    // values finite.
    c.mulscalar(1.0000001f);
    benchmark::ClobberMemory();
  }
  Report(state, 2);
}
BENCHMARK(BM_MulScalar)->Apply(OneAndAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Axpy(benchmark::State& state) {
  const BenchThreads threads(state, 0);
  matrix c(A());
  for (auto _ : state) {
    c.axpy(0.25f, B());
    benchmark::ClobberMemory();
  }
  Report(state, 3);
}
BENCHMARK(BM_Axpy)->Apply(OneAndAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Fill(benchmark::State& state) {
  const BenchThreads threads(state, 0);
  // A fresh plane that is only written: 1 plane.
  matrix c(kSide, kSide);
  for (auto _ : state) {
    c.fill(3.0f);
    benchmark::ClobberMemory();
  }
  Report(state, 1);
}
BENCHMARK(BM_Fill)->Apply(OneAndAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Assign(benchmark::State& state) {
  const BenchThreads threads(state, 0);
  matrix c(kSide, kSide);
  for (auto _ : state) {
    // Copy assignment reads A and writes c: 2 planes.
    c = A();
    benchmark::ClobberMemory();
  }
  Report(state, 2);
}
BENCHMARK(BM_Assign)->Apply(OneAndAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Sum(benchmark::State& state) {
  const BenchThreads threads(state, 0);
  // DoNotOptimize keeps the reduction's result, so the call cannot be removed as unused.
  for (auto _ : state) benchmark::DoNotOptimize(A().sum());
  Report(state, 1);
}
BENCHMARK(BM_Sum)->Apply(OneAndAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_SumSq(benchmark::State& state) {
  const BenchThreads threads(state, 0);
  for (auto _ : state) benchmark::DoNotOptimize(A().sumsq());
  Report(state, 1);
}
BENCHMARK(BM_SumSq)->Apply(OneAndAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Dot(benchmark::State& state) {
  const BenchThreads threads(state, 0);
  // The dot product reads A and B: 2 planes.
  for (auto _ : state) benchmark::DoNotOptimize(matrix::dot(A(), B()));
  Report(state, 2);
}
BENCHMARK(BM_Dot)->Apply(OneAndAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_MinMax(benchmark::State& state) {
  const BenchThreads threads(state, 0);
  float lo, hi;
  for (auto _ : state) {
    // The two results come back through references, and each is kept alive on its own.
    A().minmax(lo, hi);
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
  Report(state, 1);
}
BENCHMARK(BM_MinMax)->Apply(OneAndAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
