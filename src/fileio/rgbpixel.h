#pragma once
// One pixel of a float image as RGB, through the image's own colour-space callbacks; the
// file readers and writers meet the image here.
#include <cstddef>
#include <cstdint>

#include "image/fpbuffer.h"

inline fpixel GetRgb(const fpbuffer& image, size_t k) {
  if (image.channels == 4) {
    return image.torgb4(fpixel4(image.plane[0].x[k], image.plane[1].x[k], image.plane[2].x[k],
                                image.plane[3].x[k]));
  }
  const fpixel p(image.plane[0].x[k], image.plane[1].x[k], image.plane[2].x[k]);
  return image.isidentity() ? p : image.torgb(p);
}

inline void PutRgb(fpbuffer& image, size_t k, const fpixel& rgb) {
  if (image.channels == 4) {
    const fpixel4 q = image.fromrgb4(rgb);
    image.plane[0].x[k] = q.x;
    image.plane[1].x[k] = q.y;
    image.plane[2].x[k] = q.z;
    image.plane[3].x[k] = q.w;
  } else if (image.channels == 3) {
    const fpixel q = image.isidentity() ? rgb : image.fromrgb(rgb);
    image.plane[0].x[k] = q.x;
    image.plane[1].x[k] = q.y;
    image.plane[2].x[k] = q.z;
  }
}

// A 16-bit file sample on the 0-255 scale: times 1/257 in double precision, kept as float.
inline float FromWordSample(uint16_t v) { return float(v * (1.0 / 257.0)); }

// The end of a reader that put a file's samples into planes 0 to 2 of image as they are
// stored (red, green and blue; or grey in plane 0 alone): samples that are not finite
// numbers are made finite plane by plane (MakeFinite) when the file's samples can be any
// (integer samples are always finite, and a scan of them would only cost a pass over the
// picture), grey is copied into planes 1 and 2, and every pixel then moves into the image's
// colour space. Returns how many of the file's samples were replaced.
int64_t SettleFilePlanes(fpbuffer& image, bool grey, bool mayBeNonFinite);
