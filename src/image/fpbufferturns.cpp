// Whole-pixel geometry of the float image: the quarter turn, the flips and the circular
// roll, which the geometry commands and the enlargers that work on a turned copy share.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "image/fpbuffer.h"
#include "numeric/filters/filter.h"
#include "platform/parallel.h"

namespace {
// Gives the image the planes built aside in place of its first `channels`, with views of
// its new planes made first: nothing allocates once the image changes, so a failure finds it
// as it was. The old planes go to `made`.
void TakePlanes(fpbuffer& image, matrix (&made)[4]) {
  const auto next = [&](int i) -> matrix& { return i < image.channels ? made[i] : image.plane[i]; };
  const int w = next(0).nx, h = next(0).ny;
  matrix views[4];
  for (int i = 0; i < 4; ++i) {
    // As syncviews makes them: only of a plane of the image's size.
    const matrix& p = next(i);
    if (p.n > 0 && p.nx == w && p.ny == h) views[i].attach(p.x, w, h);
  }
  for (int i = 0; i < image.channels; ++i) image.plane[i].swapwith(made[i]);
  for (int i = 0; i < 4; ++i) image.view[i].swapwith(views[i]);
  image.width = w;
  image.height = h;
  image.n = image.plane[0].n;
}
}  // namespace

fpbuffer& fpbuffer::rotate90() {
  if (n == 0) return *this;
  // Everything new is made before anything old is given up.
  matrix turned[4];
  for (int c = 0; c < channels; ++c) turned[c].rotate90from(plane[c]);
  bitmask m;
  if (mask.present()) {
    m.dim(height, width);
    // Output pixel (p, k) is source pixel (k, height-1-p). Blocks of whole output words, so
    // no two blocks write one word; each word gathers its 32 bits, walking down a source
    // column whose words the neighbouring output rows read again from the cache.
    const int64_t total = int64_t(width) * height;
    ParallelBlocks(m.words, BlockFor(32), [&](int64_t q0, int64_t q1) {
      for (int64_t q = q0; q < q1; ++q) {
        const int64_t first = q * 32, last = std::min(first + 32, total);
        int k = int(first / height), p = int(first % height);
        uint32_t word = 0;
        for (int64_t i = first; i < last; ++i) {
          if (mask.get(k, height - 1 - p)) word |= uint32_t{1} << (i - first);
          if (++p == height) {
            p = 0;
            ++k;
          }
        }
        m.bits[q] = word;
      }
    });
  }
  TakePlanes(*this, turned);
  if (mask.present()) mask = std::move(m);
  return *this;
}

fpbuffer& fpbuffer::hflip() {
  if (n == 0) return *this;
  for (int c = 0; c < channels; ++c) plane[c].fliph();
  if (mask.present()) mask.fliph();
  return *this;
}

fpbuffer& fpbuffer::vflip() {
  if (n == 0) return *this;
  for (int c = 0; c < channels; ++c) plane[c].flipv();
  if (mask.present()) mask.flipv();
  return *this;
}

fpbuffer& fpbuffer::roll(int dx, int dy) {
  if (n == 0) return *this;
  matrix rolled[4];
  for (int c = 0; c < channels; ++c) rollfrom(rolled[c], plane[c], dx, dy);
  bitmask shifted;
  if (mask.present()) {
    shifted = mask;
    shifted.shift(dx, dy);
  }
  TakePlanes(*this, rolled);
  if (mask.present()) mask = std::move(shifted);
  return *this;
}
