#pragma once
// The directory of a TIFF as the file's bytes hold it, beside what libtiff made of it.
#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tiffio {
// The first directory as the file holds it: where it lies, the bytes it takes (its entry
// count, entries and the place of the next directory) and its entries, each with the value
// it holds itself when it holds one integer, its value field read as a place (where values
// that do not fit in the entry lie), and the bytes its values take.
struct RawDirectory {
  struct Entry {
    uint16_t tag = 0, type = 0;
    uint64_t count = 0, value = 0, place = 0;
    // count times the size of its type, at most UINT64_MAX; 0 for a type libtiff does not
    // know, whose entry it passes over without reading a value.
    uint64_t valueBytes = 0;
  };
  uint64_t offset = 0, bytes = 0;
  uint64_t inlineBytes = 4;  // the most bytes of values an entry holds itself: 8 in BigTIFF
  std::vector<Entry> entries;
  // Whether an entry's values lie elsewhere in the file, at its place.
  bool outOfLine(const Entry& e) const { return e.valueBytes > inlineBytes; }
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
std::optional<RawDirectory> ReadRawDirectory(TIFF* tif);
}  // namespace tiffio
