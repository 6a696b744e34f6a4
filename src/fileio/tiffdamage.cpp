#include "fileio/tiffdamage.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "fileio/byteranges.h"
#include "fileio/imaging.h"
#include "fileio/tiffdirectory.h"
#include "fileio/tiffopen.h"
#include "platform/format.h"

namespace tiffio {
namespace {
// A part of the file that is not a strip or tile (its directory, its colour map): its name
// in words and its bytes.
struct FilePart {
  std::string name;
  uint64_t offset = 0, bytes = 0;
};

// The values of a directory's entry in words, for a refusal.
std::string ValuesName(uint16_t tag) {
  switch (tag) {
    case TIFFTAG_STRIPOFFSETS:
      return "the strip offsets";
    case TIFFTAG_STRIPBYTECOUNTS:
      return "the strip byte counts";
    case TIFFTAG_TILEOFFSETS:
      return "the tile offsets";
    case TIFFTAG_TILEBYTECOUNTS:
      return "the tile byte counts";
    default:
      return Format("the values of tag %u", unsigned(tag));
  }
}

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
                     std::string* detail, uint64_t* largest) {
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
                         i + 1, Ull(offset), Ull(offset + bytes - 1), part.name.c_str(),
                         Ull(part.offset), Ull(part.offset + part.bytes - 1));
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
  const OpenedFile& file = OpenedFileOf(tif);
  const bool bigEndian = TIFFIsBigEndian(tif);
  constexpr uint64_t kBlock = 4096;
  uint8_t bytes[2 * kBlock];
  for (uint64_t at = 0; at < 3 * n; at += kBlock) {
    const uint64_t count = std::min(kBlock, 3 * n - at);
    if (!file.ReadAt(bytes, size_t(2 * count), offset + 2 * at)) return false;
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
  // The map is proven apart from everything else the directory points to: the directory
  // itself and every value that lies outside its entry (the places and sizes of the strips
  // or tiles, texts, any other tag's array). libtiff reads each of those values from the
  // same bytes, so a map that shares one of them would show colours made of the file's
  // layout, not its palette.
  std::vector<FilePart> pointedTo = parts;
  for (const RawDirectory::Entry& e : directory.entries) {
    if (e.tag == TIFFTAG_COLORMAP || !directory.outOfLine(e) || e.place >= fileLength) continue;
    // Only the part inside the file can be shared with the map, which lies inside it.
    pointedTo.push_back({ValuesName(e.tag), e.place, std::min(e.valueBytes, fileLength - e.place)});
  }
  for (const FilePart& part : pointedTo) {
    if (!Overlap(offset, bytes, part)) continue;
    return refuse(kImagingInvalidData,
                  Format("The colour map (bytes %llu to %llu) overlaps %s (bytes %llu to %llu).",
                         Ull(offset), Ull(offset + bytes - 1), part.name.c_str(), Ull(part.offset),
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
}  // namespace

uint32_t PictureDamage(TIFF* tif, std::string* detail, uint64_t* largest) {
  const uint64_t fileLength = OpenedFileOf(tif).Length();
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
}  // namespace tiffio
