#include "fileio/tiffwrite.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "fileio/rgbpixel.h"
#include "fileio/tiffopen.h"
#include "image/interleave.h"
#include "numeric/core/vectorclones.h"
#include "platform/parallel.h"
#include "platform/programdir.h"

using tiffio::OpenQuietly;
using tiffio::TiffCloser;

namespace {
// Writes an uncompressed RGB TIFF of bits per sample, its rows top first: lines(s0, s1, at)
// makes scanlines s0 to s1 - 1 one after another at at, on the parallel loops a run of
// scanlines at a time, which are then written in order; extra sets the fields that differ
// between the writers. Returns null
// or the error text; a failure keeps any previous file.
template <class Extra, class Lines>
const char* WriteRgbTiff(const std::string& path, int w, int h, int bits, Extra extra,
                         Lines lines) {
  const char* problem = nullptr;
  const bool written = WritePathReplacing(path, [&](const std::filesystem::path& temp) {
    TiffCloser file{OpenQuietly(temp.c_str(), "w")};
    if (!file.tif) {
      problem = "Problem creating TIFF file!";
      return false;
    }
    TIFF* tif = file.tif;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h)) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) && extra(tif);
    const size_t lineBytes = size_t(w) * 3 * size_t(bits / 8);
    const int64_t block = BlockFor(3 * int64_t(w));
    const int64_t run = std::min<int64_t>(h, block * std::max(1, ParallelThreads()));
    std::vector<uint8_t> made(size_t(run) * lineBytes);
    for (int64_t s0 = 0; s0 < h && ok; s0 += run) {
      const int64_t s1 = std::min<int64_t>(h, s0 + run);
      ParallelBlocks(s1 - s0, block, [&](int64_t j0, int64_t j1) {
        lines(s0 + j0, s0 + j1, made.data() + size_t(j0) * lineBytes);
      });
      for (int64_t s = s0; s < s1 && ok; ++s) {
        ok = TIFFWriteScanline(tif, made.data() + size_t(s - s0) * lineBytes, uint32_t(s), 0) == 1;
      }
    }
    ok = ok && TIFFFlush(tif) == 1;
    if (!ok) problem = "Problem writing TIFF file!";
    return ok;
  });
  if (written) return nullptr;
  return WriteFailureText(problem ? problem : "Problem writing TIFF file!");
}

// The fields of an 8-bit file that differ from the deeper ones: strips of about 4 MB and a
// resolution of 96 dots per inch, as the general library writes them.
bool ByteTiffFields(TIFF* tif) {
  const uint32_t lineBytes = uint32_t(TIFFScanlineSize(tif));
  return lineBytes > 0 &&
         TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(1, (4u << 20) / lineBytes)) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
         TIFFSetField(tif, TIFFTAG_XRESOLUTION, 96.0f) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, 96.0f);
}

ZEP_VECTOR_CLONES void InterleaveFloatRows(const float* r, const float* g, const float* b, int w,
                                           float* line) {
  InterleaveRows(r, g, b, w, line);
}

// The bytes of an 8-bit line from the red, green and blue bytes of a row, each step bytes
// after the one before.
void Interleave(const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t step, int w,
                uint8_t* line) {
  for (size_t x = 0; x < size_t(w); ++x, line += 3) {
    line[0] = r[step * x];
    line[1] = g[step * x];
    line[2] = b[step * x];
  }
}
}  // namespace

const char* WriteTiffFloat(const fpbuffer& image, const std::string& path, bool is32) {
  if (image.n == 0 || image.channels == 0) return "There is no image to write!";
  const int w = image.width, h = image.height;
  const auto fields = [is32](TIFF* tif) {
    // Other programs read 32-bit samples as integers unless told they are floats.
    return TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 1)) &&
           (!is32 || TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP));
  };
  return WriteRgbTiff(
      path, w, h, is32 ? 32 : 16, fields, [&](int64_t s0, int64_t s1, uint8_t* line) {
        for (int64_t s = s0; s < s1; ++s, line += 3 * (is32 ? 4 : 2) * size_t(w)) {
          const size_t k0 = size_t(h - 1 - s) * size_t(w);
          if (is32 && image.channels == 3 && image.isidentity()) {
            // RGB as it stands: the planes' rows side by side.
            InterleaveFloatRows(image.plane[0].x + k0, image.plane[1].x + k0, image.plane[2].x + k0,
                                w, reinterpret_cast<float*>(line));
            continue;
          }
          for (int x = 0; x < w; ++x) {
            const fpixel c = GetRgb(image, k0 + size_t(x));
            if (is32) {
              const float v[3] = {c.x, c.y, c.z};
              std::memcpy(line + 12 * size_t(x), v, sizeof v);
            } else {
              const wordpixel p = wordpixel::fromfpixel(c);
              const uint16_t v[3] = {p.r, p.g, p.b};
              std::memcpy(line + 6 * size_t(x), v, sizeof v);
            }
          }
        }
      });
}

const char* WriteTiffBytes(const fpbuffer& image, const std::string& path) {
  if (image.n == 0 || image.channels == 0) return "There is no image to write!";
  const int w = image.width, h = image.height;
  return WriteRgbTiff(path, w, h, 8, ByteTiffFields, [&](int64_t s0, int64_t s1, uint8_t* line) {
    ByteRows rows(w);
    for (int64_t s = s0; s < s1; ++s, line += 3 * size_t(w)) {
      rows.render(image, h - 1 - s);
      rows.interleave(line);
    }
  });
}

const char* WriteTiffBytes(const DisplayBitmap& bitmap, const std::string& path) {
  if (bitmap.empty()) return "There is no image to write!";
  const int w = bitmap.width(), h = bitmap.height();
  return WriteRgbTiff(path, w, h, 8, ByteTiffFields, [&](int64_t s0, int64_t s1, uint8_t* line) {
    for (int64_t s = s0; s < s1; ++s, line += 3 * size_t(w)) {
      const uint8_t* px = bitmap.row(int(h - 1 - s));
      // Blue, green, red in the bitmap.
      Interleave(px + 2, px + 1, px, 3, w, line);
    }
  });
}
