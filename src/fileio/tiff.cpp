#include "fileio/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "fileio/byteranges.h"
#include "fileio/imaging.h"
#include "fileio/picturememory.h"
#include "fileio/rgbpixel.h"
#include "numeric/core/vectorclones.h"
#include "platform/format.h"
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

// How a file's samples are numbers.
enum class SampleKind { Unsigned, Signed, Float };

// What the file's samples are and how they lie.
struct Layout {
  uint32_t width = 0, length = 0;
  int samples = 3;  // per pixel in the file
  int colours = 3;  // the first samples of a pixel that are read: 3 (RGB) or 1 (grey); any
                    // after them (alpha) are left aside
  int bits = 16;    // per sample: 8, 16 or 32 for integers; 16, 32 or 64 for floats
  SampleKind kind = SampleKind::Unsigned;
  bool separate = false;  // each sample in a plane of its own
  bool tiled = false;
  // A palette picture's red, green and blue values of each index (libtiff's map): its one
  // sample an index, read as three colours. Null for other pictures.
  const uint16_t* map[3] = {};
  bool grey() const { return colours == 1; }
  bool isFloat() const { return kind == SampleKind::Float; }
  // The samples of one pixel a scanline holds.
  int perLine() const { return separate ? 1 : samples; }
};

// What becomes of a file: read here, left to the general library, or refused.
enum class Verdict { Read, Library, Unsupported };

// The file's samples in words, for a refusal.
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

// The first directory as the file holds it: where it lies, the bytes it takes (its entry
// count, entries and the place of the next directory) and its entries, each with the value
// it holds itself when it holds one integer, and its value field read as a place (where
// values that do not fit in the entry lie).
struct RawDirectory {
  struct Entry {
    uint16_t tag = 0, type = 0;
    uint64_t count = 0, value = 0, place = 0;
  };
  uint64_t offset = 0, bytes = 0;
  std::vector<Entry> entries;
  const Entry* find(uint16_t tag) const {
    for (const Entry& e : entries) {
      if (e.tag == tag) return &e;
    }
    return nullptr;
  }
};

// The current directory read from the file's bytes: libtiff has already read it, but it
// mends what it finds (a colour map of the wrong size is dropped, and the picture called
// grey), and keeps no list of the tags. Empty when its bytes cannot be read.
std::optional<RawDirectory> ReadRawDirectory(TIFF* tif) {
  const bool big = TIFFIsBigTIFF(tif), bigEndian = TIFFIsBigEndian(tif);
  const int fd = TIFFFileno(tif);
  const auto number = [bigEndian](const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[bigEndian ? i : bytes - 1 - i];
    return v;
  };
  RawDirectory d;
  d.offset = TIFFCurrentDirOffset(tif);
  const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, wordBytes = big ? 8 : 4;
  uint8_t head[8];
  if (!ReadAt(fd, head, size_t(countBytes), int64_t(d.offset))) return {};
  const uint64_t n = number(head, countBytes);
  // libtiff takes no more entries than a classic directory can count.
  if (n > 65535) return {};
  d.bytes = uint64_t(countBytes) + n * uint64_t(entryBytes) + uint64_t(wordBytes);
  std::vector<uint8_t> bytes(size_t(n) * size_t(entryBytes));
  if (!ReadAt(fd, bytes.data(), bytes.size(), int64_t(d.offset) + countBytes)) return {};
  d.entries.resize(size_t(n));
  for (size_t i = 0; i < size_t(n); ++i) {
    const uint8_t* e = bytes.data() + i * size_t(entryBytes);
    RawDirectory::Entry& entry = d.entries[i];
    entry.tag = uint16_t(number(e, 2));
    entry.type = uint16_t(number(e + 2, 2));
    entry.count = number(e + 4, wordBytes);
    const uint8_t* value = e + 4 + wordBytes;
    entry.place = number(value, wordBytes);
    // libtiff takes a number of any integer type where a tag wants a short or a long.
    const int size = entry.type == TIFF_BYTE || entry.type == TIFF_SBYTE              ? 1
                     : entry.type == TIFF_SHORT || entry.type == TIFF_SSHORT          ? 2
                     : entry.type == TIFF_LONG || entry.type == TIFF_SLONG            ? 4
                     : big && (entry.type == TIFF_LONG8 || entry.type == TIFF_SLONG8) ? 8
                                                                                      : 0;
    if (entry.count == 1 && size > 0) entry.value = number(value, size);
  }
  return d;
}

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

