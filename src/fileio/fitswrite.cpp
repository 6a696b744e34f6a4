#include "fileio/fitswrite.h"

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fileio/fitsread.h"
#include "fileio/rgbpixel.h"
#include "numeric/core/clamp.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/programdir.h"

namespace {
// One row of a plane in the file's own sample type, from our scratch values (which the
// library may take as they are). Integer samples are rounded and clamped here rather than
// by the library, so that no sample leaves the type's full scale and compressed integer
// images get the integers they need.
template <class T>
void WritePlaneRow(fitsfile* file, int datatype, LONGLONG first, float* values, size_t count,
                   int64_t lo, int64_t hi, int& status) {
  if constexpr (std::is_same_v<T, float>) {
    fits_write_img(file, datatype, first, LONGLONG(count), values, &status);
  } else {
    // Not cleared: every sample is written below (a whole plane of a large picture, cleared,
    // faulted its pages twice).
    const std::unique_ptr<T[]> samples(new T[count]);
    for (size_t i = 0; i < count; ++i) {
      if constexpr (std::is_floating_point_v<T>) {
        samples[i] = T(values[i]);
      } else {
        samples[i] = T(ClampToInteger(std::floor(double(values[i]) + 0.5), lo, hi));
      }
    }
    fits_write_img(file, datatype, first, LONGLONG(count), samples.get(), &status);
  }
}

void WriteRow(fitsfile* file, int type, LONGLONG first, float* values, size_t count, int& status) {
  switch (type) {
    case BYTE_IMG:
      return WritePlaneRow<uint8_t>(file, TBYTE, first, values, count, 0, 255, status);
    case SHORT_IMG:
      return WritePlaneRow<int16_t>(file, TSHORT, first, values, count, -32767, 32767, status);
    case USHORT_IMG:
      return WritePlaneRow<uint16_t>(file, TUSHORT, first, values, count, 0, 65535, status);
    case LONG_IMG:
      return WritePlaneRow<int32_t>(file, TINT, first, values, count, -214783647, 214783647,
                                    status);
    case ULONG_IMG:
      return WritePlaneRow<uint32_t>(file, TUINT, first, values, count, 0, 4294967295, status);
    case LONGLONG_IMG:
      return WritePlaneRow<int64_t>(file, TLONGLONG, first, values, count, INT64_MIN, INT64_MAX,
                                    status);
    case DOUBLE_IMG:
      return WritePlaneRow<double>(file, TDOUBLE, first, values, count, 0, 0, status);
    default:
      return WritePlaneRow<float>(file, TFLOAT, first, values, count, 0, 0, status);
  }
}

void Convert(fpixel& p, int type) {
  switch (type) {
    case SHORT_IMG:
      p.limits16();
      break;
    case USHORT_IMG:
      p.limitu16();
      break;
    case LONG_IMG:
      p.limits32();
      break;
    case ULONG_IMG:
      p.limitu32();
      break;
    case FLOAT_IMG:
      break;
    default:
      p.limit8();
  }
}

int CompressionAlgorithm(int compression) {
  switch (compression) {
    case 1:
    case 3:
      return RICE_1;
    case 2:
      return GZIP_1;
    case 4:
      return PLIO_1;
    default:
      return 0;
  }
}
// PLIO holds integers from 0 to 2^24 - 1; the library fails (and leaks) on anything else,
// so such images are refused before a file is made.
bool PlioCanHold(const fpbuffer& image, int type) {
  if (type != BYTE_IMG && type != SHORT_IMG && type != LONG_IMG) return false;
  // One flag a block, so that the blocks run on the threads.
  const int64_t block = BlockFor(32);
  std::vector<char> holds(size_t((image.n + block - 1) / block), 1);
  ParallelBlocks(image.n, block, [&](int64_t k0, int64_t k1) {
    for (int64_t k = k0; k < k1; ++k) {
      fpixel c = GetRgb(image, size_t(k));
      Convert(c, type);
      for (float v : {c.x, c.y, c.z}) {
        if (!(std::floor(double(v) + 0.5) >= 0.0) || std::floor(double(v) + 0.5) > 16777215.0) {
          holds[size_t(k0 / block)] = 0;
          return;
        }
      }
    }
  });
  return std::find(holds.begin(), holds.end(), 0) == holds.end();
}
}  // namespace

