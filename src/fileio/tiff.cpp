#include "fileio/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "fileio/imaging.h"
#include "fileio/picturememory.h"
#include "fileio/rgbpixel.h"
#include "fileio/tiffdamage.h"
#include "fileio/tifflayout.h"
#include "fileio/tiffopen.h"
#include "fileio/tiffpieces.h"
#include "fileio/tiffsamples.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/regularfile.h"

using namespace tiffio;

namespace {
// ReadTiffFloat into loaded, which the caller's image takes over once the file is known
// not to have changed meanwhile.
int ReadFloat(const TiffReading& file, fpbuffer& loaded, CSpaceCode code, int64_t* replaced,
              bool* eightBitColour, std::string* unsupported) {
  if (!file.Get()) return kTiffDeclined;
  Layout f;
  std::string why;
  const Verdict verdict = Classify(file.Get(), f, why);
  if (verdict == Verdict::Unsupported) {
    if (unsupported) *unsupported = why;
    return kTiffUnsupported;
  }
  if (verdict != Verdict::Read) return kTiffDeclined;
  // Damaged strips or tiles are the general library's check to refuse, with the same words
  // whatever the layout.
  uint64_t largest = 0;
  if (PictureDamage(file.Get(), nullptr, &largest) != kImagingOk) return kTiffDeclined;
  const uint64_t lineBytes = TIFFScanlineSize64(file.Get());
  if (f.width > INT32_MAX || f.length > INT32_MAX || uint64_t(f.width) * f.length > INT32_MAX) {
    return kTiffDeclined;
  }
  std::optional<TileLayout> tiles;
  if (f.tiled && !(tiles = ReadableTiles(file.Get(), f))) return kTiffDeclined;
  // A tile and the scanlines of a row of tiles, a scanline of a plane, or the scanlines
  // the threads hold at once with the places of the strips; and libtiff's copy of the
  // largest strip or tile.
  const uint64_t working =
      largest + (tiles ? tiles->bytes + std::min<uint64_t>(tiles->length, f.length) * lineBytes
                 : f.separate ? lineBytes
                              : uint64_t(RowsAtOnce(f, f.length)) * lineBytes +
                                    sizeof(uint64_t) * uint64_t(TIFFNumberOfStrips(file.Get())));
  if (!MemoryAllows(PictureBytes(f.width, f.length, FloatChannels(code)) + working)) {
    return kTiffOutOfMemory;
  }
  const int w = int(f.width), h = int(f.length);
  // Every value is read from the file before the image is taken over.
  loaded.dimunset(w, h, code);
  if (loaded.channels < 3) return kTiffDeclined;
  // An 8-bit RGB picture is shown as the file's own bytes; only in an RGB image do they
  // come back unchanged from the float image, so into any other space the general library
  // reads it, whose picture the window keeps. With alpha beside them, or in tiles, the
  // colours are read here in every space: that library would blend them with the alpha,
  // and refuses tiles of other writers.
  const bool bytes = f.bits == 8 && f.kind == SampleKind::Unsigned && f.samples == 3 && !f.tiled;
  if (bytes && (loaded.channels != 3 || !loaded.isidentity())) return kTiffDeclined;
  if (tiles) {
    if (!ReadTiles(file.Get(), loaded, f, *tiles, lineBytes)) return kTiffDeclined;
  } else if (!f.separate) {
    if (!ReadContiguous(file.Get(), loaded, f, lineBytes)) return kTiffDeclined;
  } else {
    // Separate planes come one after another; the planes after the colours are not read.
    std::vector<uint8_t> line(lineBytes);
    for (uint16_t sample = 0; sample < f.colours; ++sample) {
      for (int s = 0; s < h; ++s) {
        if (TIFFReadScanline(file.Get(), line.data(), uint32_t(s), sample) < 0) {
          return kTiffDeclined;
        }
        PutLine(loaded, line.data(), size_t(h - 1 - s) * size_t(w), w, f, sample);
      }
    }
  }
  const int64_t count = SettleFilePlanes(loaded, f.grey(), f.isFloat());
  if (replaced) *replaced = count;
  if (eightBitColour) *eightBitColour = f.bits == 8 && !f.grey();
  return kTiffRead;
}
}  // namespace

int ReadTiffFloat(fpbuffer& image, const OpenedFile& file, int64_t* replaced, bool* eightBitColour,
                  std::string* unsupported) {
  fpbuffer loaded;
  int result;
  {
    const TiffReading tiff(file);
    result = ReadFloat(tiff, loaded, image.code, replaced, eightBitColour, unsupported);
  }
  // A file cut short or written to under the open is not the file that was checked: what
  // came of reading it (a failure, or a picture of bytes from before and after) is not
  // the file's, and not its damage either.
  if (file.IsOpen() && file.Changed()) return kTiffFileChanged;
  if (result == kTiffRead) image.swapwith(loaded);
  return result;
}

std::string TiffLayoutBeyondLibrary(const OpenedFile& file) {
  const TiffReading tiff(file);
  if (!tiff.Get()) return {};
  Layout f;
  std::string why;
  Classify(tiff.Get(), f, why);
  return why;
}

bool TiffHoldsAlpha(const OpenedFile& file) {
  const TiffReading tiff(file);
  if (!tiff.Get()) return false;
  Layout f;
  std::string why;
  return Classify(tiff.Get(), f, why) == Verdict::Read && f.samples > f.colours;
}

namespace {
uint32_t Damage(const TiffReading& tiff, std::string* detail) {
  // Not a TIFF libtiff can read: the library says so.
  return tiff.Get() ? PictureDamage(tiff.Get(), detail) : uint32_t(kImagingOk);
}
}  // namespace

uint32_t TiffDamage(const OpenedFile& file, std::string* detail) {
  return Damage(TiffReading(file), detail);
}

uint32_t TiffCheckForGeneralLibrary(const OpenedFile& file, std::string* detail) {
  const TiffReading tiff(file);
  // Damage first: the same damage is told the same way whatever the samples' layout.
  if (const uint32_t damage = Damage(tiff, detail); damage != kImagingOk) return damage;
  if (!tiff.Get()) return kImagingOk;
  TIFF* tif = tiff.Get();
  uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // The library reads deep samples scanline by scanline of the first plane only.
  if (planar == PLANARCONFIG_SEPARATE && samples > 1 && bits > 8) return kImagingUnknownFormat;
  // It shows palette indices of up to 8 bits only, and would call deeper ones damaged.
  uint16_t photometric = 0, format = SAMPLEFORMAT_UINT;
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_PALETTE &&
      bits > 8) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (detail) *detail = SampleWords(photometric, samples, bits, format);
    return kImagingUnknownFormat;
  }
  return kImagingOk;
}
