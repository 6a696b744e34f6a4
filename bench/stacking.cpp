// Layer matching and gradient-domain work on a 6000 x 4000 float plane (24 Mpixel), with
// one thread and with all of them:
// - a Laplacian pyramid built and collapsed (limit 4), beside OpenCV's pyrDown/pyrUp doing
//   the same (the functions cv2.pyrDown/pyrUp bind), single-threaded and with its default
//   threads;
// - one pyramidcg iteration (limit 4, planar differences) as GB/s of the planes it works
//   on (the solution and its two target pyramids), beside a plain copy of those planes, by
//   wall time and again by the process's CPU time (the steadier on a busy machine);
// - the levels match of a pair (percentile 5, increment 2.5), beside scikit-image's
//   match_histograms (single-threaded numpy).
// Ratios are the peer's time over ours (above 1: we are faster); for the copy, the copy's
// time over the iteration's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "numeric/core/matrix.h"
#include "numeric/core/matrixarray.h"
#include "numeric/solvers/cgsolve.h"
#include "numeric/solvers/matching.h"
#include "numeric/solvers/pyramid.h"
#include "peerline.h"
#include "threads.h"

#ifdef ZEP_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {
constexpr int kWidth = 6000, kHeight = 4000, kLimit = 4;

// Our figures by job, at one thread ([0]) and at all of them ([1]).
std::map<std::string, Times> ourTimes[2];
// The bytes of the planes one pyramidcg iteration works on, by the same index.
double cgBytes[2];

const matrix& Plane(int which) {
  static const std::vector<matrix> planes = [] {
    std::vector<matrix> p;
    uint32_t seed = 7;
    for (int c = 0; c < 2; ++c) {
      matrix m(kWidth, kHeight);
      for (int j = 0; j < kHeight; ++j) {
        for (int i = 0; i < kWidth; ++i) {
          seed = seed * 1664525u + 1013904223u;
          const float v = float(128 + 60 * std::sin(i * 0.003 * (c + 1)) * std::cos(j * 0.004) +
                                float(seed >> 24) / 16);
          // The second plane is the first through a gamma curve, as two exposures.
          m.z[j][i] = c == 0 ? v : float(255.0 * std::pow(std::max(v, 0.0f) / 255.0, 0.6));
        }
      }
      p.push_back(std::move(m));
    }
    return p;
  }();
  return planes[size_t(which)];
}

void Pyramid(benchmark::State& state, bool all) {
  SetParallelThreads(all ? 0 : 1);
  const matrix& plane = Plane(0);
  for (auto _ : state) {
    ourTimes[all]["pyramid"] = Timed([&] {
      matrixarray levels;
      pyramid(levels, plane, kLimit, true);
      collapse(levels);
      benchmark::DoNotOptimize(levels[0].x);
    });
  }
  state.counters["threads"] = ParallelThreads();
  SetParallelThreads(0);
}

int64_t Bytes(const matrixarray& a) {
  int64_t b = 0;
  for (int i = 0; i < a.n; ++i) b += int64_t(a[i].n) * 4;
  return b;
}

// One iteration: the time of 21 less that of 1, over 20; each the shorter of two runs, as
// the first call also pays for the pages of every plane it makes.
void PyramidCg(benchmark::State& state, bool all) {
  SetParallelThreads(all ? 0 : 1);
  matrixarray gauss, g1, g2;
  gradpyramid(Plane(1), gauss, g1, g2, kLimit, false);
  const int64_t bytes = int64_t(Plane(0).n) * 4 + Bytes(g1) + Bytes(g2);
  for (auto _ : state) {
    // Wall and process CPU: on a busy machine the CPU figure is the steadier one.
    Times runs[2];
    for (int run = 0; run < 3; ++run) {
      int k = 0;
      for (int iterations : {1, 21}) {
        matrix x(Plane(0));
        KeepBest(runs[k++], Timed([&] { pyramidcg(x, iterations, g1, g2, kLimit, false); }));
        benchmark::DoNotOptimize(x.x);
      }
    }
    ourTimes[all]["pyramidcg"] = Scaled(Less(runs[1], runs[0]), 1.0 / 20);
    // The plain copy of the same planes, one block each, into planes of their own; the
    // best of three.
    std::vector<matrix> to;
    to.emplace_back(kWidth, kHeight);
    for (const matrixarray* a : {&g1, &g2})
      for (int i = 0; i < a->n; ++i) to.emplace_back((*a)[i].nx, (*a)[i].ny);
    for (matrix& m : to) m.zero();  // the pages are there before the clock starts
    std::vector<const matrix*> from{&Plane(0)};
    for (const matrixarray* a : {&g1, &g2})
      for (int i = 0; i < a->n; ++i) from.push_back(&(*a)[i]);
    ourTimes[all]["copy"] = Best(
        3, [] {},
        [&] {
          for (size_t p = 0; p < from.size(); ++p) {
            const matrix& f = *from[p];
            const int64_t chunk = 1 << 16;
            ParallelBlocks((f.n + chunk - 1) / chunk, 1, [&](int64_t b0, int64_t b1) {
              for (int64_t b = b0; b < b1; ++b) {
                const int64_t e0 = b * chunk, e1 = std::min<int64_t>(f.n, e0 + chunk);
                std::memcpy(to[p].x + e0, f.x + e0, size_t(e1 - e0) * 4);
              }
            });
          }
        });
    benchmark::DoNotOptimize(to[0].x);
    cgBytes[all] = double(bytes);
  }
  state.counters["threads"] = ParallelThreads();
  SetParallelThreads(0);
}

