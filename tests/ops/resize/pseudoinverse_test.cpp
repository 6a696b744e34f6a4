// The pseudo-inverse enlargement of the float image and the test reduction.
#include <cmath>

#include "numeric/downscale_measures.h"
#include "numeric/filters/pointops.h"
#include "numeric/resample/downscale.h"
#include "ops/resize/enlarge.h"
#include "platform/errors.h"
#include "pseudoinverse_fixture.h"

using PseudoInverseTest = PseudoInverseFixture;
using namespace enlarge;

TEST_F(PseudoInverseTest, EveryChannelReducesBackAndTheMaskAndSpaceComeBack) {
  const fpbuffer source = Colour(72, 64);
  for (int shortcut : {0, 1}) {
    for (int a : {2, 3}) {
      fpbuffer image;
      image.copy(source);
      StartProgress(1e9f);
      // Without Super Rez, whose smoothing the last re-projection only mostly undoes.
      pseudoinverseenlarge(image, a, 3, 5, shortcut, 0, 0, SuperRez(0, 0.2f, 20, 0.1f, 2));
      ASSERT_EQ(image.width, 72 * a);
      ASSERT_EQ(image.height, 64 * a);
      EXPECT_EQ(image.code, source.code);
      EXPECT_EQ(image.mask.width, 72 * a);
      EXPECT_EQ(image.mask.height, 64 * a);
      // The set block (columns 3-5, rows 2-3) lands on its own place, shift 0.
      EXPECT_TRUE(image.mask.get(4 * a + (a - 1) / 2, (6 * a - 1) / 2)) << a;
      // Pixel (a, a) comes from source pixel (1, 1), which lies outside the set block, so it must
      // stay clear.
      EXPECT_FALSE(image.mask.get(a, a)) << a;
      EXPECT_EQ(ScratchFiles(), 0);
      // Only the runs with shortcut 0 are checked for reducing back to each source channel.
      if (shortcut == 0) {
        for (int c = 0; c < 3; ++c) {
          EXPECT_LT(ReductionRms(image.plane[c], source.plane[c], a, 3, 4), 0.5) << a << " " << c;
        }
      }
    }
  }
}

TEST_F(PseudoInverseTest, ShortcutRefinesTheLuminanceAlone) {
  const fpbuffer source = Colour(24, 20);
  fpbuffer refined, plain;
  refined.copy(source);
  plain.copy(source);
  StartProgress(1e9f);
  pseudoinverseenlarge(refined, 2, 3, 5, 1, 0, 0, SuperRez(4, 0.2f, 20, 0.1f, 2));
  pseudoinverseenlarge(plain, 2, 3, 5, 1, 0, 0, SuperRez(0, 0.2f, 20, 0.1f, 2));
  // In YCbCr, plane 0 is the luminance and planes 1-2 are the chroma. Four Super Rez iterations
  // against none must move the luminance by a mean of over 0.1 and each chroma plane by under
  // 1e-3.
  refined.convert(cspace::kYCbCr);
  plain.convert(cspace::kYCbCr);
  EXPECT_GT(diffstats(refined.plane[0], plain.plane[0]).mae, 0.1);
  for (int c = 1; c < 3; ++c) EXPECT_LT(diffstats(refined.plane[c], plain.plane[c]).mae, 1e-3) << c;
}

TEST_F(PseudoInverseTest, BadArgumentsAreRefusedBeforeAnythingChanges) {
  struct Case {
    int a, reduction, base;
    const char* message;
  };
  // Each case breaks one argument and expects its own message: the reduction (7, -6), the base
  // (-4, -5, 6) or the factor (0).
  const Case cases[] = {
      {2, 7, 5, kUnknownReductionMessage}, {2, -6, 5, kUnknownReductionMessage},
      {2, 3, -4, kUnknownBaseMessage},     {2, 3, -5, kUnknownBaseMessage},
      {2, 3, 6, kUnknownBaseMessage},      {0, 3, 5, kFactorMessage},
  };
  const fpbuffer source = Colour(12, 10);
  for (const Case& c : cases) {
    fpbuffer image;
    image.copy(source);
    try {
      pseudoinverseenlarge(image, c.a, c.reduction, c.base, 0, 0, 0, SuperRez(1, 0.2f, 20, 0, 2));
      // This is reached only if the call returned instead of throwing.
      ADD_FAILURE() << c.a << " " << c.reduction << " " << c.base;
    } catch (const TextException& e) {
      EXPECT_EQ(e.text(), c.message);
    }
    // Comparing the bytes covers the size, the code, every plane and every mask bit, so even a
    // refused call must leave the image untouched.
    EXPECT_TRUE(Bytes(image) == Bytes(source));
    EXPECT_EQ(ScratchFiles(), 0);
  }
}

TEST_F(PseudoInverseTest, ACancelLeavesNoScratchFile) {
  fpbuffer image = Colour(12, 10);
  platform.CancelAtPoll(2);
  StartProgress(1000);
  EXPECT_THROW(pseudoinverseenlarge(image, 2, 3, 5, 0, 0, 0, SuperRez(2, 0.2f, 20, 0, 2)),
               Cancelled);
  // This is set back to 0 once the run has thrown.
  platform.CancelAtPoll(0);
  EXPECT_EQ(ScratchFiles(), 0);
}

TEST_F(PseudoInverseTest, TestReductionNeedsADividingFactor) {
  // A width of 101 is not divisible by 2, so the call is refused before the image changes.
  fpbuffer image = Colour(101, 100);
  const std::string before = Bytes(image);
  try {
    reducetest(image, 2, 0, 0, 0);
    ADD_FAILURE() << "an odd width was not refused";
  } catch (const TextException& e) {
    EXPECT_EQ(e.text(),
              "The dimensions of the test image must be exactly divisible by the scale factor");
  }
  EXPECT_TRUE(Bytes(image) == before);

  fpbuffer even = Colour(100, 60);
  reducetest(even, 2, 0, 0, 0);
  ASSERT_EQ(even.width, 50);
  ASSERT_EQ(even.height, 30);
  EXPECT_EQ(even.mask.width, 50);
  EXPECT_EQ(even.mask.height, 30);
  // A fresh copy is needed because even was reduced in place.
  const fpbuffer source = Colour(100, 60);
  // The box reduction is the mean of each 2 x 2 block.
  for (int c = 0; c < 3; ++c) {
    const matrix mean = BoxReduce(source.plane[c], 2);
    EXPECT_LT(diffstats(even.plane[c], mean).mae, 1e-3) << c;
  }

  fpbuffer refused = Colour(100, 60);
  EXPECT_THROW(reducetest(refused, 2, 9, 0, 0), TextException);
  EXPECT_THROW(reducetest(refused, 0, 0, 0, 0), TextException);
  // Both refused calls, the one with 9 and the one with factor 0, left the picture identical to a
  // fresh Colour(100, 60).
  EXPECT_TRUE(Bytes(refused) == Bytes(source));
}
