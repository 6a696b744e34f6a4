/*
 * Finishes a file reader's planes: non-finite samples are made finite, grey is copied into planes
 * 1 and 2, then each pixel is converted from RGB into the image's colour space in parallel blocks.
 */
#include "fileio/rgbpixel.h"

#include "numeric/core/finite.h"
#include "numeric/core/planecopy.h"
#include "platform/parallel.h"

int64_t SettleFilePlanes(fpbuffer& image, bool grey, bool mayBeNonFinite) {
  // With fewer than three planes nothing is touched and zero is returned.
  if (image.channels < 3) return 0;
  int64_t replaced = 0;
  // Before the conversion: a colour space would spread one sample's NaN over the pixel.
  for (int c = 0; mayBeNonFinite && c < (grey ? 1 : 3); ++c) {
    replaced += MakeFinite(image.plane[c].x, image.n);
  }
  if (grey) {
    CopyPlaneParallel(image.plane[0], image.plane[1]);
    CopyPlaneParallel(image.plane[0], image.plane[2]);
  }
  // A three-channel identity image already holds the RGB as read, so the pass is skipped.
  if (image.channels != 3 || !image.isidentity()) {
    ParallelBlocks(image.n, BlockFor(32), [&](int64_t k0, int64_t k1) {
      for (int64_t k = k0; k < k1; ++k) {
        PutRgb(image, size_t(k),
               fpixel(image.plane[0].x[k], image.plane[1].x[k], image.plane[2].x[k]));
      }
    });
  }
  return replaced;
}