void Levels(benchmark::State& state, bool all) {
  SetParallelThreads(all ? 0 : 1);
  for (auto _ : state) {
    matrix x(Plane(0));
    ourTimes[all]["levels"] = Timed([&] { ::matchlevels(x, Plane(1), 5.0f, 2.5f); });
    benchmark::DoNotOptimize(x.x);
  }
  state.counters["threads"] = ParallelThreads();
  SetParallelThreads(0);
}

#ifdef ZEP_HAVE_OPENCV
// The same Laplacian pyramid with OpenCV: as many levels, each the reduction of the one
// before, every level but the coarsest less the expansion of the next; then collapsed.
Times OpenCvPyramid(int threads) {
  cv::setNumThreads(threads);
  const matrix& plane = Plane(0);
  cv::Mat source(kHeight, kWidth, CV_32F, const_cast<float*>(plane.x));
  std::vector<int> widths, heights;
  const int count = PyramidLevelSizes(kWidth, kHeight, kLimit, widths, heights);
  const Times t = Timed([&] {
    std::vector<cv::Mat> levels(static_cast<size_t>(count));
    levels[0] = source;
    for (int i = 1; i < count; ++i) cv::pyrDown(levels[size_t(i - 1)], levels[size_t(i)]);
    cv::Mat up;
    for (int i = 0; i + 1 < count; ++i) {
      cv::pyrUp(levels[size_t(i + 1)], up, levels[size_t(i)].size());
      levels[size_t(i)] = levels[size_t(i)] - up;
    }
    for (int i = count - 2; i >= 0; --i) {
      cv::pyrUp(levels[size_t(i + 1)], up, levels[size_t(i)].size());
      levels[size_t(i)] += up;
    }
  });
  cv::setNumThreads(-1);
  return t;
}
#endif

// The peer's figures of match_histograms, not taken when scikit-image is missing.
Times SkimageMatch() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zep-bench-stacking";
  std::filesystem::create_directories(dir);
  for (int c = 0; c < 2; ++c) {
    std::ofstream((dir / (std::to_string(c) + ".f32")).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(Plane(c).x), std::streamsize(Plane(c).n) * 4);
  }
  const std::string cmd = "/usr/bin/python3 " + std::string(ZEP_BENCH_DIR) +
                          "/stacking_peer.py match " + (dir / "0.f32").string() + " " +
                          (dir / "1.f32").string() + " " + std::to_string(Plane(0).n) +
                          " 2>/dev/null";
  Times t;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char line[512] = {};
    if (!std::fgets(line, sizeof line, p) || !ReadTimes(line, t)) t = {};
    if (pclose(p) != 0) t = {};
  }
  std::filesystem::remove_all(dir);
  return t;
}

// A row of rates: scale over our seconds and over the peer's, by wall or by CPU time, and
// the peer's time over ours; then the figures of both.
void Row(const char* job, int threads, const Times& ours, const char* peer, const Times& theirs,
         const char* unit, double scale, By by = By::kWall) {
  if (ours.wall <= 0) return;  // not run (a filter left it out)
  const auto seconds = [by](const Times& t) { return 1e-3 * (by == By::kCpu ? t.cpu : t.wall); };
  if (theirs.wall <= 0) {
    std::printf("%-24s %7d %10.2f | %-26s %10s\n", job, threads, scale / seconds(ours), peer,
                "missing");
  } else {
    std::printf("%-24s %7d %10.2f | %-26s %10.2f %7.2f   %s\n", job, threads, scale / seconds(ours),
                peer, scale / seconds(theirs), seconds(theirs) / seconds(ours), unit);
  }
  RowFigures(threads, ours, peer, theirs);
}

void ComparePeers() {
  const double mpix = double(kWidth) * kHeight * 1e-6;
  std::printf("\n%-24s %7s %10s | %-26s %10s %7s\n", "job", "threads", "ours", "peer", "peer",
              "ratio");
  for (int all = 0; all < 2; ++all) {
    const int threads = all ? AllThreads() : 1;
#ifdef ZEP_HAVE_OPENCV
    const Times cv = OpenCvPyramid(all ? -1 : 1);
#else
    const Times cv;
#endif
    Row("pyramid + collapse", threads, ourTimes[all]["pyramid"],
        all ? "cv pyrDown/pyrUp default" : "cv pyrDown/pyrUp 1 thread", cv, "Mpixel/s", mpix);
    const double gb = cgBytes[all] * 1e-9;
    Row("pyramidcg iteration", threads, ourTimes[all]["pyramidcg"], "copy of its planes",
        ourTimes[all]["copy"], "GB/s", gb);
    Row("pyramidcg iteration cpu", threads, ourTimes[all]["pyramidcg"], "copy of its planes cpu",
        ourTimes[all]["copy"], "GB/s", gb, By::kCpu);
  }
  const Times sk = SkimageMatch();
  for (int all = 0; all < 2; ++all) {
    Row("levels match", all ? AllThreads() : 1, ourTimes[all]["levels"], "skimage match_histograms",
        sk, "Mpixel/s", mpix);
  }
}
}  // namespace

int main(int argc, char** argv) {
  struct Job {
    const char* name;
    void (*run)(benchmark::State&, bool);
  };
  for (const Job& job :
       {Job{"Pyramid", Pyramid}, Job{"PyramidCg", PyramidCg}, Job{"Levels", Levels}}) {
    for (bool all : {false, true}) {
      const std::string name = std::string(job.name) + (all ? "/all threads" : "/1 thread");
      benchmark::RegisterBenchmark(name.c_str(),
                                   [run = job.run, all](benchmark::State& s) { run(s, all); })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ComparePeers();
  return 0;
}