// Sorts a file by its first directory, filling f for a file read here. why receives the
// layout in words whenever the general library could not read the file as it is: samples
// that are signed, floating-point or of another size than 1, 2, 4, 8 or 16 bits (that
// library would misread or refuse them), or a compression this build cannot decode.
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

// The full scales of signed samples, as the FITS reader has them: the largest sample of a
// type becomes 255 (for 32 bits the largest this program writes, 214783647; for 8 bits,
// which FITS lacks, 127), each sample multiplied by the factor in single precision.
constexpr float kSigned8Factor = float(1.0 / (127.0 / 255.0));
constexpr float kSigned16Factor = float(1.0 / 128.4980392);
constexpr float kSigned32Factor = float(1.0 / (214783647.0 / 255.0));

// An IEEE half-precision sample as a float, exactly.
float FromHalf(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000u) << 16, exponent = (h >> 10) & 0x1Fu;
  const uint32_t fraction = h & 0x3FFu;
  if (exponent == 0) {  // zero or subnormal: the fraction times 2^-24
    const float v = std::ldexp(float(fraction), -24);
    return sign ? -v : v;
  }
  const uint32_t rest = exponent == 31 ? 0x7F800000u | fraction << 13  // infinite or NaN
                                       : (exponent + 112) << 23 | fraction << 13;
  return std::bit_cast<float>(sign | rest);
}

// A double sample as a float: beyond the float range it is infinite (and then made finite
// with the others), never a conversion without a defined result.
float FromDouble(double v) {
  if (std::isfinite(v) && std::fabs(v) > double(std::numeric_limits<float>::max())) {
    return std::copysign(std::numeric_limits<float>::infinity(), float(v > 0 ? 1 : -1));
  }
  return float(v);
}

// Calls put(T(), scale) with the type of the file's samples and the function that brings
// one of them to the 0-255 scale: unsigned 8-bit samples as they are, 16-bit ones over 257,
// 32-bit ones from 2^32 - 1; signed ones on the full scales above; floats as they are.
template <class Put>
void WithSampleType(const Layout& f, Put put) {
  switch (f.kind) {
    case SampleKind::Unsigned:
      if (f.bits == 8) return put(uint8_t(), [](uint8_t v) { return float(v); });
      if (f.bits == 16) return put(uint16_t(), [](uint16_t v) { return FromWordSample(v); });
      return put(uint32_t(), [](uint32_t v) { return float(v * (255.0 / 4294967295.0)); });
    case SampleKind::Signed:
      if (f.bits == 8) return put(int8_t(), [](int8_t v) { return float(v) * kSigned8Factor; });
      if (f.bits == 16) {
        return put(int16_t(), [](int16_t v) { return float(v) * kSigned16Factor; });
      }
      return put(int32_t(), [](int32_t v) { return float(v) * kSigned32Factor; });
    case SampleKind::Float:
      if (f.bits == 16) return put(uint16_t(), FromHalf);
      if (f.bits == 32) return put(float(), [](float v) { return v; });
      return put(double(), FromDouble);
  }
}

// Samples of type T at every step-th place of a scanline, from the first, into row k0 of
// plane p, each through scale onto the 0-255 scale.
template <class T, class Scale>
void PutSamples(float* p, const uint8_t* line, size_t first, size_t step, int w, Scale scale) {
  for (int x = 0; x < w; ++x) {
    T v;
    std::memcpy(&v, line + sizeof(T) * (first + step * size_t(x)), sizeof v);
    p[x] = scale(v);
  }
}

// An RGB scanline of 8- or 16-bit samples into the three planes through scale, all three
// in one loop: the compiler then reads the interleaved samples in lanes, where a loop per
// plane reads every third sample one at a time. The samples are read where they lie, at
// any alignment.
using LineWord = uint16_t __attribute__((aligned(1), may_alias));

