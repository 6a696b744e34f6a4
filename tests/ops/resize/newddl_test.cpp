// New DDL on planes and on the float image.
#include <cmath>

#include "numeric/core/cvector.h"
#include "numeric/downscale_measures.h"
#include "numeric/filters/pointops.h"
#include "numeric/resample/ddl.h"
#include "numeric/resample/downscale.h"
#include "numeric/resample/newddl.h"
#include "ops/resize/enlarge.h"
#include "platform/errors.h"
#include "pseudoinverse_fixture.h"

using NewDdlTest = PseudoInverseFixture;
using namespace enlarge;

// With two doublings, shortcut 1 and no back-projection rounds, newddl must match a hand-built
// YCbCr enlargement in which DdlEnlarge fills one shared bytemaps across all three planes. The
// result must come back in the source space and without scratch files.
TEST_F(NewDdlTest, ShortcutWithoutRefinementDoublesTheChromaWithTheLuminanceMaps) {
  const fpbuffer source = Colour(20, 16);
  fpbuffer image;
  image.copy(source);
  StartProgress(1e9f);
  newddl(image, 2, 3, 5, 3, 1, 0, 0, 0, SuperRez(20, 0.2f, 20, 0, 2), false);
  EXPECT_EQ(image.code, source.code);
  EXPECT_EQ(ScratchFiles(), 0);

  fpbuffer expected;
  expected.copy(source);
  expected.convert(cspace::kYCbCr);
  bytemaps maps;
  for (int c = 0; c < 3; ++c) {
    // low is a copy of the plane, because DdlEnlarge writes the enlargement into expected.plane[c]
    // in place.
    matrix low = expected.plane[c];
    // The first call decides the maps on the luminance, the other two reuse them.
    DdlEnlarge(expected.plane[c], low, 3, 2, true, true, false, false, maps, false);
  }
  // The comparison is made in the colour space that newddl returns the image in.
  expected.syncviews().convert(source.code);
  // Two doublings of 20 give 80.
  ASSERT_EQ(image.width, 80);
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(diffstats(image.plane[c], expected.plane[c]).mae, 1e-4) << c;
  }
  // Not what each channel's own maps give.
  fpbuffer own;
  own.copy(source);
  own.convert(cspace::kYCbCr);
  matrix cb = own.plane[1], alone;
  bytemaps fresh;
  DdlEnlarge(alone, cb, 3, 2, true, true, false, false, fresh, false);
  expected.convert(cspace::kYCbCr);
  EXPECT_GT(diffstats(alone, expected.plane[1]).mae, 0.01);
}

// For factors 2 and 4, a slanted edge is box-reduced, enlarged back with 0, 1 and 3
// back-projection rounds, and reduced again. Each extra set of rounds must bring the reduction
// closer to low, ending below an rms of 1.
TEST_F(NewDdlTest, BackProjectionRoundsBringTheReductionCloser) {
  const matrix truth = SlantedEdge(64, 64, 17.0);
  for (int k : {1, 2}) {
    const int f = 1 << k;
    matrix low = BoxReduce(truth, f);
    // Starting at 1e9 lets the zero-round case pass its comparison.
    double previous = 1e9;
    for (int rounds : {0, 1, 3}) {
      matrix big;
      StartProgress(1e9f);
      NewDdlChannel(big, low, k, 0, 5, 3, 0, 0, rounds, 0.2f, 20, 0, 0, 2, false);
      ASSERT_EQ(big.nx, 64);
      const double rms = ReductionRms(big, low, f, 0, 0);
      EXPECT_LT(rms, previous) << k << " " << rounds;
      previous = rms;
    }
    EXPECT_LT(previous, 1.0) << k;
  }
}

// One doubling takes 18 x 14 to 36 x 28, and the mask follows. This must hold with the shortcut
// off or on and with presharpening, with no scratch files and finite sums.
TEST_F(NewDdlTest, SpaceMaskAndFilesComeBack) {
  const fpbuffer source = Colour(18, 14);
  for (int shortcut : {0, 2}) {
    for (bool presharpen : {false, true}) {
      fpbuffer image;
      image.copy(source);
      StartProgress(1e9f);
      newddl(image, 1, 3, 5, 3, shortcut, 0, 0, 1, SuperRez(2, 0.2f, 20, 0.1f, 2), presharpen);
      EXPECT_EQ(image.code, source.code);
      EXPECT_EQ(image.width, 36);
      EXPECT_EQ(image.mask.width, 36);
      EXPECT_EQ(image.mask.height, 28);
      EXPECT_TRUE(image.mask.get(9, 5)) << shortcut;
      EXPECT_EQ(ScratchFiles(), 0);
      for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(image.plane[c].sum())) << c;
    }
  }
  // No doubling leaves the image as it was: no half-pixel shift.
  fpbuffer same;
  same.copy(source);
  newddl(same, 0, 3, 5, 3, 1, 0, 0, 0, SuperRez(0, 0.2f, 20, 0, 2), false);
  for (int c = 0; c < 3; ++c) EXPECT_LT(diffstats(same.plane[c], source.plane[c]).mae, 1e-3) << c;
  EXPECT_EQ(same.mask.width, 18);
}

// Each bad value must throw a TextException carrying its message while leaving the image byte for
// byte as it was, so the checks run before any work.
TEST_F(NewDdlTest, BadArgumentsAreRefusedBeforeAnythingChanges) {
  struct Case {
    int k, reduction, base, order;
    const char* message;
  };
  const Case cases[] = {
      {2, 9, 5, 3, kUnknownReductionMessage},
      {2, 3, -4, 3, kUnknownBaseMessage},
      {2, 3, 16, 3, kUnknownBaseMessage},
      {-1, 3, 5, 3, kDoublingsMessage},
      {2, 3, 5, 6, kOrderMessage},
      {2, 3, 5, -2, kOrderMessage},
  };
  const fpbuffer source = Colour(12, 10);
  for (const Case& c : cases) {
    fpbuffer image;
    image.copy(source);
    try {
      newddl(image, c.k, c.reduction, c.base, c.order, 1, 0, 0, 0, SuperRez(0, 0.2f, 20, 0, 2),
             true);
      // This is reached only when newddl failed to throw.
      ADD_FAILURE() << c.k << " " << c.reduction << " " << c.base << " " << c.order;
    } catch (const TextException& e) {
      EXPECT_EQ(e.text(), c.message);
    }
    EXPECT_TRUE(Bytes(image) == Bytes(source));
  }
}
