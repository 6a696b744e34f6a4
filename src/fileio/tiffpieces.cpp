/*
 * Reads a TIFF's pixel data into the float image, by strips for contiguous files or by tiles. When
 * a contiguous file is uncompressed, in this machine's byte order and has every strip whole inside
 * the file, ReadableStrips gives the strip offsets and ReadContiguous reads blocks of rows
 * straight from the file on the parallel threads. Otherwise libtiff gives the scanlines in file
 * order, a run at a time, and each run is converted in parallel. ReadableTiles checks that tiles
 * hold whole pixels before ReadTiles decodes each tile and gathers a row of tiles into whole
 * scanlines. Every path converts scanlines with PutLine and turns the file's first scanline into
 * the image's top row.
 */
#include "fileio/tiffpieces.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "fileio/tiffopen.h"
#include "fileio/tiffsamples.h"
#include "platform/parallel.h"

namespace tiffio {
namespace {
// The strips of an uncompressed file in this machine's byte order, each lying whole inside
// the file: they can be read at their places in any order.
struct StripLayout {
  std::vector<uint64_t> offsets;
  uint64_t rows = 0;  // scanlines a strip
};

// The layout of the file's strips when they can be read so.
std::optional<StripLayout> ReadableStrips(TIFF* tif, uint64_t lineBytes, uint32_t length) {
  uint16_t compression = COMPRESSION_NONE, fillOrder = FILLORDER_MSB2LSB;
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  // A file that stores the bits of each byte lowest first is left to libtiff, which
  // reverses them.
  if (compression != COMPRESSION_NONE || TIFFIsByteSwapped(tif) || fillOrder != FILLORDER_MSB2LSB ||
      rowsPerStrip == 0) {
    return {};
  }
  const uint32_t strips = TIFFNumberOfStrips(tif);
  // The strip count must be the rounded-up quotient of length by rows a strip. For example, length
  // 100 at 32 rows gives 99 / 32 + 1 = 4, and the min makes 1000 rows a strip give 1.
  if (strips != (length - 1) / std::min(rowsPerStrip, length) + 1) return {};
  const uint64_t fileLength = OpenedFileOf(tif).Length();
  std::vector<uint64_t> offsets(strips);
  for (uint32_t s = 0; s < strips; ++s) {
    int error = 0;
    // The last strip may be short: length 100 at 32 rows leaves strip 3 with min(32, 100 - 96) = 4
    // rows.
    const uint64_t rows = std::min<uint64_t>(rowsPerStrip, length - uint64_t(s) * rowsPerStrip);
    offsets[s] = TIFFGetStrileOffsetWithErr(tif, s, &error);
    const uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, s, &error);
    // The end check subtracts from fileLength only after the offset is known to be no larger than
    // it, so the sum cannot overflow.
    if (error || bytes < rows * lineBytes || offsets[s] > fileLength ||
        rows * lineBytes > fileLength - offsets[s]) {
      return {};
    }
  }
  return StripLayout{std::move(offsets), std::min<uint64_t>(rowsPerStrip, length)};
}
}  // namespace

bool ReadContiguous(TIFF* tif, fpbuffer& image, const Layout& f, uint64_t lineBytes) {
  const int w = image.width, h = image.height;
  const int64_t block = BlockFor(int64_t(f.samples) * w);
  if (const auto layout = ReadableStrips(tif, lineBytes, uint32_t(h))) {
    const uint64_t perStrip = layout->rows;
    const OpenedFile& file = OpenedFileOf(tif);
    std::atomic<bool> failed{false};
    // Each block reads into its own buffer, and the shared flag stops the other blocks' reads
    // after any failure.
    ParallelBlocks(h, block, [&](int64_t s0, int64_t s1) {
      // Filled by the reads before it is used: not cleared first.
      const std::unique_ptr<uint8_t[]> lines(new uint8_t[size_t(s1 - s0) * lineBytes]);
      // The rows of the block, a strip's part at a time.
      for (int64_t s = s0; s < s1 && !failed;) {
        // A read runs to the end of the strip or of the block, whichever comes first, since the
        // next strip may lie elsewhere. With 16 rows a strip, block rows 10 to 39 are read as
        // 10-15, 16-31 and 32-39.
        const uint64_t strip = uint64_t(s) / perStrip, first = strip * perStrip;
        const int64_t end = std::min<int64_t>(s1, int64_t(first + perStrip));
        if (!file.ReadAt(lines.get() + size_t(s - s0) * lineBytes, size_t(end - s) * lineBytes,
                         layout->offsets[strip] + (uint64_t(s) - first) * lineBytes)) {
          failed = true;
        }
        s = end;
      }
      if (failed) return;
      for (int64_t s = s0; s < s1; ++s) {
        PutLine(image, lines.get() + size_t(s - s0) * lineBytes, size_t(h - 1 - s) * size_t(w), w,
                f);
      }
    });
    return !failed;
  }
  // Scanlines in file order, a block's worth read before the block is converted.
  std::vector<uint8_t> lines;
  const int64_t run = RowsAtOnce(f, h);
  for (int64_t r0 = 0; r0 < h; r0 += run) {
    const int64_t r1 = std::min<int64_t>(h, r0 + run);
    lines.resize(size_t(r1 - r0) * lineBytes);
    for (int64_t s = r0; s < r1; ++s) {
      // Rows are asked for in increasing order, so each compressed strip is decoded once.
      if (TIFFReadScanline(tif, lines.data() + size_t(s - r0) * lineBytes, uint32_t(s), 0) < 0) {
        return false;
      }
    }
    ParallelBlocks(r1 - r0, block, [&](int64_t j0, int64_t j1) {
      for (int64_t j = j0; j < j1; ++j) {
        PutLine(image, lines.data() + size_t(j) * lineBytes, size_t(h - 1 - (r0 + j)) * size_t(w),
                w, f);
      }
    });
  }
  return true;
}

