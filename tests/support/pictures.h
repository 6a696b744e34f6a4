#pragma once
// The tests' busy pictures: a grain that is fixed for every sample yet unlike its
// neighbours, and images and planes filled from a formula of the pixel.
#include <cstdint>
#include <limits>

#include "image/colorspace.h"
#include "image/fpbuffer.h"

// A fixed pseudo-random word for sample (c, x, y): rows, columns and channels all differ,
// so no block of a loop sees the values of another.
inline uint32_t PixelHash(int c, int x, int y) {
  return uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(c) * 977u;
}

// An image w x h in the space `code` whose sample (c, x, y) is value(c, x, y), for every
// channel of the space.
template <class Value>
fpbuffer FilledImage(int w, int h, Value value, CSpaceCode code = cspace::kDefault) {
  fpbuffer f(w, h, code);
  for (int c = 0; c < f.channels; ++c) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) f.plane[c].z[y][x] = value(c, x, y);
    }
  }
  return f;
}

// A plane w x h whose sample (x, y) is value(x, y).
template <class Value>
matrix FilledPlane(int w, int h, Value value) {
  matrix m(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) m.z[y][x] = value(x, y);
  }
  return m;
}

// The float values where the display's byte rule has a corner: NaN, the infinities, signed
// zero and negatives, the rounding steps about 0.5, 254.5 and 255.5, the scaling above 255,
// a denormal and the largest floats.
inline constexpr float kByteRuleCorners[] = {std::numeric_limits<float>::quiet_NaN(),
                                             std::numeric_limits<float>::infinity(),
                                             -std::numeric_limits<float>::infinity(),
                                             -0.0f,
                                             -3.0f,
                                             0.49999997f,
                                             0.5f,
                                             10.5f,
                                             254.5f,
                                             255.0f,
                                             255.49f,
                                             255.6f,
                                             300.0f,
                                             1.0e-40f,
                                             3.2e38f,
                                             std::numeric_limits<float>::max(),
                                             127.25f};
