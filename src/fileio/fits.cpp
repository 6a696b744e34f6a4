#include "fileio/fits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/fitsdecoder.h"
#include "fileio/fitsdriver.h"
#include "fileio/fitsread.h"
#include "fileio/fitstiles.h"
#include "fileio/fitswalk.h"
#include "fileio/picturememory.h"
#include "fileio/rgbpixel.h"
#include "platform/format.h"
#include "platform/platform.h"

namespace {
thread_local std::string fitsText;

struct SampleType {
  int code;
  const char* name;
  double divisor;
};

// Full scales that map 255 to the file's range. The signed 32-bit one is 214783647, as the
// files written by this program have always carried it.
constexpr SampleType kSampleTypes[] = {
    {8, "8 bit unsigned integer", 1.0},
    {16, "16 bit signed integer", 128.4980392},
    {20, "16 bit unsigned integer", 257.0},
    {32, "32 bit signed integer", 214783647.0 / 255.0},
    {40, "32 bit unsigned integer", 4294967295.0 / 255.0},
    {64, "64 bit signed integer", 1.0},
    {-32, "32 bit floating point", 1.0},
    {-64, "64 bit floating point", 1.0},
};

SampleType TypeOf(int code) {
  for (const SampleType& t : kSampleTypes) {
    if (t.code == code) return t;
  }
  return {code, "Unknown bit depth", 1.0};
}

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

// Whether an allocation of bytes may go ahead, judged as MemoryAllows judges the memory of
// the moment but by figures taken earlier: what a reader has taken since then is part of
// bytes.
bool WholeFits(const MemoryFigures& m, uint64_t bytes) {
  return bytes < (uint64_t{1} << 20) ||
         (bytes <= m.availPhys && (m.totalVirtual == 0 || bytes <= m.availVirtual));
}

// The message of a failed step: its status with the library's words, and the card at fault
// on a line of its own where there is one.
std::string StepText(const char* format, int status, const std::string& card) {
  return FitsStatusText(format, status) + (card.empty() ? "" : "\n" + card);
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
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  int status = 0;
  fits_get_hduaddrll(image.file, &headStart, &dataStart, &dataEnd, &status);
  const int width = loaded.width, height = loaded.height;
  const uint64_t sampleBytes = uint64_t(std::abs(f.bitpix) / 8);
  uint64_t released = uint64_t(dataStart);
  std::vector<float> row(static_cast<size_t>(width));
  // As ReadRows takes them.
  float nullValue = f.bitpix > 0 ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
  int anyNull = 0;
  for (int p = 0; p < planes && status == 0; ++p) {
    for (int y = 0; y < height && status == 0; ++y) {
      const LONGLONG first = LONGLONG(y) * width + LONGLONG(p) * width * LONGLONG(height) + 1;
      fits_read_img(image.file, TFLOAT, first, width, &nullValue, row.data(), &anyNull, &status);
      if (status == 0 && p < loaded.channels) {
        float* to = loaded.plane[p].x + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) to[x] = row[size_t(x)] * factor;
      }
      // The library reads on from the next sample, in whole blocks: what lies a block before
      // the block that holds it is never read again. Given back a megabyte at a time.
      const uint64_t next = uint64_t(dataStart) + uint64_t(first - 1 + width) * sampleBytes;
      const uint64_t done = next / 2880 < 1 ? 0 : (next / 2880 - 1) * 2880;
      if (done >= released + (uint64_t(1) << 20)) {
        image.bytes.Release(uint64_t(dataStart), done);
        released = done;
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

const char* ReadFits(fpbuffer& image, const std::string& path, ImageFileInfo& info,
                     const FitsDecoder& decoder) {
  info.reset();
  FitsImage file;
  int status = 0, step = 0;
  std::string card;
  auto fail = [&](const char* format) {
    info.message = FitsText(StepText(format, status, card));
    file.Close();
    return info.message;
  };
  // The reader's whole need is weighed against the memory there was before it took any.
  const MemoryFigures before = GetPlatform().Memory();
  // The file is read once, and what the walk proves is what the library parses.
  status = file.bytes.Open(path);
  if (status == MEMORY_ALLOCATION) return info.message = FitsText(kOutOfMemoryText);
  Walk walk;
  walk.status = status;
  if (status == 0) walk = ProvePlain(file.bytes);
  RunFitsWalkedHook(path);
  // The library's set-up of a tile-compressed image crashes on hostile headers, and its
  // tile decoders on damaged tiles: such a file is never opened by the library in this
  // process. The decoder opens and decodes it in a process of its own, and this one only
  // reads its output.
  std::optional<DecoderRun> run;
  if (walk.unproven) {
    file.Close();
    run.emplace();
    if (const char* problem = run->Open(path, decoder, file.facts, step, status, card)) {
      return info.message = problem;
    }
  } else if (walk.status != 0) {
    step = 1;
    status = walk.status;
    card = walk.card;
  } else {
    step = OpenImage(file, status);
  }
  if (step != 0) return fail(kStepFormats[step]);
  const ImageFacts& f = file.facts;

  int code = f.bitpix;
  if (f.bitpix == SHORT_IMG && f.zero != 0.0) code = USHORT_IMG;
  if (f.bitpix == LONG_IMG && f.zero != 0.0) code = ULONG_IMG;
  const SampleType type = TypeOf(code);
  const char* compression = f.compressed ? CompressionName(f.zcmptype) : "None";
  const LONGLONG w = f.axes[0], h = f.axes[1];
  const int axisShown = f.axisCount < 3 ? 1 : int(std::min<LONGLONG>(f.axes[2], INT32_MAX));
  info.text = Format(
      "\nUsed FDIB to load FITS file.\nWidth = %lld, Height = %lld\nNumber of Channels = "
      "%d\nBits Depth = %s\nCompression = %s",
      w, h, axisShown, type.name, compression);

  if (!f.hasSamples) {
    status = BAD_PIX_NUM;
    return fail("Problem reading image, status code = %d");
  }
  fpbuffer loaded;
  loaded.setcode(image.code);
  const int channels = loaded.channels ? loaded.channels : 3;
  const int planes = f.Planes();
  // The float image, the display bitmap and the row being read, all at once, beside the
  // file's bytes in this process: they are all in memory before the image, and its data
  // is given back as the image fills (ReadPlanes), so that the whole is the larger of the
  // file and the image with what of the file is not its data.
  uint64_t needed = PictureBytes(uint64_t(w), uint64_t(h), channels);
  if (!run && f.FitsInts()) {
    const uint64_t size = file.bytes.Size(), samples = uint64_t(w) * uint64_t(h);
    const uint64_t data = samples * uint64_t(std::abs(f.bitpix) / 8) * uint64_t(planes);
    needed = std::max(size, needed + size - std::min(size, data));
  }
  if (!f.FitsInts() || !WholeFits(before, needed + uint64_t(w) * 12u)) {
    file.Close();
    return info.message = FitsText(kOutOfMemoryText);
  }
  // The decoder checks its plain data itself.
  if (!run) status = PlainDataStatus(file);
  if (status != 0) return fail("Problem reading image, status code = %d");

  const float factor = float(1.0 / type.divisor);
  if (run) {
    loaded.dim(int(w), int(h), image.code);
    if (const char* problem = run->Rows(f, loaded, factor)) return info.message = problem;
  } else {
    // Every sample is written, by the rows or by SettleFilePlanes: the image's pages are
    // taken only as they fill.
    loaded.dimunset(int(w), int(h), image.code);
    status = ReadPlanes(file, loaded, planes, factor);
    if (status != 0) return fail("Problem reading image, status code = %d");
    // The rest of the file's bytes go as soon as the rows are in.
    status = file.Close();
    if (status != 0) return fail("Problem closing file, status code = %d");
  }
  info.nonFinite = SettleFilePlanes(loaded, planes == 1, true);
  image.swapwith(loaded);
  return nullptr;
}
