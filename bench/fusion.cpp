// Exposure fusion ("Pyramid Fusion") of a bracket of grey 8-bit exposures, with one thread
// and with all of them, beside the peers in one run:
// - ours in memory: every exposure parked (in memory, as the command parks it) and weighed,
//   the pyramids blended (the weights of the peers: exposure weight alone, width
//   0.2/sqrt(3) of 255 so that on grey pictures the bell of each channel multiplied over
//   three is ours; and our defaults, contrast times saturation times exposure);
// - ours file to file: the PNG exposures read, fused and the result written as PNG;
// - OpenCV's MergeMertens(0, 0, 1) timed in memory (bench/fusion_peer.py), and the PSNR of
//   our result against it;
// - enfuse with exposure weight 1, saturation and contrast weights 0 and the same width,
//   file to file (PNG in, PNG out), with OMP_NUM_THREADS 1 and unset.
// - the whole road of the command, process to process: the exposures as 8-bit and as
//   16-bit RGB TIFFs (uncompressed), zep-run's "Pyramid Fusion" at our defaults saving a
//   16-bit TIFF, beside enfuse with its weights as near ours as its options go (contrast,
//   saturation and exposure weights 1, exposure width 0.1, the smallest contrast window, 3)
//   and beside enfuse at its own defaults, each writing a 16-bit TIFF; the 8-bit frames are
//   made by ImageMagick's convert from the 16-bit ones (the row is skipped without it).
// Ratios are our time over the peer's (below 1: we are faster).
//
//   bench_fusion [EXPOSURES WIDTH HEIGHT]   (default: 3 of 3000 x 2000)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "fileio/png.h"
#include "fileio/tiffwrite.h"
#include "image/fpbuffer.h"
#include "ops/stacking/fusion.h"
#include "peerline.h"
#include "platform/format.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/programdir.h"

namespace fs = std::filesystem;

namespace {
constexpr float kGreyWidth = 0.11547005f;  // 0.2 / sqrt(3)

// Exposure e of count, from -2 to +2 stops, of a scene of blobs and texture spanning some
// five stops, gamma 2.2, quantised to 8 bits; grey in all three channels.
fpbuffer Exposure(int w, int h, int e, int count) {
  const double stops = count > 1 ? -2.0 + 4.0 * e / (count - 1) : 0.0;
  fpbuffer image(w, h, cspace::kDefault);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double fx = x * 120.0 / w, fy = y * 90.0 / h;
      const double log2 = 1.5 * std::sin(fx / 6.0) * std::cos(fy / 7.0) +
                          0.8 * std::sin(x / 2.3 + y / 3.1) + 0.5 * std::cos(x * 1.3 - y * 0.7);
      const double v = 255.0 * std::pow(std::pow(2.0, log2 + stops) / 4.0, 1 / 2.2);
      const float q = float(std::clamp(std::round(v), 0.0, 255.0));
      for (int c = 0; c < 3; ++c) image.plane[c].z[y][x] = q;
    }
  }
  return image;
}

FusionWeightParams PeerWeights() {
  FusionWeightParams p;
  p.wc = p.ws = 0;
  p.we = 1;
  p.sigma = kGreyWidth;
  return p;
}

Times Peer(const std::string& command) {
  bool ok = false;
  const Times t = Command(command, &ok);
  if (!ok) std::printf("peer failed: %s\n", command.c_str());
  return t;
}

// The measurements the peer script prints for threads 1 and all, not taken when it did not
// run.
void MergeMertens(const fs::path& dir, int count, int w, int h, Times times[2]) {
  times[0] = times[1] = {};
  int next = 0;
  const std::string cmd = std::string("/usr/bin/python3 ") + ZEP_BENCH_DIR + "/fusion_peer.py " +
                          dir.string() + " " + std::to_string(count) + " " + std::to_string(w) +
                          " " + std::to_string(h);
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
      Times t;
      if (ReadTimes(line, t)) {
        if (next < 2) times[next++] = t;
      } else {
        std::fputs(line, stdout);
      }
    }
    pclose(p);
  }
}
// A command's measurement, not taken when it failed or left no file at out.
Times Process(const std::string& command, const fs::path& out) {
  fs::remove(out);
  const Times t = Peer(command + " >/dev/null 2>&1");
  return fs::exists(out) ? t : Times{};
}

