/*
 * Checks that SplitLuminance followed by MergeLuminance with gamma 1 gives back the red, green and
 * blue planes. The luminance is a weighted sum of the three planes plus eps.
 */
#include "numeric/stacking/luminance.h"

#include <gtest/gtest.h>

#include "numeric/core/matrix.h"
#include "numeric/test_planes.h"

TEST(LuminanceTest, SplitThenMergeWithGammaOneIsTheIdentity) {
  matrix r = Noise(7, 5, 1), g = Noise(7, 5, 2), b = Noise(7, 5, 3);
  for (matrix* m : {&r, &g, &b}) m->addscalar(1.0f).mulscalar(127.5f);  // 0 .. 255
  // Black in all three planes leaves eps as the only luminance at pixel 0.
  r.x[0] = g.x[0] = b.x[0] = 0.0f;  // black: only eps keeps the luminance off zero
  const matrix r0(r), g0(g), b0(b);
  matrix l;
  SplitLuminance(l, r, g, b, 0.0001f);
  ASSERT_EQ(l.nx, 7);
  ASSERT_EQ(l.ny, 5);
  EXPECT_FLOAT_EQ(l.x[0], 0.0001f);
  // The luminance is eps plus 0.299 red, 0.587 green and 0.114 blue.
  EXPECT_FLOAT_EQ(l.x[3], float(0.0001 + 0.299 * r0.x[3] + 0.587 * g0.x[3] + 0.114 * b0.x[3]));
  // With gamma 1 the merge must give back each plane to within 1e-4.
  MergeLuminance(l, r, g, b, 1.0);
  for (int k = 0; k < l.n; ++k) {
    EXPECT_NEAR(r.x[k], r0.x[k], 1e-4f);
    EXPECT_NEAR(g.x[k], g0.x[k], 1e-4f);
    EXPECT_NEAR(b.x[k], b0.x[k], 1e-4f);
  }
}
