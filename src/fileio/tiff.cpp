#include "fileio/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "fileio/imaging.h"
#include "fileio/picturememory.h"
#include "fileio/rgbpixel.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/programdir.h"
#include "platform/regularfile.h"

namespace {
// libtiff's complaints are not the user's business: a file it cannot read is declined.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* OpenQuietly(const char* path, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  TIFF* tif = TIFFOpenExt(path, mode, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

struct TiffCloser {
  TIFF* tif;
  ~TiffCloser() {
    if (tif) TIFFClose(tif);
  }
};

// The sample layout this reader handles; anything else is left to the general library.
bool Readable(TIFF* tif, uint32_t& width, uint32_t& length, uint16_t& bits, bool& separate) {
  uint16_t samples = 0, planar = PLANARCONFIG_CONTIG, photometric = 0, format = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length) || width == 0 || length == 0) {
    return false;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  separate = planar == PLANARCONFIG_SEPARATE;
  if ((bits != 16 && bits != 32) || samples != 3 || (planar != PLANARCONFIG_CONTIG && !separate) ||
      photometric != PHOTOMETRIC_RGB || TIFFIsTiled(tif)) {
    return false;
  }
  // 16-bit samples must be unsigned integers. 32-bit samples are floats, marked as such or
  // (in files written before the mark was added) not marked at all.
  if (TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format)) {
    if (bits == 16 && format != SAMPLEFORMAT_UINT) return false;
    if (bits == 32 && format != SAMPLEFORMAT_IEEEFP) return false;
  }
  return TIFFScanlineSize64(tif) == uint64_t(width) * (separate ? 1 : 3) * (bits / 8);
}

// Sample x of a scanline as a value on the 0-255 scale.
float SampleAt(const uint8_t* line, size_t x, int bits) {
  if (bits == 16) {
    uint16_t v;
    std::memcpy(&v, line + 2 * x, sizeof v);
    return FromWordSample(v);
  }
  float v;
  std::memcpy(&v, line + 4 * x, sizeof v);
  return v;
}
// One scanline of contiguous samples into row k0 of the image.
void PutLine(fpbuffer& image, const uint8_t* line, size_t k0, int w, int bits) {
  if (bits == 16 && image.channels == 3 && image.isidentity()) {
    // The common case without a colour space to go through: words straight into the planes.
    float* const p0 = image.plane[0].x + k0;
    float* const p1 = image.plane[1].x + k0;
    float* const p2 = image.plane[2].x + k0;
    for (int x = 0; x < w; ++x) {
      uint16_t v[3];
      std::memcpy(v, line + 6 * size_t(x), sizeof v);
      p0[x] = FromWordSample(v[0]);
      p1[x] = FromWordSample(v[1]);
      p2[x] = FromWordSample(v[2]);
    }
    return;
  }
  for (int x = 0; x < w; ++x) {
    const size_t i = 3 * size_t(x);
    PutRgb(image, k0 + size_t(x),
           fpixel(SampleAt(line, i, bits), SampleAt(line, i + 1, bits), SampleAt(line, i + 2, bits)));
  }
}

// The strips of an uncompressed file in this machine's byte order, each lying whole inside
// the file: they can be read at their places in any order.
struct StripLayout {
  std::vector<uint64_t> offsets;
  uint64_t rows = 0;  // scanlines a strip
};

// The layout of the file's strips when they can be read so.
std::optional<StripLayout> ReadableStrips(TIFF* tif, const std::string& path, uint64_t lineBytes,
                                        uint32_t length) {
  uint16_t compression = COMPRESSION_NONE;
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (compression != COMPRESSION_NONE || TIFFIsByteSwapped(tif) || rowsPerStrip == 0) return {};
  const uint32_t strips = TIFFNumberOfStrips(tif);
  if (strips != (length - 1) / std::min(rowsPerStrip, length) + 1) return {};
  std::error_code ec;
  const uint64_t fileLength = std::filesystem::file_size(path, ec);
  if (ec) return {};
  std::vector<uint64_t> offsets(strips);
  for (uint32_t s = 0; s < strips; ++s) {
    int error = 0;
    const uint64_t rows = std::min<uint64_t>(rowsPerStrip, length - uint64_t(s) * rowsPerStrip);
    offsets[s] = TIFFGetStrileOffsetWithErr(tif, s, &error);
    const uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, s, &error);
    if (error || bytes < rows * lineBytes || offsets[s] > fileLength ||
        rows * lineBytes > fileLength - offsets[s]) {
      return {};
    }
  }
  return StripLayout{std::move(offsets), std::min<uint64_t>(rowsPerStrip, length)};
}

