// The reduction by kernel matrices along polyphase lines against the general separable
// engine: the same bits for every kernel, whatever its step.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numeric/core/matrix.h"
#include "numeric/resample/resample.h"
#include "numeric/test_planes.h"
#include "support/zep_test.h"

using ReduceByKernelsTest = ZepTest;

namespace {
// Noise scaled by 120, with one element set to -0.0 on planes longer than three, so the bitwise
// comparisons also check the sign of zero.
matrix Plane(int w, int h, uint32_t seed) {
  matrix m = Noise(w, h, seed);
  m.mulscalar(120.0f);
  if (m.n > 3) m.x[m.n / 3] = -0.0f;
  return m;
}

using Build = std::function<bool(matrix& k, int n)>;
// A kernel builder with a name for the failure trace; build fills k for a line of n samples and
// returns whether it could.
struct Kernel {
  std::string name;
  Build build;
};

// Per ratio, five first-pass modes and three second-pass modes, so 4 × 8 = 32 reduction kernels,
// then two general kernels.
std::vector<Kernel> Kernels() {
  std::vector<Kernel> out;
  for (int ratio : {2, 3, 4, 8}) {
    for (int mode = 0; mode < 5; ++mode) {
      out.push_back(
          {"first pass " + std::to_string(mode) + " /" + std::to_string(ratio),
           [=](matrix& k, int n) { return BuildReductionKernel(k, mode, false, n, ratio); }});
    }
    for (int mode : {2, 4, 5}) {
      out.push_back(
          {"second pass " + std::to_string(mode) + " /" + std::to_string(ratio),
           [=](matrix& k, int n) { return BuildReductionKernel(k, mode, true, n, ratio); }});
    }
  }
  // Kernels the polyphase lines do not fit: an enlargement, a step that is not whole.
  out.push_back({"lanczos3 x2", [](matrix& k, int n) {
                   BuildLanczosKernelForScale(k, 3, n, 2.0, 0, true);
                   return true;
                 }});
  out.push_back({"bicubic to 3/7", [](matrix& k, int n) {
                   // The output length is n·3/7 rounded down but at least 1: n = 13 gives 5, n = 1
                   // gives 0 and so 1.
                   BuildBicubicKernelForSizes(k, -0.5, n, std::max(1, n * 3 / 7), 0.25f);
                   return true;
                 }});
  return out;
}
}  // namespace

TEST_F(ReduceByKernelsTest, GivesTheBitsOfTheSeparableEngine) {
  struct Size {
    int w, h;
  };
  // Whole multiples of the ratios, lengths that leave a remainder, and lines shorter than a
  // kernel.
  const Size sizes[] = {{1, 1}, {2, 9}, {13, 5}, {48, 40}, {97, 61}, {160, 24}};
  // Incremented before each plane, so every kernel and size pair reads a different noise plane.
  uint32_t seed = 7;
  for (const Kernel& kernel : Kernels()) {
    for (const Size s : sizes) {
      SCOPED_TRACE(kernel.name + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
      matrix kx, ky;
      // The same builder makes both axes, from the width and from the height.
      ASSERT_TRUE(kernel.build(kx, s.w));
      ASSERT_TRUE(kernel.build(ky, s.h));
      const matrix in = Plane(s.w, s.h, ++seed);
      matrix expected, reduced;
      ResampleSeparable(expected, in, kx, ky);
      ReduceByKernels(reduced, in, kx, ky);
      // Bit equality, so -0 against +0 or any rounding difference fails.
      EXPECT_TRUE(BitsEqual(reduced, expected));
    }
  }
}

// An infinity and a NaN are spread through the kernel taps.
TEST_F(ReduceByKernelsTest, NonFiniteSamplesSpreadAsInTheSeparableEngine) {
  matrix kx, ky;
  ASSERT_TRUE(BuildReductionKernel(kx, 4, false, 64, 4));
  ASSERT_TRUE(BuildReductionKernel(ky, 4, false, 40, 4));
  matrix in = Plane(64, 40, 3);
  in.z[20][30] = std::numeric_limits<float>::infinity();
  in.z[2][1] = std::numeric_limits<float>::quiet_NaN();
  matrix expected, reduced;
  ResampleSeparable(expected, in, kx, ky);
  ReduceByKernels(reduced, in, kx, ky);
  ASSERT_EQ(reduced.n, expected.n);
  for (int k = 0; k < expected.n; ++k) {
    // NaN never equals itself, so only NaN-ness is checked where the engine gives NaN.
    if (std::isnan(expected.x[k])) {
      EXPECT_TRUE(std::isnan(reduced.x[k])) << k;
    } else {
      EXPECT_EQ(reduced.x[k], expected.x[k]) << k;
    }
  }
}

// The expected result is computed first, while the plane is still untouched; the reduction then
// reads and writes the same matrix.
TEST_F(ReduceByKernelsTest, ThePlaneMayBeItsOwnInput) {
  matrix kx, ky;
  ASSERT_TRUE(BuildReductionKernel(kx, 0, false, 24, 4));
  ASSERT_TRUE(BuildReductionKernel(ky, 0, false, 16, 4));
  matrix plane = Plane(24, 16, 11), expected;
  ResampleSeparable(expected, plane, kx, ky);
  ReduceByKernels(plane, plane, kx, ky);
  EXPECT_TRUE(BitsEqual(plane, expected));
}