template <class T, class Scale>
[[gnu::always_inline]] inline void PutRgbSamples(float* __restrict r, float* __restrict g,
                                                 float* __restrict b, const T* s, int w,
                                                 Scale scale) {
  for (int x = 0; x < w; ++x) {
    r[x] = scale(s[3 * x]);
    g[x] = scale(s[3 * x + 1]);
    b[x] = scale(s[3 * x + 2]);
  }
}

ZEP_VECTOR_CLONES void PutRgbBytes(float* r, float* g, float* b, const uint8_t* line, int w) {
  PutRgbSamples(r, g, b, line, w, [](uint8_t v) { return float(v); });
}

ZEP_VECTOR_CLONES void PutRgbWords(float* r, float* g, float* b, const uint8_t* line, int w) {
  PutRgbSamples(r, g, b, reinterpret_cast<const LineWord*>(line), w, FromWordSample);
}

// One scanline into row k0 of the planes, the samples as they are stored: red, green and blue
// into planes 0 to 2, grey into plane 0, a palette index's colour into planes 0 to 2; a
// scanline of separate planes holds sample `sample` alone. Each sample (or colour of the map)
// comes to the 0-255 scale as WithSampleType says.
void PutLine(fpbuffer& image, const uint8_t* line, size_t k0, int w, const Layout& f,
             int sample = -1) {
  if (f.map[0]) {
    // 16-bit indices, each of which the map has a colour for.
    const auto* index = reinterpret_cast<const LineWord*>(line);
    for (int c = 0; c < 3; ++c) {
      float* const p = image.plane[c].x + k0;
      const uint16_t* const map = f.map[c];
      for (int x = 0; x < w; ++x) p[x] = FromWordSample(map[index[x]]);
    }
    return;
  }
  const size_t step = size_t(f.perLine());
  if (sample < 0 && step == 3 && f.kind == SampleKind::Unsigned && f.bits <= 16) {
    float* const r = image.plane[0].x + k0;
    float* const g = image.plane[1].x + k0;
    float* const b = image.plane[2].x + k0;
    return f.bits == 8 ? PutRgbBytes(r, g, b, line, w) : PutRgbWords(r, g, b, line, w);
  }
  const int first = sample < 0 ? 0 : sample, end = sample < 0 ? f.colours : sample + 1;
  WithSampleType(f, [&](auto type, auto scale) {
    for (int c = first; c < end; ++c) {
      PutSamples<decltype(type)>(image.plane[c].x + k0, line, sample < 0 ? size_t(c) : 0, step, w,
                                 scale);
    }
  });
}

// The scanlines a contiguous file's road holds at once: a block of rows on each thread.
int64_t RowsAtOnce(const Layout& f, int64_t h) {
  return std::min<int64_t>(h,
                           BlockFor(int64_t(f.samples) * f.width) * std::max(1, ParallelThreads()));
}

// A part of the file that is not a strip or tile (its directory, its colour map): its name
// in words and its bytes.
struct FilePart {
  const char* name;
  uint64_t offset = 0, bytes = 0;
};

unsigned long long Ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Whether a run of bytes and a part of the file share a byte.
bool Overlap(uint64_t offset, uint64_t bytes, const FilePart& part) {
  return bytes > 0 && part.bytes > 0 && offset < part.offset + part.bytes &&
         part.offset < offset + bytes;
}

