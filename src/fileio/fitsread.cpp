#include "fileio/fitsread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fileio/fitsdriver.h"
#include "platform/format.h"

namespace {
thread_local std::string fitsText;

bool HoldsImage(fitsfile* file, int& status) {
  int hduType = 0, compressed = 0;
  fits_get_hdu_type(file, &hduType, &status);
  if (status == 0 && hduType != IMAGE_HDU) compressed = fits_is_compressed_image(file, &status);
  return status == 0 && (hduType == IMAGE_HDU || compressed);
}

// Moves to the first HDU that holds image data: the primary array, or for tile-compressed
// files (whose primary array is empty) the extension with the image. When there is none,
// stays on the first extension, so that a table-only file is reported as not an image.
void MoveToFirstImage(fitsfile* file, int& status) {
  int count = 0;
  fits_get_num_hdus(file, &count, &status);
  for (int hdu = 1; hdu <= count && status == 0; ++hdu) {
    int type = 0;
    fits_movabs_hdu(file, hdu, &type, &status);
    if (status != 0) return;
    int axes = 0;
    if (HoldsImage(file, status)) {
      fits_get_img_dim(file, &axes, &status);
      if (status == 0 && axes > 0) return;
    }
  }
  if (status == 0) {
    int type = 0;
    fits_movabs_hdu(file, count >= 2 ? 2 : 1, &type, &status);
  }
}

}  // namespace

const char* FitsText(const std::string& text) {
  fitsText = text;
  return fitsText.c_str();
}

std::string FitsStatusText(const char* format, int status) {
  char words[FLEN_STATUS] = "";
  fits_get_errstatus(status, words);
  return Format(format, status) + " (" + words + ")";
}

void GetFitsScaling(fitsfile* file, double& scale, double& zero, int& status) {
  if (status != 0) return;
  scale = 1.0;
  zero = 0.0;
  if (!HoldsImage(file, status)) {
    if (status == 0) status = NOT_IMAGE;
    return;
  }
  for (auto [key, value] : {std::pair{"BSCALE", &scale}, std::pair{"BZERO", &zero}}) {
    double v = 0.0;
    int keyStatus = 0;
    fits_read_key(file, TDOUBLE, key, &v, nullptr, &keyStatus);
    if (keyStatus == 0) {
      *value = v;
    } else if (keyStatus != KEY_NO_EXIST) {
      status = keyStatus;
      return;
    }
  }
}

int FitsImage::Close() {
  int status = 0;
  if (file) fits_close_file(file, &status);
  file = nullptr;
  bytes.Close();
  return status;
}

int OpenImage(FitsImage& image, int& status) {
  ImageFacts& f = image.facts;
  // The library parses the very bytes the walk read, never the file again: a file replaced
  // or still being written since could hold what the walk never saw.
  OpenWalkedBytes(&image.file, image.bytes, &status);
  if (status == 0) MoveToFirstImage(image.file, status);
  if (status != 0) return 1;
  int bitpix = 0;
  fits_get_img_type(image.file, &bitpix, &status);
  f.bitpix = bitpix;
  GetFitsScaling(image.file, f.scale, f.zero, status);
  if (status != 0) return 2;
  int axisCount = 0;
  fits_get_img_dim(image.file, &axisCount, &status);
  f.axisCount = axisCount;
  if (status != 0) return 3;
  std::vector<LONGLONG> axes(size_t(std::max(axisCount, 4)), 1);
  fits_get_img_sizell(image.file, int(axes.size()), axes.data(), &status);
  if (status != 0) return 4;
  std::copy_n(axes.begin(), 4, f.axes);
  f.hasSamples = axisCount >= 1 && std::find_if(axes.begin(), axes.end(),
                                                [](LONGLONG a) { return a < 1; }) == axes.end();
  f.compressed = fits_is_compressed_image(image.file, &status);
  if (f.compressed) fits_read_key(image.file, TSTRING, "ZCMPTYPE", f.zcmptype, nullptr, &status);
  if (status != 0) return 5;
  // The library says which unit it reads the image from: its data is read as it asks for
  // it, and a table's rows, which hold the places of the tiles that are checked before any
  // is decoded, are held, so that what was checked is what is decoded.
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  fits_get_hduaddrll(image.file, &headStart, &dataStart, &dataEnd, &status);
  if (status == 0 && f.compressed) {
    const FITSfile* table = image.file->Fptr;
    if (table->rowlength < 0 || table->numrows < 0 ||
        (table->numrows > 0 && table->rowlength > (dataEnd - dataStart) / table->numrows)) {
      status = END_OF_FILE;
    } else {
      status = image.bytes.Hold(uint64_t(dataStart),
                                uint64_t(dataStart + table->rowlength * table->numrows));
    }
  }
  if (status != 0) return 1;
  image.bytes.Stream(uint64_t(dataStart), uint64_t(dataEnd));
  return 0;
}

int PlainDataStatus(const FitsImage& image) {
  if (image.facts.compressed) return 0;
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  int status = 0;
  fits_get_hduaddrll(image.file, &headStart, &dataStart, &dataEnd, &status);
  const ImageFacts& f = image.facts;
  const LONGLONG dataBytes = LONGLONG(std::abs(f.bitpix) / 8) * f.axes[0] * f.axes[1] * f.Planes();
  if (status == 0 && uint64_t(dataStart + dataBytes) > image.bytes.Size()) status = END_OF_FILE;
  return status;
}

int ReadPlanes(FitsImage& image, fpbuffer& loaded, int planes, float factor) {
  const ImageFacts& f = image.facts;
  const int width = loaded.width, height = loaded.height;
  // The library reads each row straight into its place in the picture; a plane the picture
  // has no room for goes through a row of its own.
  std::vector<float> spare;
  // As ReadRows takes them.
  float nullValue = f.bitpix > 0 ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
  int anyNull = 0, status = 0;
  for (int p = 0; p < planes && status == 0; ++p) {
    if (p >= loaded.channels) spare.resize(size_t(width));
    for (int y = 0; y < height && status == 0; ++y) {
      const LONGLONG first = LONGLONG(y) * width + LONGLONG(p) * width * LONGLONG(height) + 1;
      float* to =
          p < loaded.channels ? loaded.plane[p].x + size_t(y) * size_t(width) : spare.data();
      fits_read_img(image.file, TFLOAT, first, width, &nullValue, to, &anyNull, &status);
      if (factor != 1.0f) {
        for (int x = 0; x < width; ++x) to[x] *= factor;
      }
    }
  }
  return status;
}

void StoreRow(fpbuffer& image, int y, int planes, const float* row, float factor) {
  const size_t width = size_t(image.width), k0 = size_t(y) * width;
  for (int c = 0; c < std::min(image.channels, planes); ++c) {
    const float* from = row + size_t(c) * width;
    float* to = image.plane[c].x + k0;
    for (size_t x = 0; x < width; ++x) to[x] = from[x] * factor;
  }
}
