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

const char* ReadFits(fpbuffer& image, const std::string& path, ImageFileInfo& info,
                     const FitsDecoder& decoder) {
  info.reset();
  FitsImage file;
  int status = 0, step = 0;
  std::string card;
  auto fail = [&](const char* format) {
    // A file that no longer holds what it held when it was opened is not taken for a
    // damaged one.
    const bool changed = status == kFileChangedStatus || file.bytes.Failed();
    info.message = FitsText(changed ? kFileChangedText : StepText(format, status, card));
    file.Close();
    return info.message;
  };
  // The reader's whole need is weighed against the memory there was before it took any.
  const MemoryFigures before = GetPlatform().Memory();
  // The file is opened once, and what the walk proves is what the library parses.
  status = file.bytes.Open(path);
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
  // The float image, the display bitmap and a row (the decoder's, or a plane the picture has
  // no room for), beside the headers held: weighed before any of the image's data is read.
  const uint64_t needed = PictureBytes(uint64_t(w), uint64_t(h), channels) + uint64_t(w) * 12u +
                          (run ? 0 : file.bytes.Held());
  if (!f.FitsInts() || !WholeFits(before, needed)) {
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
    status = file.Close();
    if (status != 0) return fail("Problem closing file, status code = %d");
  }
  info.nonFinite = SettleFilePlanes(loaded, planes == 1, true);
  image.swapwith(loaded);
  return nullptr;
}