// The first damage among the strips or tiles of the current directory: one that starts
// inside the file's header (an offset of 0 would show the header and directory bytes as
// the picture) is damaged, one that reaches past the end of the file is cut short, and one
// that starts inside another or overlaps one of the file's other parts would show bytes
// that are not its own. Strips or tiles are counted from 1 in detail, as their user counts
// them. kImagingOk, kImagingInvalidData, kImagingDataMissing or kImagingOutOfMemory (no room
// to sort the places of a file of millions); detail, when given, names the strip or tile at
// fault, and largest receives the byte count of the largest one (libtiff reads a compressed
// strip or tile whole before decoding it).
uint32_t StripDamage(TIFF* tif, const std::vector<FilePart>& parts, uint64_t fileLength,
                     std::string* detail, uint64_t* largest = nullptr) {
  const bool tiled = TIFFIsTiled(tif);
  const char* what = tiled ? "Tile" : "Strip";
  const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (count == 0) {
    if (detail) *detail = Format("The file declares no %s.", tiled ? "tiles" : "strips");
    return kImagingInvalidData;
  }
  const uint64_t header = TIFFIsBigTIFF(tif) ? 16 : 8;
  if (largest) *largest = 0;
  std::vector<ByteRange> places;
  for (uint32_t i = 0; i < count; ++i) {
    int error = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
    const uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
    if (error) {
      if (detail) *detail = Format("%s %u has no place in the file.", what, i + 1);
      return kImagingDataMissing;
    }
    if (offset < header) {
      if (detail) {
        *detail = Format("%s %u starts at byte %llu, inside the file's header.", what, i + 1,
                         Ull(offset));
      }
      return kImagingInvalidData;
    }
    if (offset > fileLength || bytes > fileLength - offset) {
      if (detail) {
        *detail = Format("%s %u ends at byte %llu; the file has %llu bytes.", what, i + 1,
                         Ull(offset + bytes), Ull(fileLength));
      }
      return kImagingDataMissing;
    }
    if (largest) *largest = std::max(*largest, bytes);
    for (const FilePart& part : parts) {
      if (!Overlap(offset, bytes, part)) continue;
      if (detail) {
        *detail = Format("%s %u (bytes %llu to %llu) overlaps %s (bytes %llu to %llu).", what,
                         i + 1, Ull(offset), Ull(offset + bytes - 1), part.name, Ull(part.offset),
                         Ull(part.offset + part.bytes - 1));
      }
      return kImagingInvalidData;
    }
    if (bytes > 0 && !AddByteRange(places, {offset, bytes, uint64_t(i) + 1})) {
      return kImagingOutOfMemory;
    }
  }
  if (const auto overlap = FirstOverlap(places)) {
    const auto [piece, owner] = *overlap;
    if (detail) {
      *detail = Format("%s %llu starts at byte %llu, inside %s %llu (bytes %llu to %llu).", what,
                       Ull(piece.number), Ull(piece.offset), tiled ? "tile" : "strip",
                       Ull(owner.number), Ull(owner.offset), Ull(owner.offset + owner.bytes - 1));
    }
    return kImagingInvalidData;
  }
  return kImagingOk;
}

// Whether the n values of the red, green and blue arrays are the 3n 16-bit numbers the file
// holds from byte offset on, in its byte order. Read a block at a time: a deep palette's map
// may be large.
bool MapHoldsFileValues(TIFF* tif, uint64_t offset, uint64_t n, const uint16_t* const map[3]) {
  const int fd = TIFFFileno(tif);
  const bool bigEndian = TIFFIsBigEndian(tif);
  constexpr uint64_t kBlock = 4096;
  uint8_t bytes[2 * kBlock];
  for (uint64_t at = 0; at < 3 * n; at += kBlock) {
    const uint64_t count = std::min(kBlock, 3 * n - at);
    if (!ReadAt(fd, bytes, size_t(2 * count), int64_t(offset + 2 * at))) return false;
    for (uint64_t k = 0; k < count; ++k) {
      const uint8_t* b = bytes + 2 * k;
      const uint16_t v = bigEndian ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[1] << 8 | b[0]);
      if (map[(at + k) / n][(at + k) % n] != v) return false;
    }
  }
  return true;
}

