#pragma once
// Reading the first image of a FITS file through the library, from the bytes a walk read:
// what the program's own process and the decoder's both do.
#include <fitsio.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fileio/fitscards.h"
#include "image/fpbuffer.h"

// The BSCALE and BZERO of the current HDU (1 and 0 when absent). Does nothing when status is
// already set; sets NOT_IMAGE when the HDU holds no image.
void GetFitsScaling(fitsfile* file, double& scale, double& zero, int& status);

// The texts of the FITS functions; valid until the next call on this thread.
const char* FitsText(const std::string& text);

// A text of ours that gives a library status (format takes it as %d), with the library's
// own words for that status beside the number.
std::string FitsStatusText(const char* format, int status);

// The status of a file that no longer holds what it held when it was opened (a read came
// short), which the decoder sends as it sends the library's: none of the library's own.
inline constexpr int kFileChangedStatus = 900;

// What describes the first image of a file. The decoder sends it as it stands: plain data
// of a fixed layout.
struct ImageFacts {
  int32_t bitpix = 0, axisCount = 0;
  int64_t axes[4] = {1, 1, 1, 1};
  double scale = 1.0, zero = 0.0;
  int32_t compressed = 0;
  int32_t hasSamples = 0;  // no axis is 0
  char zcmptype[72] = "";

  // A third axis of 3 holds the planes R, G and B. Any other image, the plain grey one of
  // two axes above all, is read as grey from its first plane: reading three planes of it
  // would read past the data (which compressed images do not even notice).
  int Planes() const { return axisCount >= 3 && axes[2] == 3 ? 3 : 1; }
  bool FitsInts() const {
    return axes[0] <= INT32_MAX && axes[1] <= INT32_MAX && axes[0] * axes[1] <= INT32_MAX;
  }
};
static_assert(sizeof(ImageFacts) == 136 && FLEN_VALUE <= 72);

// The first image of a FITS file: the file's bytes, the library's view of them once open,
// and what describes the image.
struct FitsImage {
  FitsBytes bytes;
  fitsfile* file = nullptr;
  ImageFacts facts;

  FitsImage() = default;
  FitsImage(const FitsImage&) = delete;
  FitsImage& operator=(const FitsImage&) = delete;
  ~FitsImage() { Close(); }
  // Closes the library's view and frees the bytes. Returns the library's status.
  int Close();
};

// The messages of the steps of opening an image, by the step's number (0: opened).
inline constexpr const char* kStepFormats[] = {
    nullptr,
    "Problem opening file, status code = %d",
    "Problem getting image type, status code = %d",
    "Problem getting image dimensions, status code = %d",
    "Problem getting axes, status code = %d",
    "Problem getting compression type, status code = %d",
};
inline constexpr int kSteps = int(std::size(kStepFormats));

// Has the library open the first image in the bytes of image, whose headers passed a walk,
// and lets the bytes read the data of the unit the library takes it from. Returns 0, or the
// number of the step that failed (status says why).
int OpenImage(FitsImage& image, int& status);

// Plain data must be in the file before anything is allocated for it (compressed data may
// expand any amount; the memory check bounds it). Returns the status.
int PlainDataStatus(const FitsImage& image);

// Reads the image of integer (bitpix > 0) or float samples row by row, row 0 first, and
// hands each row (planes R, G and B of width samples one after the other, or the grey
// plane's alone) to take, which returns false to stop. Returns the status.
template <class Take>
int ReadRows(fitsfile* file, int bitpix, int width, int height, int planes, Take&& take) {
  std::vector<float> row(size_t(width) * size_t(planes));
  // Integer samples the header marks undefined (BLANK) come as NaN, as other readers of
  // FITS give them, and are made finite and counted with the file's other non-finite
  // samples; a null value of 0 has the library hand them on as numbers (-32768 as -255).
  // Float samples are taken as they are: with a null value the library would make the
  // infinities NaN too.
  float nullValue = bitpix > 0 ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
  int anyNull = 0, status = 0;
  for (int y = 0; y < height && status == 0; ++y) {
    for (int p = 0; p < planes; ++p) {
      const LONGLONG first = LONGLONG(y) * width + LONGLONG(p) * width * LONGLONG(height) + 1;
      fits_read_img(file, TFLOAT, first, width, &nullValue, row.data() + size_t(p) * width,
                    &anyNull, &status);
    }
    if (status == 0 && !take(y, row.data())) break;
  }
  return status;
}

// Reads the image of the program's own process (bytes proven plain) plane by plane into
// loaded, of the image's size, each row straight into its place and then on the 0-255
// scale. Samples come as ReadRows gives them. Returns the status.
int ReadPlanes(FitsImage& image, fpbuffer& loaded, int planes, float factor);

// A row's samples on the 0-255 scale into planes 0 to 2 (grey into plane 0) as they are;
// SettleFilePlanes moves them into the image's colour space once all are in.
void StoreRow(fpbuffer& image, int y, int planes, const float* row, float factor);
