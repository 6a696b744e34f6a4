#pragma once
// Samples that are not numbers in a whole image: every channel plane (numeric/core/finite.h).
#include <cstdint>

#include "image/fpbuffer.h"
#include "numeric/core/finite.h"

// The samples of the image's channel planes that are NaN or infinite.
inline int64_t CountNonFinite(const fpbuffer& image) {
  int64_t count = 0;
  for (int c = 0; c < image.channels; ++c) count += CountNonFinite(image.plane[c].x, image.n);
  return count;
}

// Makes every channel plane finite as MakeFinite does; returns how many samples it replaced.
inline int64_t MakeFinite(fpbuffer& image) {
  int64_t count = 0;
  for (int c = 0; c < image.channels; ++c) count += MakeFinite(image.plane[c].x, image.n);
  return count;
}