// Whether a palette picture's colour map is proven whole: its entry holds a 16-bit red,
// green and blue value for every index, at a place inside the file after its header and
// apart from its directory, and the map libtiff holds (the one the picture is shown with)
// is those very values. libtiff reads a map wherever its entry points, the header included,
// drops one it cannot read or of another size and calls the picture grey, and so would
// show colours or shades that are not the file's; anything not proven is refused. A picture
// is a palette one when libtiff or the directory's own entry says so. kImagingOk,
// kImagingInvalidData, or kImagingDataMissing when the map reaches past the end of the
// file; detail receives the fault in words, and the map's place is added to parts.
uint32_t ColourMapDamage(TIFF* tif, const RawDirectory& directory, uint64_t fileLength,
                         std::string* detail, std::vector<FilePart>& parts) {
  const auto refuse = [detail](uint32_t code, std::string words) {
    if (detail) *detail = std::move(words);
    return code;
  };
  uint16_t photometric = 0;
  const bool libraryPalette =
      TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_PALETTE;
  const RawDirectory::Entry* entry = directory.find(TIFFTAG_PHOTOMETRIC);
  if (!libraryPalette && !(entry && entry->count == 1 && entry->value == PHOTOMETRIC_PALETTE)) {
    return kImagingOk;
  }
  uint16_t bits = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  if (bits > 16) {
    return refuse(kImagingInvalidData,
                  Format("Palette indices of %d bits are more than a colour map can hold.", bits));
  }
  const uint64_t indices = uint64_t(1) << bits, needed = 3 * indices;
  const RawDirectory::Entry* map = directory.find(TIFFTAG_COLORMAP);
  if (!map) return refuse(kImagingInvalidData, "The palette picture has no colour map.");
  if (map->count != needed) {
    return refuse(kImagingInvalidData,
                  Format("The colour map holds %llu values; %d-bit palette indices need %llu.",
                         Ull(map->count), bits, Ull(needed)));
  }
  if (map->type != TIFF_SHORT) {
    return refuse(kImagingInvalidData,
                  Format("The colour map holds numbers of type %d; it needs 16-bit ones (type 3).",
                         map->type));
  }
  const uint64_t header = TIFFIsBigTIFF(tif) ? 16 : 8, offset = map->place, bytes = 2 * needed;
  if (offset < header) {
    return refuse(
        kImagingInvalidData,
        Format("The colour map starts at byte %llu, inside the file's header.", Ull(offset)));
  }
  if (offset > fileLength || bytes > fileLength - offset) {
    return refuse(kImagingDataMissing,
                  Format("The colour map ends at byte %llu; the file has %llu bytes.",
                         Ull(offset + bytes), Ull(fileLength)));
  }
  for (const FilePart& part : parts) {
    if (!Overlap(offset, bytes, part)) continue;
    return refuse(kImagingInvalidData,
                  Format("The colour map (bytes %llu to %llu) overlaps %s (bytes %llu to %llu).",
                         Ull(offset), Ull(offset + bytes - 1), part.name, Ull(part.offset),
                         Ull(part.offset + part.bytes - 1)));
  }
  // libtiff's map, which the picture is shown with, value for value.
  const uint16_t* rgb[3] = {};
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (libraryPalette && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
    rgb[0] = r, rgb[1] = g, rgb[2] = b;
  }
  if (!rgb[0] || !MapHoldsFileValues(tif, offset, indices, rgb)) {
    return refuse(kImagingInvalidData, "The colour map cannot be read.");
  }
  parts.push_back({"the colour map", offset, bytes});
  return kImagingOk;
}

// The first damage of the current directory's picture: its colour map, then its strips or
// tiles (StripDamage, whose arguments these are).
uint32_t PictureDamage(TIFF* tif, uint64_t fileLength, std::string* detail,
                       uint64_t* largest = nullptr) {
  const std::optional<RawDirectory> directory = ReadRawDirectory(tif);
  if (!directory) {
    if (detail) *detail = "The file's directory cannot be read.";
    return kImagingInvalidData;
  }
  std::vector<FilePart> parts = {{"the file's directory", directory->offset, directory->bytes}};
  if (const uint32_t code = ColourMapDamage(tif, *directory, fileLength, detail, parts);
      code != kImagingOk) {
    return code;
  }
  return StripDamage(tif, parts, fileLength, detail, largest);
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
bool ReadContiguous(TIFF* tif, const std::string& path, fpbuffer& image, const Layout& f,
                    uint64_t lineBytes) {
  const int w = image.width, h = image.height;
  const int64_t block = BlockFor(int64_t(f.samples) * w);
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
// The tiles of a file: their size, and the bytes of one and of one of its rows.
struct TileLayout {
  uint32_t width = 0, length = 0;
  uint64_t bytes = 0, rowBytes = 0;
};

// The tile layout when its tiles hold whole pixels of the samples f describes.
std::optional<TileLayout> ReadableTiles(TIFF* tif, const Layout& f) {
  TileLayout t;
  if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &t.width) ||
      !TIFFGetField(tif, TIFFTAG_TILELENGTH, &t.length) || t.width == 0 || t.length == 0) {
    return {};
  }
  t.bytes = TIFFTileSize64(tif);
  t.rowBytes = TIFFTileRowSize64(tif);
  if (t.rowBytes != uint64_t(t.width) * uint64_t(f.perLine()) * uint64_t(f.bits / 8) ||
      t.bytes / t.rowBytes != t.length || t.bytes % t.rowBytes != 0) {
    return {};
  }
  return t;
}

