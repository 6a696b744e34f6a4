// PNG files saved at a level (9 unless ZEP_PNG_LEVEL says another) beside zlib's level 9 of
// the rows libpng would write (its adaptive filter): for each file given, read, saved on
// the threads of ZEP_THREADS (every hardware thread unless set), its zlib stream's bytes and
// the process CPU of the save, beside the bytes of zlib's level 9 with libpng's filtered
// strategy and with the default one (the smaller is the bar) and the CPU of the filtered
// one; and zlib's level 9 of our own rows. The last lines count the files above the bar
// and sum the bytes and CPU of every file. A file the reader refuses is passed over.
//   png-files FILE...
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fileio/png.h"
#include "platform/process.h"

namespace {
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The bytes of a PNG file's IDAT chunks.
std::string ZlibStream(const std::string& file) {
  std::string z;
  for (size_t at = 8; at + 12 <= file.size();) {
    const auto* b = reinterpret_cast<const uint8_t*>(file.data() + at);
    const size_t n = (size_t(b[0]) << 24) | (size_t(b[1]) << 16) | (size_t(b[2]) << 8) | b[3];
    if (file.compare(at + 4, 4, "IDAT") == 0) z.append(file, at + 8, n);
    at += n + 12;
  }
  return z;
}

std::string Inflate(const std::string& z) {
  z_stream s{};
  inflateInit(&s);
  std::string out;
  std::vector<char> buffer(size_t(1) << 20);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  s.avail_in = uInt(z.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.next_out = reinterpret_cast<Bytef*>(buffer.data());
    s.avail_out = uInt(buffer.size());
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - s.avail_out);
  }
  inflateEnd(&s);
  return out;
}

// zlib's level 9 stream of data with a strategy: its bytes, and the CPU it took.
size_t Zlib9(const std::string& data, int strategy, double& cpu) {
  const double t0 = CpuSeconds();
  z_stream s{};
  deflateInit2(&s, 9, Z_DEFLATED, 15, 8, strategy);
  std::vector<uint8_t> out(deflateBound(&s, uLong(data.size())));
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = uInt(data.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  deflate(&s, Z_FINISH);
  const size_t n = out.size() - s.avail_out;
  deflateEnd(&s);
  cpu = CpuSeconds() - t0;
  return n;
}
}  // namespace

int main(int argc, char** argv) {
  ApplyProcessPolicy();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* levelText = std::getenv("ZEP_PNG_LEVEL");
  const int level = levelText ? std::atoi(levelText) : 9;
  const std::string out =
      (std::filesystem::temp_directory_path() / ("png-files-" + std::to_string(getpid()) + ".png"))
          .string();
  int above = 0, files = 0;
  double ourBytes = 0, barBytes = 0, ourCpu = 0, zlibCpu = 0;
  std::printf("%-24s %11s %10s %10s %8s %8s %8s %7s %7s\n", "file", "rows", "ours", "zlib 9",
              "ours/z9", "own/z9", "cpu s", "z9 s", "cpu/z9");
  for (int i = 1; i < argc; ++i) {
    fpbuffer image;
    ImageFileInfo info;
    LoadPng(image, argv[i], info);
    if (info.message) continue;
    const int depth = info.bitsPerChannel == 16 ? 16 : 8;
    // libpng's rows: every level but 9 filters each row adaptively.
    if (WritePng(image, out, depth, 1)) return 1;
    const std::string adaptive = Inflate(ZlibStream(ReadAll(out)));
    const double t0 = CpuSeconds();
    if (WritePng(image, out, depth, level)) return 1;
    const double cpu = CpuSeconds() - t0;
    const std::string ours = ZlibStream(ReadAll(out));
    double filteredCpu = 0, defaultCpu = 0, ownCpu = 0;
    const bool saveOnly = std::getenv("ZEP_PNG_SAVE_ONLY") != nullptr;
    const size_t filtered = saveOnly ? 1 : Zlib9(adaptive, Z_FILTERED, filteredCpu);
    const size_t plain = saveOnly ? 1 : Zlib9(adaptive, Z_DEFAULT_STRATEGY, defaultCpu);
    const size_t bar = std::min(filtered, plain);
    const std::string own = Inflate(ours);
    const size_t ownZlib =
        std::getenv("ZEP_PNG_OWN")
            ? std::min(Zlib9(own, Z_FILTERED, ownCpu), Zlib9(own, Z_DEFAULT_STRATEGY, ownCpu))
            : 0;
    const std::string name = std::filesystem::path(argv[i]).filename().string();
    std::printf("%-24s %11zu %10zu %10zu %8.4f %8.4f %8.3f %7.3f %7.3f\n", name.c_str(),
                adaptive.size(), ours.size(), bar, double(ours.size()) / double(bar),
                ownZlib ? double(ours.size()) / double(ownZlib) : 0.0, cpu, filteredCpu,
                filteredCpu > 0 ? cpu / filteredCpu : 0.0);
    ++files;
    above += ours.size() > bar;
    ourBytes += double(ours.size());
    barBytes += double(bar);
    ourCpu += cpu;
    zlibCpu += filteredCpu;
  }
  std::remove(out.c_str());
  std::printf("%d of %d files above zlib 9; bytes %.0f / %.0f = %.4f; CPU %.3f / %.3f s = %.3f\n",
              above, files, ourBytes, barBytes, ourBytes / barBytes, ourCpu, zlibCpu,
              ourCpu / zlibCpu);
  return 0;
}
