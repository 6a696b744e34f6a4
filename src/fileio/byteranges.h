#pragma once
// The places of the pieces of a file's data (strips, tiles, heap arrays): each piece's
// bytes must be its own.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/platform.h"

// The bytes from offset on of the piece numbered number.
struct ByteRange {
  uint64_t offset = 0, bytes = 0, number = 0;
};

// Adds a range of one or more bytes to ranges, when the memory allows the list to grow;
// false when it does not. The places come from the file, so they are few beside its bytes,
// but a hostile file is still no reason to fail an allocation.
inline bool AddByteRange(std::vector<ByteRange>& ranges, const ByteRange& range) {
  if (ranges.size() == ranges.capacity() &&
      !MemoryAllows(2 * (ranges.size() + 1) * sizeof(ByteRange))) {
    return false;
  }
  ranges.push_back(range);
  return true;
}

// The first range, in the order of their places, that starts inside another, with that
// other one (its end being the furthest any earlier range reaches); nothing when every range
// starts at or after the ends of all before it. One place given whole to several pieces, as
// writers do for pieces that are alike, is no overlap: each reads the same bytes in full.
// Sorts ranges.
inline std::optional<std::pair<ByteRange, ByteRange>> FirstOverlap(std::vector<ByteRange>& ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.bytes > b.bytes;
  });
  const ByteRange* owner = nullptr;
  for (size_t k = 0; k < ranges.size(); ++k) {
    const ByteRange& r = ranges[k];
    if (k > 0 && r.offset == ranges[k - 1].offset && r.bytes == ranges[k - 1].bytes) continue;
    if (owner && r.offset < owner->offset + owner->bytes) return std::pair{r, *owner};
    if (!owner || r.offset + r.bytes > owner->offset + owner->bytes) owner = &r;
  }
  return std::nullopt;
}
