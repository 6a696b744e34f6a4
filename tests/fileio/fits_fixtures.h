#pragma once
// Small FITS files made in the tests, and stand-ins for the decoder.
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fileio/fits.h"
#include "image/fpbuffer.h"

namespace fitstest {
namespace fs = std::filesystem;

inline const fs::path kRegressions = fs::path(ZEP_SOURCE_DIR) / "fuzz/regressions/fits";

inline void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A picture of w x h whose samples differ from pixel to pixel and plane to plane, offset by
// seed so that two pictures differ everywhere.
inline fpbuffer Picture(int w, int h, int seed) {
  fpbuffer image(w, h, 0x17);
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < image.n; ++k) image.plane[c].x[k] = float((k * 37 + c * 50 + seed) % 256);
  }
  return image;
}

// A stand-in for the decoder: a shell script of body.
inline fs::path FakeDecoder(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// A stand-in for the decoder that dies as the crash payload would kill the program: a file
// that reaches it says so.
inline FitsDecoder DyingDecoder(const fs::path& folder) {
  return FitsDecoder{FakeDecoder(folder / "dying", "printf ZEPFITS2\nkill -FPE $$")};
}

// The descriptors this process holds.
inline size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// No child of this process is left, running or unreaped.
inline bool NoChildren() {
  errno = 0;
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// The bytes this process has read from files so far, as the kernel counts them.
inline uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);) {
    if (line.rfind("rchar:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

// A card written as it stands, blank to 80 columns.
inline std::string Card(std::string text) {
  text.resize(80, ' ');
  return text;
}

// A card in the standard's fixed format: the value right-justified to column 30.
inline std::string Fixed(std::string key, const std::string& value) {
  key.resize(8, ' ');
  return Card(key + "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value);
}

inline std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A header of cards (each padded to 80 columns) with its END, in whole blocks.
inline std::string HeaderOf(const std::vector<std::string>& cards) {
  std::string out;
  for (const std::string& card : cards) out += Card(card);
  out += Card("END");
  out.resize((out.size() + 2879) / 2880 * 2880, ' ');
  return out;
}

// A plain FITS file of cards (keyword, value) and samples of 8 bytes, big-endian.
inline std::string PlainFits(const std::vector<std::pair<std::string, std::string>>& cards,
                             const std::vector<int64_t>& samples) {
  std::vector<std::string> fixed;
  for (const auto& [key, value] : cards) fixed.push_back(Fixed(key, value));
  std::string out = HeaderOf(fixed);
  for (const int64_t v : samples) {
    for (int b = 7; b >= 0; --b) out += char(uint64_t(v) >> (8 * b) & 0xff);
  }
  out.resize((out.size() + 2879) / 2880 * 2880, '\0');
  return out;
}

// The file with one card of its second header (the compressed image) set to value, the card
// inserted before END when the header has none of that keyword.
inline std::string WithCard(std::string file, const std::string& key, const std::string& value) {
  std::string card = key;
  card.resize(8, ' ');
  card = Card((card + "= " + value).substr(0, 80));
  std::string keyField = key;
  keyField.resize(8, ' ');
  for (size_t at = 2880; at + 80 <= file.size(); at += 80) {
    if (file.compare(at, 8, keyField) == 0) return file.replace(at, 80, card);
    if (file.compare(at, 8, "END     ") == 0) {
      file.replace(at + 80, 80, file.substr(at, 80));
      return file.replace(at, 80, card);
    }
  }
  return file;
}
}  // namespace fitstest