const char* WriteFits(const fpbuffer& image, const std::string& path, int type, int compression) {
  if (image.n == 0 || image.channels == 0) return FitsText("There is no image to write!");
  // The library's PLIO coder reads past its tile buffer on 16-bit samples (an 8 x 8 image
  // is enough), so those are refused rather than written from memory that is not ours.
  if (CompressionAlgorithm(compression) == PLIO_1 && type == SHORT_IMG) {
    return FitsText("PLIO compression needs 8-bit or 32-bit integer samples!");
  }
  if (CompressionAlgorithm(compression) == PLIO_1 && !PlioCanHold(image, type)) {
    return FitsText("PLIO compression needs integer samples from 0 to 16777215!");
  }
  const int width = image.width, height = image.height;
  const char* problem = nullptr;
  const char* refusal = nullptr;  // not the file's fault: no reason of the system's
  const bool written = WritePathReplacing(path, [&](const std::filesystem::path& temp) {
    int status = 0;
    fitsfile* file = nullptr;
    // The system's reason goes with failures of the file only: after a type or a
    // compression the library refuses, errno holds whatever the library last tried.
    const auto fail = [&](const char* format) {
      const bool ofFile =
          status == FILE_NOT_CREATED || status == WRITE_ERROR || status == FILE_NOT_CLOSED;
      (ofFile ? problem : refusal) = FitsText(FitsStatusText(format, status));
      return false;
    };
    // The disk-file call takes the name literally; the compression is requested through the
    // call that the library's "[compress...]" name suffixes stand for, so that a folder
    // name with brackets can never be read as a filter expression.
    fits_create_diskfile(&file, temp.c_str(), &status);
    if (status != 0) return fail("Can't create file, status = %d");
    const int algorithm = CompressionAlgorithm(compression);
    if (algorithm) fits_set_compression_type(file, algorithm, &status);
    if (algorithm == PLIO_1 && width < 8) {
      // The library's PLIO coder reads past its buffers on tiles of fewer than eight
      // pixels: narrow images go in tiles of whole planes, or of the whole cube.
      long tile[3] = {width, height, width * long(height) < 8 ? 3 : 1};
      if (tile[0] * tile[1] * tile[2] < 8) {
        refusal = "PLIO compression needs an image of at least three pixels!";
        int closeStatus = 0;
        fits_close_file(file, &closeStatus);
        return false;
      }
      fits_set_tile_dim(file, 3, tile, &status);
    }
    long axes[3] = {width, height, 3};
    fits_create_img(file, type, 3, axes, &status);
    if (status != 0) {
      int closeStatus = 0;
      fits_close_file(file, &closeStatus);
      return fail("Can't create image, status = %d");
    }
    if (algorithm) {
      // Compressed images go a whole plane at a time, so that every tile is coded once. The
      // plane is not cleared: every sample is written before the library reads it.
      const size_t count = size_t(width) * size_t(height);
      const std::unique_ptr<float[]> values(new float[count]);
      for (int p = 0; p < 3 && status == 0; ++p) {
        ParallelBlocks(int64_t(count), BlockFor(16), [&](int64_t k0, int64_t k1) {
          for (int64_t k = k0; k < k1; ++k) {
            fpixel c = GetRgb(image, size_t(k));
            Convert(c, type);
            values[size_t(k)] = p == 0 ? c.x : p == 1 ? c.y : c.z;
          }
        });
        WriteRow(file, type, LONGLONG(p) * LONGLONG(count) + 1, values.get(), count, status);
      }
    }
    std::vector<float> rows[3];
    for (auto& r : rows) r.resize(size_t(width));
    for (int y = 0; y < height && status == 0 && !algorithm; ++y) {
      const size_t k0 = size_t(y) * size_t(width);
      for (int x = 0; x < width; ++x) {
        fpixel c = GetRgb(image, k0 + size_t(x));
        Convert(c, type);
        rows[0][size_t(x)] = c.x;
        rows[1][size_t(x)] = c.y;
        rows[2][size_t(x)] = c.z;
      }
      for (int p = 0; p < 3; ++p) {
        const LONGLONG first =
            LONGLONG(y) * width + LONGLONG(p) * LONGLONG(width) * LONGLONG(height) + 1;
        WriteRow(file, type, first, rows[p].data(), rows[p].size(), status);
      }
    }
    // A write failure carries its status into the close.
    fits_close_file(file, &status);
    if (status != 0) return fail("Can't close file, status = %d");
    return true;
  });
  if (written) return nullptr;
  if (refusal) return FitsText(refusal);
  return WriteFailureText(problem ? problem : "Can't rename the written file over " + path);
}
