/*
 * Reads the current directory straight from the file's bytes, through the same opened file libtiff
 * reads, into a RawDirectory. Each 12-byte classic or 20-byte BigTIFF entry is decoded in the
 * file's byte order, and its value size comes from TypeBytes. Nothing is returned when the entry
 * count passes 65535 or any read fails.
 */
#include "fileio/tiffdirectory.h"

#include <limits>

#include "fileio/tiffopen.h"

namespace tiffio {
namespace {
// The bytes of one value of a type, as libtiff reads them; 0 for a type it does not know.
uint64_t TypeBytes(uint16_t type) {
  switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
      return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT:
      return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT:
    case TIFF_IFD:
      return 4;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_DOUBLE:
    case TIFF_LONG8:
    case TIFF_SLONG8:
    case TIFF_IFD8:
      return 8;
    // A zero size makes valueBytes 0, so outOfLine never counts such an entry as pointing
    // elsewhere.
    default:
      return 0;
  }
}
}  // namespace

std::optional<RawDirectory> ReadRawDirectory(TIFF* tif) {
  const bool big = TIFFIsBigTIFF(tif), bigEndian = TIFFIsBigEndian(tif);
  const OpenedFile& file = OpenedFileOf(tif);
  const auto number = [bigEndian](const uint8_t* p, int bytes) {
    uint64_t v = 0;
    // Bytes 0x12 0x34 give 0x1234 in big-endian order and 0x3412 in little-endian, where the first
    // byte is the least significant.
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[bigEndian ? i : bytes - 1 - i];
    return v;
  };
  RawDirectory d;
  d.offset = TIFFCurrentDirOffset(tif);
  // A classic entry is a 2-byte tag, 2-byte type, 4-byte count and 4-byte value field; BigTIFF
  // widens the count, value field and entry count to 8 bytes.
  const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, wordBytes = big ? 8 : 4;
  uint8_t head[8];
  if (!file.ReadAt(head, size_t(countBytes), d.offset)) return {};
  const uint64_t n = number(head, countBytes);
  // libtiff takes no more entries than a classic directory can count.
  if (n > 65535) return {};
  d.inlineBytes = uint64_t(wordBytes);
  // The count, then the entries, then the next directory's place: for example, 10 classic entries
  // take 2 + 120 + 4 = 126 bytes.
  d.bytes = uint64_t(countBytes) + n * uint64_t(entryBytes) + uint64_t(wordBytes);
  std::vector<uint8_t> bytes(size_t(n) * size_t(entryBytes));
  if (!file.ReadAt(bytes.data(), bytes.size(), d.offset + uint64_t(countBytes))) return {};
  d.entries.resize(size_t(n));
  for (size_t i = 0; i < size_t(n); ++i) {
    const uint8_t* e = bytes.data() + i * size_t(entryBytes);
    RawDirectory::Entry& entry = d.entries[i];
    entry.tag = uint16_t(number(e, 2));
    entry.type = uint16_t(number(e + 2, 2));
    entry.count = number(e + 4, wordBytes);
    const uint8_t* value = e + 4 + wordBytes;
    // This is meaningful only when outOfLine holds; otherwise the field holds the values
    // themselves.
    entry.place = number(value, wordBytes);
    const uint64_t typeBytes = TypeBytes(entry.type);
    // A count too large to multiply by the type size (LONG8 values near 2^62) saturates rather
    // than wrapping to a small size.
    entry.valueBytes = typeBytes == 0 ? 0
                       : entry.count > std::numeric_limits<uint64_t>::max() / typeBytes
                           ? std::numeric_limits<uint64_t>::max()
                           : entry.count * typeBytes;
    // libtiff takes a number of any integer type where a tag wants a short or a long.
    const int size = entry.type == TIFF_BYTE || entry.type == TIFF_SBYTE              ? 1
                     : entry.type == TIFF_SHORT || entry.type == TIFF_SSHORT          ? 2
                     : entry.type == TIFF_LONG || entry.type == TIFF_SLONG            ? 4
                     : big && (entry.type == TIFF_LONG8 || entry.type == TIFF_SLONG8) ? 8
                                                                                      : 0;
    // A lone short sits in the field's first two bytes, which number reads in the file's order, so
    // either byte order yields the right value.
    if (entry.count == 1 && size > 0) entry.value = number(value, size);
  }
  return d;
}
}  // namespace tiffio