// The tiles into the image, a row of tiles at a time: libtiff decodes each tile (undoing
// its compression, byte order and bit order), the part of it inside the picture goes into
// whole scanlines, and those are converted on the parallel loops. Separate planes come one
// after another. False when the file could not be read whole.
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
        const uint64_t part = std::min<uint64_t>(t.width, uint64_t(w) - x0) * pixelBytes;
        const uint32_t index = TIFFComputeTile(tif, uint32_t(x0), uint32_t(y0), 0, uint16_t(plane));
        if (TIFFReadEncodedTile(tif, index, tile.get(), tmsize_t(t.bytes)) != tmsize_t(t.bytes)) {
          return false;
        }
        for (uint64_t r = 0; r < rows; ++r) {
          std::memcpy(band.get() + r * lineBytes + x0 * pixelBytes, tile.get() + r * t.rowBytes,
                      part);
        }
      }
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
}  // namespace

int ReadTiffFloat(fpbuffer& image, const std::string& path, int64_t* replaced, bool* eightBitColour,
                  std::string* unsupported) {
  // libtiff opens by name, and would wait on a pipe.
  if (KindOfFile(path) != FileKind::Regular) return kTiffDeclined;
  TiffCloser file{OpenQuietly(path.c_str(), "r")};
  if (!file.tif) return kTiffDeclined;
  Layout f;
  std::string why;
  const Verdict verdict = Classify(file.tif, f, why);
  if (verdict == Verdict::Unsupported) {
    if (unsupported) *unsupported = why;
    return kTiffUnsupported;
  }
  if (verdict != Verdict::Read) return kTiffDeclined;
  // Damaged strips or tiles are the general library's check to refuse, with the same words
  // whatever the layout.
  std::error_code ec;
  const uint64_t fileLength = std::filesystem::file_size(path, ec);
  uint64_t largest = 0;
  if (ec || PictureDamage(file.tif, fileLength, nullptr, &largest) != kImagingOk) {
    return kTiffDeclined;
  }
  const uint64_t lineBytes = TIFFScanlineSize64(file.tif);
  if (f.width > INT32_MAX || f.length > INT32_MAX || uint64_t(f.width) * f.length > INT32_MAX) {
    return kTiffDeclined;
  }
  std::optional<TileLayout> tiles;
  if (f.tiled && !(tiles = ReadableTiles(file.tif, f))) return kTiffDeclined;
  // A tile and the scanlines of a row of tiles, a scanline of a plane, or the scanlines
  // the threads hold at once with the places of the strips; and libtiff's copy of the
  // largest strip or tile.
  const uint64_t working =
      largest + (tiles ? tiles->bytes + std::min<uint64_t>(tiles->length, f.length) * lineBytes
                 : f.separate ? lineBytes
                              : uint64_t(RowsAtOnce(f, f.length)) * lineBytes +
                                    sizeof(uint64_t) * uint64_t(TIFFNumberOfStrips(file.tif)));
  if (!MemoryAllows(PictureBytes(f.width, f.length, FloatChannels(image.code)) + working)) {
    return kTiffOutOfMemory;
  }
  const int w = int(f.width), h = int(f.length);
  fpbuffer loaded;
  // Every value is read from the file before the image is taken over.
  loaded.dimunset(w, h, image.code);
  if (loaded.channels < 3) return kTiffDeclined;
  // An 8-bit RGB picture is shown as the file's own bytes; only in an RGB image do they
  // come back unchanged from the float image, so into any other space the general library
  // reads it, whose picture the window keeps. With alpha beside them, or in tiles, the
  // colours are read here in every space: that library would blend them with the alpha,
  // and refuses tiles of other writers.
  const bool bytes = f.bits == 8 && f.kind == SampleKind::Unsigned && f.samples == 3 && !f.tiled;
  if (bytes && (loaded.channels != 3 || !loaded.isidentity())) return kTiffDeclined;
  if (tiles) {
    if (!ReadTiles(file.tif, loaded, f, *tiles, lineBytes)) return kTiffDeclined;
  } else if (!f.separate) {
    if (!ReadContiguous(file.tif, path, loaded, f, lineBytes)) return kTiffDeclined;
  } else {
    // Separate planes come one after another; the planes after the colours are not read.
    std::vector<uint8_t> line(lineBytes);
    for (uint16_t sample = 0; sample < f.colours; ++sample) {
      for (int s = 0; s < h; ++s) {
        if (TIFFReadScanline(file.tif, line.data(), uint32_t(s), sample) < 0) {
          return kTiffDeclined;
        }
        PutLine(loaded, line.data(), size_t(h - 1 - s) * size_t(w), w, f, sample);
      }
    }
  }
  const int64_t count = SettleFilePlanes(loaded, f.grey(), f.isFloat());
  if (replaced) *replaced = count;
  if (eightBitColour) *eightBitColour = f.bits == 8 && !f.grey();
  image.swapwith(loaded);
  return kTiffRead;
}

