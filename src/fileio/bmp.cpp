/*
 * Reads the BMP file and info headers from the first 54 bytes of an opened file and checks that
 * the pixel data they declare lies within the file. ReadBmpHeader fills a BmpHeader first, then
 * BmpPixelDataFits judges it.
 */
#include "fileio/bmp.h"

#include <cstdlib>

namespace {
// Little-endian reads; for example, the bytes 0x36 0x00 0x00 0x00 give 54.
uint32_t U16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }

// Compression codes of the info header.
constexpr uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
}  // namespace

bool ReadBmpHeader(const OpenedFile& file, BmpHeader& header) {
  header = BmpHeader();
  if (!file.IsOpen()) return false;
  unsigned char h[54] = {};
  const int64_t got = file.ReadSome(h, sizeof h, 0);
  if (got < 26 || h[0] != 'B' || h[1] != 'M') return false;
  header.fileLength = file.Length();
  header.pixelOffset = U32(h + 10);
  header.infoSize = U32(h + 14);
  if (header.infoSize == 12) {
    header.width = U16(h + 18);
    header.height = U16(h + 20);
    header.bitCount = int(U16(h + 24));
    return true;
  }
  if (header.infoSize < 40 || got < 54) return false;
  header.width = int32_t(U32(h + 18));
  header.height = int32_t(U32(h + 22));
  header.bitCount = int(U16(h + 28));
  header.compression = U32(h + 30);
  header.imageSize = U32(h + 34);
  return true;
}

bool BmpPixelDataFits(const BmpHeader& header) {
  if (header.width <= 0 || header.height == 0 || header.bitCount <= 0 || header.bitCount > 32) {
    return false;
  }
  if (uint64_t(header.pixelOffset) < 14 + uint64_t(header.infoSize)) return false;
  uint64_t bytes;
  if (header.compression == kRgb || header.compression == kBitFields ||
      header.compression == kAlphaBitFields) {
    // Rows are padded to whole 32-bit words: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
    // bytes.
    const uint64_t stride = (uint64_t(header.width) * uint64_t(header.bitCount) + 31) / 32 * 4;
    const uint64_t rows = uint64_t(std::llabs(header.height));
    // Dividing rather than multiplying keeps stride * rows from overflowing on huge dimensions.
    if (rows > header.fileLength / stride) return false;
    bytes = stride * rows;
  } else {
    // Run-length and embedded data have no row size: the stored size must be there.
    bytes = header.imageSize;
    if (bytes == 0) return false;
  }
  // The offset is checked first so that the subtraction cannot wrap.
  return uint64_t(header.pixelOffset) <= header.fileLength &&
         bytes <= header.fileLength - header.pixelOffset;
}