// The whole roads of ours and enfuse's on TIFF exposures of 16 and of 8 bits.
void WholeRoads(const std::vector<fpbuffer>& frames, const fs::path& dir, int all) {
  std::vector<std::string> wide, narrow;
  for (size_t e = 0; e < frames.size(); ++e) {
    wide.push_back((dir / Format("w%zu.tif", e)).string());
    if (const char* error = WriteTiffFloat(frames[e], wide.back(), false)) {
      std::printf("cannot write %s: %s\n", wide.back().c_str(), error);
      return;
    }
    narrow.push_back((dir / Format("n%zu.tif", e)).string());
    if (std::system(("convert " + wide.back() + " -depth 8 -compress none " + narrow.back() +
                     " >/dev/null 2>&1")
                        .c_str()) != 0) {
      narrow.clear();
    }
  }
  const fs::path out = dir / "road.tif";
  for (const std::vector<std::string>* files : {&narrow, &wide}) {
    if (files->empty()) {
      std::printf("8-bit exposures not made (ImageMagick's convert): their rows are skipped\n");
      continue;
    }
    std::string list;
    for (const std::string& f : *files) list += f + " ";
    const fs::path script = dir / "fuse.zep";
    std::ofstream(script) << "new\nset autoQuery False\nset stackMode Pyramid Fusion\n"
                          << "set tiffBitDepth 16\nanswer files " << list << "\ncommand Stacking\n"
                          << "save " << out.string() << "\nquit\n";
    const char* bits = files == &wide ? "16-bit" : "8-bit";
    for (int threads : {1, all}) {
      const std::string omp = threads == 1 ? "OMP_NUM_THREADS=1 " : "";
      const Times ours =
          Process(std::string(ZEP_RUN) + " --threads " + std::to_string(threads) + " --home " +
                      (dir / "road-home").string() + " " + script.string(),
                  out);
      const Times near = Process(omp +
                                     "enfuse --exposure-weight=1 --saturation-weight=1 "
                                     "--contrast-weight=1 --exposure-width=0.1 "
                                     "--contrast-window-size=3 --depth=16 -o " +
                                     out.string() + " " + list,
                                 out);
      const Times plain = Process(omp + "enfuse --depth=16 -o " + out.string() + " " + list, out);
      const std::string job = Format("fusion road, %s TIFF", bits);
      Line(job.c_str(), threads, ours, "enfuse, weights as ours", near);
      Line(job.c_str(), threads, ours, "enfuse, its defaults", plain);
    }
  }
  fs::remove(out);
}
}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int count = 3, w = 3000, h = 2000;
  if (argc == 4) {
    count = std::max(2, std::atoi(argv[1]));
    w = std::max(8, std::atoi(argv[2]));
    h = std::max(8, std::atoi(argv[3]));
  }
  const fs::path dir =
      fs::temp_directory_path() / (std::string("zep-bench-fusion-") + std::to_string(::getpid()));
  fs::create_directories(dir);
  InitProgramDirectory(dir / "home");
  std::printf("%d exposures of %d x %d (%.1f MP)\n", count, w, h, w * double(h) * 1e-6);

  std::vector<fpbuffer> frames;
  std::vector<std::string> files;
  for (int e = 0; e < count; ++e) {
    frames.push_back(Exposure(w, h, e, count));
    files.push_back((dir / Format("e%d.png", e)).string());
    if (const char* error = WritePng(frames.back(), files.back(), 8, 1)) {
      std::printf("cannot write %s: %s\n", files.back().c_str(), error);
      return 1;
    }
  }
  const int all = [] {
    SetParallelThreads(0);
    return ParallelThreads();
  }();
  Times matched[2], defaults[2], road[2];
  fpbuffer result;
  // The planes wait in memory as far as the command lets them.
  const uint64_t budget = GetPlatform().Memory().availPhys / 2;
  for (int t = 0; t < 2; ++t) {
    SetParallelThreads(t == 0 ? 1 : all);
    matched[t] =
        Timed([&] { result = ops::stacking::FuseFrames(frames, PeerWeights(), 0, 1.0f, budget); });
    defaults[t] =
        Timed([&] { ops::stacking::FuseFrames(frames, FusionWeightParams{}, 0, 1.0f, budget); });
    road[t] = Timed([&] {
      std::vector<fpbuffer> loaded(static_cast<size_t>(count));
      for (int e = 0; e < count; ++e) {
        ImageFileInfo info;
        loaded[size_t(e)].setcode(cspace::kDefault);
        LoadPng(loaded[size_t(e)], files[size_t(e)], info);
      }
      const fpbuffer fused = ops::stacking::FuseFrames(loaded, PeerWeights(), 0, 1.0f, budget);
      WritePng(fused, (dir / "ours.png").string(), 8, 1);
    });
  }
  SetParallelThreads(0);
  {
    // Channel 0 of our result, rows top down, for the PSNR against the peer.
    std::ofstream out(dir / "ours.f32", std::ios::binary);
    for (int y = h - 1; y >= 0; --y) {
      out.write(reinterpret_cast<const char*>(result.plane[0].z[y]), std::streamsize(4 * w));
    }
  }

  Times mertens[2];
  MergeMertens(dir, count, w, h, mertens);
  std::string list;
  for (const std::string& f : files) list += f + " ";
  Times enfuse[2];
  for (int t = 0; t < 2; ++t) {
    const std::string threads = t == 0 ? "OMP_NUM_THREADS=1 " : "";
    enfuse[t] = Peer(threads + "enfuse --exposure-weight=1 --saturation-weight=0 " +
                     "--contrast-weight=0 --exposure-width=" + std::to_string(kGreyWidth) + " -o " +
                     (dir / "enfuse.png").string() + " " + list + ">/dev/null 2>&1");
    if (!fs::exists(dir / "enfuse.png")) enfuse[t] = {};
    fs::remove(dir / "enfuse.png");
  }
  for (int t = 0; t < 2; ++t) {
    const int threads = t == 0 ? 1 : all;
    Line("fusion, peer weights", threads, matched[t], "cv2 MergeMertens", mertens[t]);
    Line("fusion file to file", threads, road[t], "enfuse file to file", enfuse[t]);
    Line("fusion, our defaults", threads, defaults[t], "", {});
  }
  WholeRoads(frames, dir, all);
  ShutDownProgramDirectory();
  fs::remove_all(dir);
}
