// libFuzzer target of the PNG writer (fuzz_pngwriter): the input bytes choose a picture, its
// depth, the compression level and the size of the deflate pieces; the picture is saved, and
// the file is read back here, apart from the program's reader: every chunk's CRC checked,
// the IDAT stream inflated by zlib (its header and check value too), the rows unfiltered,
// and each sample compared with the picture's.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fileio/png.h"
#include "fileio/rgbpixel.h"
#include "fuzz_input.h"

namespace {
// The header bytes: level, depth and row variation, piece size (2), width (2), height.
constexpr size_t kHeader = 7;
// Filtered bytes at most, and pieces at most, so that a run stays well under a second at
// level 9 (every piece sets up both coders afresh).
constexpr size_t kMaxStream = size_t(256) << 10, kMaxPieces = 64;

uint32_t BigEndian(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(f);
  }
  return bytes;
}

// The zlib stream inflated whole, or nothing when zlib refuses it, its check value included,
// or bytes follow it.
bool Inflate(const std::vector<uint8_t>& stream, size_t expected, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out.assign(expected + 1, 0);  // one byte of room shows a stream that is too long
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  out.resize(out.size() - z.avail_out);
  return rc == Z_STREAM_END && z.avail_in == 0;
}

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p,
            pc = p > c ? p - c : c - p;
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::UseSmallMachine();
  if (size <= kHeader) return 0;
  const int level = data[0] % 10;
  const int depth = data[1] & 1 ? 16 : 8;
  const int drift = (data[1] >> 1) & 7;  // added per row: gradients over the tiled bytes
  size_t pieceBytes = 1 + (size_t(data[2]) << 8 | data[3]) * 5;  // 1 to 327,676
  const int w = 1 + int(size_t(data[4]) << 8 | data[5]) % 1024, h0 = 1 + data[6];
  const uint8_t* bytes = data + kHeader;
  const size_t count = size - kHeader;
  const size_t bpp = size_t(3 * depth / 8), rowBytes = size_t(w) * bpp;
  const int h = int(std::min<size_t>(size_t(h0), kMaxStream / (rowBytes + 1)));
  if (h < 1) return 0;
  const size_t stream = (rowBytes + 1) * size_t(h);
  pieceBytes = std::max(pieceBytes, (stream + kMaxPieces - 1) / kMaxPieces);

  // The samples as the file stores them, top row first: the input bytes tiled over the
  // picture, each row drifting from the one above.
  std::vector<uint8_t> stored(rowBytes * size_t(h));
  for (size_t k = 0; k < stored.size(); ++k) {
    stored[k] = uint8_t(bytes[k % count] + drift * int(k / rowBytes));
  }
  fpbuffer image(w, h, 0x17);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t k = size_t(h - 1 - y) * size_t(w) + size_t(x);  // bottom-up
      for (int c = 0; c < 3; ++c) {
        const uint8_t* s = stored.data() + size_t(y) * rowBytes + size_t(x) * bpp + c * (bpp / 3);
        image.plane[c].x[k] =
            depth == 16 ? FromWordSample(uint16_t(s[0] << 8 | s[1])) : float(s[0]);
      }
    }
  }
  // In memory where the system has a folder of it: every save syncs its file to the disk.
  static const std::string path =
      (std::filesystem::is_directory("/dev/shm") ? "/dev/shm/zep-fuzz-" + std::to_string(getpid())
                                                 : fuzz::ProcessFile("")) +
      "written.png";
  fuzz::Require(WritePngInPieces(image, path, depth, level, pieceBytes) == nullptr);
  const std::vector<uint8_t> file = ReadAll(path);
  std::remove(path.c_str());

  // The signature, IHDR first, IEND last, every CRC right; the IDAT data in order.
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  fuzz::Require(file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0);
  std::vector<uint8_t> zdata;
  bool ended = false, headed = false;
  for (size_t at = 8; at < file.size();) {
    fuzz::Require(!ended && file.size() - at >= 12);
    const uint32_t n = BigEndian(file.data() + at);
    fuzz::Require(file.size() - at - 12 >= n);
    const uint8_t* type = file.data() + at + 4;
    const uint8_t* body = type + 4;
    fuzz::Require(uint32_t(crc32(0, type, 4 + n)) == BigEndian(body + n));
    if (std::memcmp(type, "IHDR", 4) == 0) {
      fuzz::Require(!headed && n == 13 && BigEndian(body) == uint32_t(w) &&
                    BigEndian(body + 4) == uint32_t(h) && body[8] == depth && body[9] == 2);
      headed = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      fuzz::Require(headed);
      zdata.insert(zdata.end(), body, body + n);
    } else {
      fuzz::Require(std::memcmp(type, "IEND", 4) == 0 && n == 0);
      ended = true;
    }
    at += 12 + n;
  }
  fuzz::Require(ended);

  // Inflated by zlib and unfiltered, row by row, to exactly the samples written.
  std::vector<uint8_t> filtered;
  fuzz::Require(Inflate(zdata, (rowBytes + 1) * size_t(h), filtered));
  fuzz::Require(filtered.size() == (rowBytes + 1) * size_t(h));
  std::vector<uint8_t> above(rowBytes, 0), row(rowBytes);
  for (int y = 0; y < h; ++y) {
    const uint8_t* line = filtered.data() + size_t(y) * (rowBytes + 1);
    const uint8_t type = line[0];
    fuzz::Require(type <= 4);
    for (size_t i = 0; i < rowBytes; ++i) {
      const uint8_t a = i >= bpp ? row[i - bpp] : 0, b = above[i],
                    c = i >= bpp ? above[i - bpp] : 0;
      const uint8_t predicted = type == 0   ? 0
                                : type == 1 ? a
                                : type == 2 ? b
                                : type == 3 ? uint8_t((a + b) / 2)
                                            : Paeth(a, b, c);
      row[i] = uint8_t(line[1 + i] + predicted);
    }
    fuzz::Require(std::memcmp(row.data(), stored.data() + size_t(y) * rowBytes, rowBytes) == 0);
    above.swap(row);
  }
  return 0;
}