std::string TiffLayoutBeyondLibrary(const std::string& path) {
  if (KindOfFile(path) != FileKind::Regular) return {};
  TiffCloser file{OpenQuietly(path.c_str(), "r")};
  if (!file.tif) return {};
  Layout f;
  std::string why;
  Classify(file.tif, f, why);
  return why;
}

bool TiffHoldsAlpha(const std::string& path) {
  if (KindOfFile(path) != FileKind::Regular) return false;
  TiffCloser file{OpenQuietly(path.c_str(), "r")};
  if (!file.tif) return false;
  Layout f;
  std::string why;
  return Classify(file.tif, f, why) == Verdict::Read && f.samples > f.colours;
}

uint32_t TiffDamage(const std::string& path, std::string* detail) {
  if (KindOfFile(path) != FileKind::Regular) return kImagingOk;
  TiffCloser file{OpenQuietly(path.c_str(), "r")};
  if (!file.tif) return kImagingOk;  // not a TIFF libtiff can read: the library says so
  std::error_code ec;
  const uint64_t fileLength = std::filesystem::file_size(path, ec);
  if (ec) return kImagingFileNotFound;
  return PictureDamage(file.tif, fileLength, detail);
}

uint32_t TiffCheckForGeneralLibrary(const std::string& path, std::string* detail) {
  // Damage first: the same damage is told the same way whatever the samples' layout.
  if (const uint32_t damage = TiffDamage(path, detail); damage != kImagingOk) return damage;
  TiffCloser file{OpenQuietly(path.c_str(), "r")};
  if (!file.tif) return kImagingOk;
  TIFF* tif = file.tif;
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

// The samples of a line from the red, green and blue rows of a picture, side by side: the
// rows and the line are separate arrays, which lets the loop store in lanes.
template <class T>
[[gnu::always_inline]] inline void InterleaveRows(const T* __restrict r, const T* __restrict g,
                                                  const T* __restrict b, int w,
                                                  T* __restrict line) {
  for (int x = 0; x < w; ++x) {
    line[3 * x] = r[x];
    line[3 * x + 1] = g[x];
    line[3 * x + 2] = b[x];
  }
}

ZEP_VECTOR_CLONES void InterleaveByteRows(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                          int w, uint8_t* line) {
  InterleaveRows(r, g, b, w, line);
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
      InterleaveByteRows(rows.r.data(), rows.g.data(), rows.b.data(), w, line);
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
