// Unsharp Mask (Gaussian mode, radius 1 to 5, the defaults: every detail doubled) on a
// 4000 x 3000 float RGB picture beside OpenCV's composition GaussianBlur + addWeighted
// (interleaved float, the same taps, whole-sample reflection; into results kept from call
// to call, and into fresh ones) and ImageMagick's
// `convert -unsharp 0xR+1+0` on a 16-bit PPM of the same picture. One thread and all of
// them; best of a few runs. Wall times are noisy on a shared machine, so each line also
// gives the CPU time (at one thread the calling thread's, where ours and OpenCV's run; at
// all of them the process's) and the ratio of those, and the figures of each (user and
// system CPU, peak memory). convert's figure is the whole call less a plain `convert in out` of
// the same file (reading and writing the picture), with MAGICK_THREAD_LIMIT for the count.
// Without convert (package imagemagick) its column is left out. An argument R runs radius R
// alone, without convert.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "image/fpbuffer.h"
#include "numeric/filters/filter.h"
#include "numeric/solvers/sharpen.h"
#include "ops/filters/fpsharpen.h"
#include "peerline.h"
#include "picture.h"
#include "platform/parallel.h"
#include "threads.h"

#ifdef ZEP_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {
constexpr int kW = 4000, kH = 3000;
namespace fs = std::filesystem;

const fpbuffer& Picture() {
  static const fpbuffer image = SmoothNoisyPicture(kW, kH);
  return image;
}

// The picture as a 16-bit binary PPM (the values clamped to 0-255 and scaled by 257).
bool WritePpm(const fs::path& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P6\n%d %d\n65535\n", kW, kH);
  std::vector<unsigned char> row(size_t(kW) * 6);
  bool ok = true;
  for (int y = kH - 1; y >= 0 && ok; --y) {
    for (int x = 0; x < kW; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float v = std::clamp(Picture().plane[c].z[y][x], 0.0f, 255.0f) * 257.0f;
        const unsigned s = unsigned(v + 0.5f);
        row[size_t(6 * x + 2 * c)] = static_cast<unsigned char>(s >> 8);
        row[size_t(6 * x + 2 * c + 1)] = static_cast<unsigned char>(s & 255);
      }
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int only = argc > 1 ? std::atoi(argv[1]) : 0;
  const int all = AllThreads();
  const int runs = 3;
  fpbuffer work;
  const auto reset = [&] { work.copy(Picture()); };
#ifdef ZEP_HAVE_OPENCV
  cv::Mat src(kH, kW, CV_32FC3), blurred, dst;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      for (int c = 0; c < 3; ++c) src.ptr<float>(y)[3 * x + c] = Picture().plane[c].z[y][x];
    }
  }
#endif
  const bool magick = only == 0 && std::system("convert -version >/dev/null 2>&1") == 0;
  const fs::path dir =
      fs::temp_directory_path() / ("zep-bench-unsharp-" + std::to_string(getpid()));
  const fs::path in = dir / "in.ppm", out = dir / "out.ppm";
  const bool files = magick && fs::create_directories(dir) && WritePpm(in);
  if (!magick && only == 0)
    std::printf("convert not found (package imagemagick): its column is left out\n");
  std::printf(
      "%d x %d float RGB, best of %d runs; cpu = the calling thread's CPU time at one "
      "thread, the process's at all\n",
      kW, kH, runs);
  for (const int threads : {1, all}) {
    SetParallelThreads(threads);
    const CpuOf who = threads == 1 ? CpuOf::kThread : CpuOf::kProcess;
    Times plain;
    const std::string limit = "MAGICK_THREAD_LIMIT=" + std::to_string(threads) + " ";
    if (files) plain = BestCommand(runs, limit + "convert " + in.string() + " " + out.string());
    for (int r = 1; r <= 5; ++r) {
      if (only != 0 && r != only) continue;
      const Times ours = Best(
          runs, reset,
          [&] {
            unsharp(work, UnsharpSmoother(0), r, UnsharpResponse, 1, 0, 0, 1, nullptr, false);
          },
          who);
      std::printf("Unsharp Gaussian r%d threads %2d  ZEP %7.1f ms (cpu %7.1f)", r, threads,
                  ours.wall, ours.cpu);
#ifdef ZEP_HAVE_OPENCV
      cv::setNumThreads(threads);
      const int taps = GaussianLength(float(r), 3.0f);
      const Times cv = Best(
          runs, [] {},
          [&] {
            cv::GaussianBlur(src, blurred, cv::Size(taps, taps), r, r, cv::BORDER_REFLECT);
            cv::addWeighted(src, 2.0, blurred, -1.0, 0.0, dst);
          },
          who);
      std::printf("   OpenCV %7.1f ms (cpu %7.1f)  ratio %4.2f (cpu %4.2f)", cv.wall, cv.cpu,
                  ours.wall / cv.wall, ours.cpu / cv.cpu);
      // The same calls with results made afresh each time, as ours are: a reused result
      // spares OpenCV the fresh pages that ours pays for, which would flatter it.
      const Times fresh = Best(
          runs, [] {},
          [&] {
            cv::Mat b, d;
            cv::GaussianBlur(src, b, cv::Size(taps, taps), r, r, cv::BORDER_REFLECT);
            cv::addWeighted(src, 2.0, b, -1.0, 0.0, d);
          },
          who);
      std::printf("   OpenCV fresh %7.1f ms (cpu %7.1f)  ratio %4.2f (cpu %4.2f)", fresh.wall,
                  fresh.cpu, ours.wall / fresh.wall, ours.cpu / fresh.cpu);
#else
      const Times cv, fresh;
#endif
      Times im;
      if (files && plain.wall > 0) {
        const std::string unsharp = limit + "convert " + in.string() + " -unsharp 0x" +
                                    std::to_string(r) + "+1+0 " + out.string();
        im = BestCommand(runs, unsharp);
        if (im.wall > 0) {
          std::printf("   convert -unsharp %7.1f ms (less i/o %7.1f)  ratio %4.2f", im.wall,
                      im.wall - plain.wall, ours.wall / std::max(1e-3, im.wall - plain.wall));
        }
      }
      std::printf("\n");
      RowFigures(
          threads,
          {{"ZEP", ours}, {"OpenCV", cv}, {"OpenCV fresh", fresh}, {"convert -unsharp", im}});
    }
  }
  SetParallelThreads(0);
  std::error_code ignored;
  fs::remove(in, ignored);
  fs::remove(out, ignored);
  fs::remove(dir, ignored);
  return 0;
}
