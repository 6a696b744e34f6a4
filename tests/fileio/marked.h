#pragma once
// A picture that a failed read must leave as it was, and the comparison of two pictures.
#include <gtest/gtest.h>

#include <string>

#include "image/fpbuffer.h"

// A marked 2 x 2 image, to show that a failed read changes nothing.
inline fpbuffer Marked() {
  fpbuffer image(2, 2, 0x17);
  image.plane[0].x[0] = 42.0f;
  return image;
}

inline void ExpectMarked(const fpbuffer& image, const std::string& what) {
  EXPECT_EQ(image.width, 2) << what;
  EXPECT_EQ(image.height, 2) << what;
  EXPECT_EQ(image.plane[0].x[0], 42.0f) << what;
}

// The same size and the same samples in the three planes.
inline void ExpectSame(const fpbuffer& a, const fpbuffer& b, const std::string& what) {
  ASSERT_EQ(a.width, b.width) << what;
  ASSERT_EQ(a.height, b.height) << what;
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < a.n; ++k) ASSERT_EQ(a.plane[c].x[k], b.plane[c].x[k]) << what << c << k;
  }
}
