#include "fileio/tifflayout.h"

#include <optional>
#include <vector>

#include "fileio/tiffdirectory.h"
#include "platform/format.h"

namespace tiffio {
std::string SampleWords(uint16_t photometric, int samples, int bits, uint16_t format) {
  const char* kind = format == SAMPLEFORMAT_UINT            ? "unsigned integer"
                     : format == SAMPLEFORMAT_INT           ? "signed integer"
                     : format == SAMPLEFORMAT_IEEEFP        ? "floating-point"
                     : format == SAMPLEFORMAT_VOID          ? "untyped"
                     : format == SAMPLEFORMAT_COMPLEXINT    ? "complex integer"
                     : format == SAMPLEFORMAT_COMPLEXIEEEFP ? "complex floating-point"
                                                            : "unknown";
  const std::string colour = photometric == PHOTOMETRIC_MINISBLACK ? std::string("grey")
                             : photometric == PHOTOMETRIC_RGB      ? std::string("RGB")
                             : photometric == PHOTOMETRIC_PALETTE
                                 ? std::string("palette")
                                 : Format("photometric interpretation %d", photometric);
  return Format("%d-bit %s samples, %d per pixel, %s.", bits, kind, samples, colour.c_str());
}

namespace {
// Whether the file is one of the float files this program wrote before it marked their
// samples as floats. Only such a file is read as floats without the mark; every other
// unmarked file holds unsigned integers, as the format says. That writer left a fingerprint
// no other writer is known to share: a classic directory after the samples, holding exactly
// the tags it set (RGB, three 32-bit samples, uncompressed, contiguous, rows top first, one
// row to a strip), and the rows end to end from byte 8 on, in whichever order they were
// written.
bool OldUnmarkedFloatFile(TIFF* tif, const Layout& f) {
  if (TIFFIsBigTIFF(tif) || !TIFFLastDirectory(tif) || f.bits != 32 || f.samples != 3 ||
      f.separate || f.tiled) {
    return false;
  }
  const std::optional<RawDirectory> d = ReadRawDirectory(tif);
  if (!d) return false;
  const struct {
    uint16_t tag;
    uint64_t value;  // for a tag of one number; 0: any
  } written[] = {{TIFFTAG_IMAGEWIDTH, 0},
                 {TIFFTAG_IMAGELENGTH, 0},
                 {TIFFTAG_BITSPERSAMPLE, 0},
                 {TIFFTAG_COMPRESSION, COMPRESSION_NONE},
                 {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB},
                 {TIFFTAG_STRIPOFFSETS, 0},
                 {TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT},
                 {TIFFTAG_SAMPLESPERPIXEL, 3},
                 {TIFFTAG_ROWSPERSTRIP, 1},
                 {TIFFTAG_STRIPBYTECOUNTS, 0},
                 {TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG}};
  if (d->entries.size() != std::size(written)) return false;
  for (const auto& w : written) {
    const RawDirectory::Entry* e = d->find(w.tag);
    if (!e || (w.value != 0 && (e->count != 1 || e->value != w.value ||
                                (e->type != TIFF_SHORT && e->type != TIFF_LONG)))) {
      return false;
    }
  }
  const uint64_t lineBytes = uint64_t(f.width) * 12, rows = f.length;
  if (TIFFNumberOfStrips(tif) != rows || d->offset < 8 + rows * lineBytes) return false;
  std::vector<bool> slot(size_t(rows), false);
  for (uint32_t s = 0; s < rows; ++s) {
    int error = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, s, &error);
    const uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, s, &error);
    if (error || bytes != lineBytes || offset < 8 || (offset - 8) % lineBytes != 0) return false;
    const uint64_t at = (offset - 8) / lineBytes;
    if (at >= rows || slot[size_t(at)]) return false;
    slot[size_t(at)] = true;
  }
  return true;
}
}  // namespace

Verdict Classify(TIFF* tif, Layout& f, std::string& why) {
  uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, photometric = 0, format = 0;
  uint16_t compression = COMPRESSION_NONE;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.length) || f.width == 0 || f.length == 0) {
    return Verdict::Library;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return Verdict::Library;
  if (!TIFFIsCODECConfigured(compression)) {
    const TIFFCodec* codec = TIFFFindCODEC(compression);
    why = codec ? Format("%s compression (%d).", codec->name, compression)
                : Format("Compression %d.", compression);
    return Verdict::Unsupported;
  }
  f.bits = bits;
  f.samples = samples;
  f.separate = planar == PLANARCONFIG_SEPARATE;
  f.tiled = TIFFIsTiled(tif);
  // Unmarked samples are unsigned integers, as the format says, but in the float files this
  // program wrote before it marked them.
  if (!TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format)) {
    format = photometric == PHOTOMETRIC_RGB && OldUnmarkedFloatFile(tif, f) ? SAMPLEFORMAT_IEEEFP
                                                                            : SAMPLEFORMAT_UINT;
  }
  // The general library shows palette indices of up to 8 bits only.
  const bool palette = photometric == PHOTOMETRIC_PALETTE;
  if (format != SAMPLEFORMAT_UINT ||
      !(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) || (palette && bits > 8)) {
    why = SampleWords(photometric, samples, bits, format);
  }
  f.colours = photometric == PHOTOMETRIC_RGB && samples >= 3          ? 3
              : photometric == PHOTOMETRIC_MINISBLACK && samples >= 1 ? 1
                                                                      : 0;
  // 16-bit indices are read here, in the colours of libtiff's map (which PictureDamage proves
  // to be the file's before a sample is read). One sample lies alike in either planar layout.
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (palette && bits == 16 && samples == 1 && format == SAMPLEFORMAT_UINT &&
      TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue) {
    f.map[0] = red, f.map[1] = green, f.map[2] = blue;
    f.colours = 3;
    f.separate = false;
  }
  const bool integer = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT;
  f.kind = format == SAMPLEFORMAT_UINT  ? SampleKind::Unsigned
           : format == SAMPLEFORMAT_INT ? SampleKind::Signed
                                        : SampleKind::Float;
  const bool numbers = (integer && (bits == 8 || bits == 16 || bits == 32)) ||
                       (format == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32 || bits == 64));
  if (planar != PLANARCONFIG_CONTIG && !f.separate) return Verdict::Library;
  if (f.colours == 0 || !numbers) return why.empty() ? Verdict::Library : Verdict::Unsupported;
  if (f.colours == 3 && bits == 8 && f.kind == SampleKind::Unsigned) {
    // 8-bit colour files are read here only as the general library would show them: rows
    // top first.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (orientation != ORIENTATION_TOPLEFT) return Verdict::Library;
  }
  if (TIFFScanlineSize64(tif) != uint64_t(f.width) * uint64_t(f.perLine()) * (bits / 8)) {
    return Verdict::Library;
  }
  return Verdict::Read;
}
}  // namespace tiffio