std::optional<TileLayout> ReadableTiles(TIFF* tif, const Layout& f) {
  TileLayout t;
  if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &t.width) ||
      !TIFFGetField(tif, TIFFTAG_TILELENGTH, &t.length) || t.width == 0 || t.length == 0) {
    return {};
  }
  t.bytes = TIFFTileSize64(tif);
  t.rowBytes = TIFFTileRowSize64(tif);
  // The tile row must be exactly the pixels' whole bytes with no padding, and the tile exactly
  // that many rows.
  if (t.rowBytes != uint64_t(t.width) * uint64_t(f.perLine()) * uint64_t(f.bits / 8) ||
      t.bytes / t.rowBytes != t.length || t.bytes % t.rowBytes != 0) {
    return {};
  }
  return t;
}

bool ReadTiles(TIFF* tif, fpbuffer& image, const Layout& f, const TileLayout& t,
               uint64_t lineBytes) {
  const int w = image.width, h = image.height;
  const uint64_t pixelBytes = uint64_t(f.perLine()) * uint64_t(f.bits / 8);
  // Filled by the reads before it is used: not cleared first.
  const std::unique_ptr<uint8_t[]> tile(new uint8_t[size_t(t.bytes)]);
  const std::unique_ptr<uint8_t[]> band(
      new uint8_t[size_t(std::min<uint64_t>(t.length, uint64_t(h)) * lineBytes)]);
  const int64_t block = BlockFor(int64_t(f.samples) * w);
  for (int plane = 0; plane < (f.separate ? f.colours : 1); ++plane) {
    for (uint64_t y0 = 0; y0 < uint64_t(h); y0 += t.length) {
      const uint64_t rows = std::min<uint64_t>(t.length, uint64_t(h) - y0);
      for (uint64_t x0 = 0; x0 < uint64_t(w); x0 += t.width) {
        // Edge tiles are clipped: with w = 100, a tile width of 64 and x0 = 64, only 36 pixels are
        // copied.
        const uint64_t part = std::min<uint64_t>(t.width, uint64_t(w) - x0) * pixelBytes;
        const uint32_t index = TIFFComputeTile(tif, uint32_t(x0), uint32_t(y0), 0, uint16_t(plane));
        // libtiff decodes every tile to its full size, edge tiles included.
        if (TIFFReadEncodedTile(tif, index, tile.get(), tmsize_t(t.bytes)) != tmsize_t(t.bytes)) {
          return false;
        }
        for (uint64_t r = 0; r < rows; ++r) {
          std::memcpy(band.get() + r * lineBytes + x0 * pixelBytes, tile.get() + r * t.rowBytes,
                      part);
        }
      }
      // The band is converted only once its row of tiles is complete, with rows clipped at the
      // picture's bottom.
      ParallelBlocks(int64_t(rows), block, [&](int64_t j0, int64_t j1) {
        for (int64_t j = j0; j < j1; ++j) {
          PutLine(image, band.get() + size_t(j) * lineBytes,
                  size_t(h - 1 - (int64_t(y0) + j)) * size_t(w), w, f, f.separate ? plane : -1);
        }
      });
    }
  }
  return true;
}
}  // namespace tiffio