// The scanlines of a contiguous file into the image, the file's first scanline its top row
// (the planes' row 0 is the bottom). Uncompressed strips in this machine's byte order are
// read at their places by the blocks of rows at once; other files give their scanlines in
// file order, so that a compressed strip is decoded once, and a run of them is converted at
// once. False when the file could not be read whole.
bool ReadContiguous(TIFF* tif, const std::string& path, fpbuffer& image, int bits,
                    uint64_t lineBytes) {
  const int w = image.width, h = image.height;
  const int64_t block = BlockFor(3 * int64_t(w));
  if (const auto layout = ReadableStrips(tif, path, lineBytes, uint32_t(h))) {
    const uint64_t perStrip = layout->rows;
    const int fd = TIFFFileno(tif);
    std::atomic<bool> failed{false};
    ParallelBlocks(h, block, [&](int64_t s0, int64_t s1) {
      // Filled by the reads before it is used: not cleared first.
      const std::unique_ptr<uint8_t[]> lines(new uint8_t[size_t(s1 - s0) * lineBytes]);
      // The rows of the block, a strip's part at a time.
      for (int64_t s = s0; s < s1 && !failed;) {
        const uint64_t strip = uint64_t(s) / perStrip, first = strip * perStrip;
        const int64_t end = std::min<int64_t>(s1, int64_t(first + perStrip));
        if (!ReadAt(fd, lines.get() + size_t(s - s0) * lineBytes, size_t(end - s) * lineBytes,
                    int64_t(layout->offsets[strip] + (uint64_t(s) - first) * lineBytes))) {
          failed = true;
        }
        s = end;
      }
      if (failed) return;
      for (int64_t s = s0; s < s1; ++s) {
        PutLine(image, lines.get() + size_t(s - s0) * lineBytes, size_t(h - 1 - s) * size_t(w),
                w, bits);
      }
    });
    return !failed;
  }
  // Scanlines in file order, a block's worth read before the block is converted.
  std::vector<uint8_t> lines;
  const int64_t run = block * std::max(1, ParallelThreads());
  for (int64_t r0 = 0; r0 < h; r0 += run) {
    const int64_t r1 = std::min<int64_t>(h, r0 + run);
    lines.resize(size_t(r1 - r0) * lineBytes);
    for (int64_t s = r0; s < r1; ++s) {
      if (TIFFReadScanline(tif, lines.data() + size_t(s - r0) * lineBytes, uint32_t(s), 0) < 0) {
        return false;
      }
    }
    ParallelBlocks(r1 - r0, block, [&](int64_t j0, int64_t j1) {
      for (int64_t j = j0; j < j1; ++j) {
        PutLine(image, lines.data() + size_t(j) * lineBytes,
                size_t(h - 1 - (r0 + j)) * size_t(w), w, bits);
      }
    });
  }
  return true;
}
}  // namespace

int ReadTiffFloat(fpbuffer& image, const std::string& path) {
  // libtiff opens by name, and would wait on a pipe.
  if (KindOfFile(path) != FileKind::Regular) return kTiffDeclined;
  TiffCloser file{OpenQuietly(path.c_str(), "r")};
  if (!file.tif) return kTiffDeclined;
  uint32_t width = 0, length = 0;
  uint16_t bits = 0;
  bool separate = false;
  if (!Readable(file.tif, width, length, bits, separate)) return kTiffDeclined;
  const uint64_t lineBytes = TIFFScanlineSize64(file.tif);
  if (width > INT32_MAX || length > INT32_MAX || uint64_t(width) * length > INT32_MAX) {
    return kTiffDeclined;
  }
  if (!MemoryAllows(PictureBytes(width, length, FloatChannels(image.code)) + lineBytes)) {
    return kTiffOutOfMemory;
  }
  const int w = int(width), h = int(length);
  fpbuffer loaded;
  // Every value is read from the file before the image is taken over.
  loaded.dimunset(w, h, image.code);
  if (!separate) {
    if (!ReadContiguous(file.tif, path, loaded, bits, lineBytes)) return kTiffDeclined;
    image.swapwith(loaded);
    return kTiffRead;
  }
  std::vector<uint8_t> line(lineBytes);
  // Separate planes come one after another: red, green and blue land in planes 0 to 2 as
  // they are, and once all three are in, every pixel moves into the image's colour space.
  if (loaded.channels < 3) return kTiffDeclined;
  for (uint16_t sample = 0; sample < 3; ++sample) {
    float* plane = loaded.plane[sample].x;
    for (int s = 0; s < h; ++s) {
      if (TIFFReadScanline(file.tif, line.data(), uint32_t(s), sample) < 0) return kTiffDeclined;
      float* row = plane + size_t(h - 1 - s) * size_t(w);
      for (int x = 0; x < w; ++x) row[x] = SampleAt(line.data(), size_t(x), bits);
    }
  }
  if (loaded.channels != 3 || !loaded.isidentity()) {
    ParallelBlocks(loaded.n, BlockFor(32), [&](int64_t k0, int64_t k1) {
      for (int64_t k = k0; k < k1; ++k) {
        PutRgb(loaded, size_t(k),
               fpixel(loaded.plane[0].x[k], loaded.plane[1].x[k], loaded.plane[2].x[k]));
      }
    });
  }
  image.swapwith(loaded);
  return kTiffRead;
}

uint32_t TiffCheckForGeneralLibrary(const std::string& path) {
  TiffCloser file{OpenQuietly(path.c_str(), "r")};
  if (!file.tif) return kImagingOk;  // not a TIFF libtiff can read: the library says so
  TIFF* tif = file.tif;
  uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // The library reads deep samples scanline by scanline of the first plane only.
  if (planar == PLANARCONFIG_SEPARATE && samples > 1 && bits > 8) return kImagingUnknownFormat;
  std::error_code ec;
  const uint64_t fileLength = std::filesystem::file_size(path, ec);
  if (ec) return kImagingFileNotFound;
  const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (count == 0) return kImagingInvalidData;
  for (uint32_t i = 0; i < count; ++i) {
    int error = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
    const uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
    if (error || offset > fileLength || bytes > fileLength - offset) return kImagingDataMissing;
  }
  return kImagingOk;
}

const char* WriteTiffFloat(const fpbuffer& image, const std::string& path, bool is32) {
  if (image.n == 0 || image.channels == 0) return "There is no image to write!";
  const int w = image.width, h = image.height;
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
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, is32 ? 32 : 16) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 1));
    // Other programs read 32-bit samples as integers unless told they are floats.
    if (ok && is32) ok = TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    // A run of scanlines made by the parallel loops, then written in order.
    const size_t lineBytes = size_t(w) * 3 * (is32 ? 4 : 2);
    const int64_t block = BlockFor(3 * int64_t(w));
    const int64_t run = std::min<int64_t>(h, block * std::max(1, ParallelThreads()));
    std::vector<uint8_t> lines(size_t(run) * lineBytes);
    for (int64_t s0 = 0; s0 < h && ok; s0 += run) {
      const int64_t s1 = std::min<int64_t>(h, s0 + run);
      ParallelBlocks(s1 - s0, block, [&](int64_t j0, int64_t j1) {
        for (int64_t j = j0; j < j1; ++j) {
          uint8_t* const line = lines.data() + size_t(j) * lineBytes;
          const size_t k0 = size_t(h - 1 - (s0 + j)) * size_t(w);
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
      for (int64_t s = s0; s < s1 && ok; ++s) {
        ok = TIFFWriteScanline(tif, lines.data() + size_t(s - s0) * lineBytes, uint32_t(s), 0) == 1;
      }
    }
    ok = ok && TIFFFlush(tif) == 1;
    if (!ok) problem = "Problem writing TIFF file!";
    return ok;
  });
  if (written) return nullptr;
  return WriteFailureText(problem ? problem : "Problem writing TIFF file!");
}
