// The local window filters, the sharpeners and NL Means as the user reaches them: the
// drivers on a colour image, and the commands through the dispatcher of a real image window.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "image/colorspace.h"
#include "image/fpbuffer.h"
#include "image/fpfilters.h"
#include "numeric/filters/kernels.h"
#include "numeric/filters/localfilters.h"
#include "numeric/solvers/sharpen.h"
#include "ops/filters/fplocal.h"
#include "ops/filters/fpsharpen.h"
#include "params/blocks/blur.h"
#include "params/blocks/mask.h"
#include "params/commandids/blur.h"
#include "params/commandids/program.h"
#include "params/pageids/blur.h"
#include "params/pageids/misc.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "support/dialog_scripts.h"
#include "support/outcome.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {
constexpr int kW = 23, kH = 17;

// Each channel value is a hash level in 20..219 plus a sine ripple of amplitude 5 along the
// diagonals, so neighbouring pixels differ and every filter has something to move.
float Busy(int c, int x, int y) {
  return 20.0f + float(PixelHash(c, x, y) % 200u) + 5.0f * std::sin(0.3f * float(x + y));
}

// The tests call this again wherever they need the untouched original. Busy depends only on
// channel and position, so every call with the same size and space gives the same values.
fpbuffer Picture(int w, int h, CSpaceCode code = cspace::kDefault) {
  return FilledImage(w, h, Busy, code);
}

// The plane is copied into a vector, so EXPECT_EQ compares a whole channel at once and prints both
// sides when they differ.
std::vector<float> Channel(const fpbuffer& f, int c) {
  return std::vector<float>(f.plane[c].x, f.plane[c].x + f.plane[c].n);
}

// Each entry ties a dispatcher command id to the properties page it may show and a name for
// SCOPED_TRACE.
struct Command {
  CommandId id;
  PageId page;
  const char* name;
  // The driver call the command makes with the live settings, for the expected image.
  std::function<void(fpbuffer&, bitmask*, bool)> driver;
};

// Both the dispatched commands and the drivers in Commands() read this live block. Setting a field
// here therefore changes the command run by the view and the image Expected builds in the same
// way.
BlurParams& P() { return LiveBlock<BlurParams>(); }

// The table is built once. Its order is relied on: Commands()[4] is the Bilateral entry. Fast 3x3
// Average ignores both selection and Cond, and NL Means ignores the selection.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {cmd::Fast3x3Average, page::kAverage3x3, "Fast 3x3 Average",
       [](fpbuffer& f, bitmask*, bool) {
         // Each pass averages the whole image; no selection or Cond reaches this driver.
         for (int i = 0; i < P().averageIterations; ++i) average3x3(f);
       }},
      {cmd::LensBlur, page::kLensMotionBlur, "Lens Blur",
       [](fpbuffer& f, bitmask* s, bool cond) {
         lensblur(f, P().lensBlurIterations, P().lensBlurRadius, P().lensBlurMaskedInput, s, cond);
       }},
      {cmd::Median, page::kMedian, "Median",
       [](fpbuffer& f, bitmask* s, bool cond) {
         median(f, P().medianIterations, P().medianRadius, P().medianMaskedInput, s, cond,
                P().medianGaussianWeighted);
       }},
      {cmd::WeightedMajorityWithMinimumRange, page::kWmmr, "WMMR",
       [](fpbuffer& f, bitmask* s, bool cond) {
         wmmr(f, P().wmmrIterations, P().wmmrRadius, P().wmmrMaskedInput, s, cond);
       }},
      {cmd::BilateralFilter, page::kBilateralFilter, "Bilateral",
       [](fpbuffer& f, bitmask* s, bool cond) {
         bilateral(f, P().bilateralSpreadFactor, P().bilateralIterations, P().bilateralWindowSize,
                   P().bilateralDistribution, s, cond, P().bilateralUseMedian);
       }},
      {cmd::UnsharpMask, page::kUnsharpMask, "USM",
       [](fpbuffer& f, bitmask* s, bool cond) {
         // The smoother is picked from unsharpMode, and UnsharpResponse is passed as the response
         // function.
         unsharp(f, UnsharpSmoother(P().unsharpMode), P().unsharpRadius, UnsharpResponse,
                 P().unsharpAmount, P().unsharpBlurThreshold, P().unsharpNoOpThreshold,
                 P().unsharpSharpeningThreshold, s, cond);
       }},
      {cmd::Xsharpen, page::kXsharpen, "Xsharpen",
       [](fpbuffer& f, bitmask* s, bool cond) {
         xsharpen(f, P().xsharpenWindowSize, P().xsharpenThreshold, P().xsharpenAmount,
                  P().xsharpenIterations, s, cond);
       }},
      {cmd::NlMeans, page::kNlMeans, "NL Means",
       [](fpbuffer& f, bitmask*, bool cond) {
         // This driver takes no selection at all, which is why a right-button drag leaves the
         // picture unchanged for NL Means.
         nlmeans(f, P().nlMeansThreshold, P().nlMeansSearchRadius, P().nlMeansWindowRadius,
                 P().nlMeansUseMedian, P().nlMeansDistribution, P().nlMeansCombinedChannels, cond,
                 P().nlMeansUseModification);
       }},
  };
  return commands;
}

class LocalFilterCommandTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    // With autoQuery off, commands run without asking for their page. Tests that want the page set
    // autoQuery to 1 and script the answer with ExpectProperties.
    LiveOptions().autoQuery = 0;
    P().bilateralSpreadFactor = 40.0f;  // wide enough that every filtered pixel moves
    P().bilateralWindowSize = 5;
    P().nlMeansSearchRadius = 4;  // the default 20 is too wide for the picture
    P().nlMeansThreshold = 20.0f;
    // v is a member, so it is constructed before SetUp runs and can be loaded here.
    Load(v, Picture(kW, kH));
  }
  // The layer is set, a display bitmap is made, the layer is converted into its top row and the
  // view is painted. The view then holds the image as a real window would before any command.
  static void Load(CImageView& w, const fpbuffer& image) {
    w.currentLayer() = image;
    w.currentBitmap() = DisplayBitmap(image.width, image.height);
    w.currentLayer().todib(w.currentBitmap().toprow());
    w.Paint(image.width, image.height);
  }
  // The picture after the driver with the live settings.
  static fpbuffer Expected(const Command& c, bitmask* selection = nullptr, bool cond = true) {
    // This starts from a fresh Picture, not from the view's layer. It matches the view only when
    // the view held Picture(kW, kH) before the dispatch.
    fpbuffer f = Picture(kW, kH);
    c.driver(f, selection, cond);
    return f;
  }
  static void ExpectImage(const fpbuffer& got, const fpbuffer& want) {
    ASSERT_EQ(got.channels, want.channels);
    for (int c = 0; c < got.channels; ++c) EXPECT_EQ(Channel(got, c), Channel(want, c)) << c;
  }
  // Picture rows count from the top, mouse points from the bottom: with kH = 17, At(8, 8) is (8,
  // 16 - 8) = (8, 8), and At(0, 0) is (0, 16).
  Point At(int x, int y) const { return {x, kH - 1 - y}; }

  FakeHost host;
  CImageView v{&host};
};
}  // namespace

TEST_F(LocalFilterCommandTest, EachCommandFromItsMenuShowsItsPageAndFilters) {
  // autoQuery 1 makes each menu command show its page; TypeAndOk answers it with OK.
  LiveOptions().autoQuery = 1;
  for (const Command& c : Commands()) {
    SCOPED_TRACE(c.name);
    Load(v, Picture(kW, kH));
    ui.ExpectProperties(TypeAndOk(c.page));
    v.Dispatch(c.id);
    ui.VerifyAllAnswered();
    ExpectImage(v.currentLayer(), Expected(c));
    // This guards against a command that did nothing, which would make the comparison above pass
    // trivially.
    EXPECT_NE(Channel(v.currentLayer(), 0), Channel(Picture(kW, kH), 0));
  }
}

TEST_F(LocalFilterCommandTest, F2RunsWithoutAPageAndCtrlOnlySelects) {
  for (const Command& c : Commands()) {
    SCOPED_TRACE(c.name);
    Load(v, Picture(kW, kH));
    Flags().F2Active = true;
    v.Dispatch(c.id);  // no page expected
    ExpectImage(v.currentLayer(), Expected(c));

    Load(v, Picture(kW, kH));
    Flags().F3Active = true;  // F3 does what F2 does
    v.Dispatch(c.id);
    ExpectImage(v.currentLayer(), Expected(c));

    Load(v, Picture(kW, kH));
    LiveOptions().autoQuery = 1;
    Flags().CtrlHeld = true;
    ui.ExpectProperties(TypeAndOk(c.page));
    v.Dispatch(c.id);
    // With Ctrl held, the page is answered but the image stays as loaded. The command is only
    // stored as the F2 operation.
    ExpectImage(v.currentLayer(), Picture(kW, kH));
    EXPECT_EQ(v.f2OperationId, int(c.id));
    // Flags and autoQuery are reset so the next command starts from the same state as the first.
    Flags() = CommandFlags();
    LiveOptions().autoQuery = 0;
  }
}

TEST_F(LocalFilterCommandTest, ARightButtonRegionChangesOnlyThePaintedPixels) {
  // A cursor radius of 1 paints 3 x 3 disks, which the painted mask below reproduces.
  LiveBlock<MaskParams>().cursorRadius = 1;
  for (const Command& c : Commands()) {
    if (c.id == cmd::Fast3x3Average) continue;  // not a region operation
    SCOPED_TRACE(c.name);
    Load(v, Picture(kW, kH));
    // SelectOperation picks the operation the right-button region will apply.
    v.SelectOperation(c.id, false);
    v.paintMode = true;
    v.OnRightButtonDown(At(8, 8));
    for (int x = 9; x <= 12; ++x) v.OnMouseMove(At(x, 8));
    v.OnRightButtonUp(At(12, 8), {});
    // The painted pixels: five overlapping 3 x 3 disks from (8, 8) to (12, 8).
    bitmask painted(kW, kH);
    // Disks centred at x = 8..12 with radius 1 cover columns 8 - 1 = 7 to 12 + 1 = 13 and rows 7
    // to 9.
    for (int y = 7; y <= 9; ++y) {
      for (int x = 7; x <= 13; ++x) painted.set(x, y, true);
    }
    // Painted pixels must equal the whole-image result, and all others the original. So the region
    // filter reads the unfiltered neighbours around each painted pixel.
    const fpbuffer whole = Expected(c);
    const fpbuffer before = Picture(kW, kH);
    if (c.id == cmd::NlMeans) {
      ExpectImage(v.currentLayer(), before);  // not a region operation: the drag does nothing
      v.paintMode = false;
      continue;
    }
    int changed = 0;
    for (int ch = 0; ch < 3; ++ch) {
      for (int k = 0; k < kW * kH; ++k) {
        const float got = v.currentLayer().plane[ch].x[k];
        EXPECT_EQ(got, painted.getbit(k) ? whole.plane[ch].x[k] : before.plane[ch].x[k]) << k;
        changed += got != before.plane[ch].x[k];
      }
    }
    EXPECT_GT(changed, 0);
    EXPECT_FALSE(v.selection.present());  // the drag's selection is gone
    v.paintMode = false;
  }
}

TEST_F(LocalFilterCommandTest, ARecordedStepKeepsTheBlockAndReplaysIt) {
  for (const Command& c : Commands()) {
    SCOPED_TRACE(c.name);
    // Each setting is moved away from its default, so a replay that fell back to defaults would
    // give a different image.
    P().averageIterations = 2;
    P().lensBlurRadius = 2;
    P().medianRadius = 2.4f;
    P().wmmrRadius = 2;
    P().bilateralUseMedian = 1;
    P().unsharpMode = 2;
    P().xsharpenIterations = 2;
    P().nlMeansSearchRadius = 3;
    P().nlMeansUseMedian = 1;
    const BlurParams recorded = P();
    // The first RecordProgram starts recording, and the F2 programmed operation then adds the
    // selected command as one step.
    v.Dispatch(cmd::RecordProgram);
    v.SelectOperation(c.id, false);
    v.Dispatch(cmd::F2ProgrammedOperation);
    ASSERT_EQ(LiveBlock<RecordedProgram>().stepCount, 1);
    const uint8_t* step = LiveBlock<RecordedProgram>().steps[0].bytes;
    // Fast 3x3 Average keeps its one word, the others the whole block of 59 words.
    const size_t words = c.id == cmd::Fast3x3Average ? 1 : 59;
    // A word is 4 bytes, so the block is 4 * 59 = 236 bytes and Fast 3x3 Average's is 4. Every
    // byte after that prefix must be zero.
    EXPECT_EQ(std::memcmp(step, &recorded, 4 * words), 0);
    for (size_t k = 4 * words; k < sizeof(BlurParams); ++k) ASSERT_EQ(step[k], 0) << k;
    // Ending the recording shows the Steps 1 to 16 page, which is answered with OK here.
    ui.ExpectProperties(TypeAndOk(page::kSteps1To16));
    v.Dispatch(cmd::RecordProgram);  // the recording ends; the settings come back

    // The expected image is taken while the recorded settings are still live, before the reset
    // below.
    const fpbuffer want = Expected(c);
    // The block is reset to defaults, so the replay can get its settings only from the recorded
    // step.
    P() = BlurParams();
    P().SetDefaults();
    Load(v, Picture(kW, kH));
    v.Dispatch(cmd::RunProgram);
    ExpectImage(v.currentLayer(), want);
  }
}

TEST_F(LocalFilterCommandTest, AReplayedEvenBilateralWindowFallsBackToItsDefault) {
  BlurParams stored = P();
  stored.bilateralWindowSize = 4;  // only odd sizes of 3 and more are accepted
  RecordedProgram& program = LiveBlock<RecordedProgram>();
  program.stepCount = 1;
  program.stepIds[0] = int(cmd::BilateralFilter);
  // The step is written directly, in the same byte layout the recorder stores.
  std::memcpy(program.steps[0].bytes, &stored, sizeof stored);
  v.Dispatch(cmd::RunProgram);

  // This is the size the replay is expected to fall back to, so Expected runs Bilateral with a
  // window of 11.
  P().bilateralWindowSize = 11;
  const fpbuffer want = Expected(Commands()[4]);
  ExpectImage(v.currentLayer(), want);
}

TEST_F(LocalFilterCommandTest, FastAverageSpreadsAnImpulseOverTheVisibleChannelsAlone) {
  // Channel 1 hidden: it keeps its impulse whatever Cond and the image mask say.
  for (const bool cond : {false, true}) {
    fpbuffer f(7, 6, cspace::kRGB | 0x5);
    f.zero();
    // A value of 9 at (2, 3) averaged over a 3 x 3 block gives 1 per pixel. The block spans x 1..3
    // and y 2..4, inside the 7 x 6 image, so no border handling enters.
    for (int c = 0; c < 3; ++c) f.plane[c].z[3][2] = 9.0f;
    // Only one mask pixel is set, far from the impulse. The expected values show that neither the
    // mask nor Cond narrows the average.
    f.mask.dim(7, 6);
    f.mask.set(0, 0, true);
    LiveOptions().conditional = cond;
    average3x3(f);
    for (int c = 0; c < 3; ++c) {
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 7; ++x) {
          const bool block = std::abs(x - 2) <= 1 && std::abs(y - 3) <= 1;
          const float want = c == 1 ? (x == 2 && y == 3 ? 9.0f : 0.0f) : (block ? 1.0f : 0.0f);
          EXPECT_FLOAT_EQ(f.plane[c].z[y][x], want) << c << ":" << x << "," << y;
        }
      }
    }
  }
}

TEST_F(LocalFilterCommandTest, CondChoosesChannelsAndTheImageMaskNarrowsTheSelection) {
  const fpbuffer before = Picture(kW, kH, cspace::kRGB | 0x3);  // channel 2 hidden
  P().lensBlurMaskedInput = 0;
  for (const Command& command : Commands()) {
    if (command.id == cmd::Fast3x3Average || command.id == cmd::Median ||
        command.id == cmd::WeightedMajorityWithMinimumRange || command.id == cmd::BilateralFilter) {
      continue;  // the same scope as Lens Blur
    }
    if (command.id == cmd::NlMeans) continue;  // no selection: every pixel (own tests)
    for (const bool cond : {false, true}) {
      SCOPED_TRACE(testing::Message() << command.name << (cond ? " Cond on" : " Cond off"));
      fpbuffer f = before;
      f.mask.dim(kW, kH);
      // The mask marks even indices and the selection every third index. Under Cond the selection
      // shrinks to multiples of 6: k = 3 is dropped, k = 6 stays.
      for (int k = 0; k < f.n; k += 2) f.mask.setbit(k, true);
      bitmask selection(kW, kH);
      for (int k = 0; k < f.n; k += 3) selection.setbit(k, true);
      command.driver(f, &selection, cond);
      for (int k = 0; k < f.n; ++k) {
        const bool picked = k % 3 == 0 && (!cond || k % 2 == 0);
        EXPECT_EQ(selection.getbit(k), picked) << k;  // reduced in place under Cond
        for (int c = 0; c < 3; ++c) {
          // Only pixels that must stay unchanged are checked; touched pixels may or may not move.
          const bool touched = picked && (!cond || c != 2);
          if (!touched) {
            EXPECT_EQ(f.plane[c].x[k], before.plane[c].x[k]) << c << ":" << k;
          }
        }
      }
      if (cond) {
        EXPECT_EQ(Channel(f, 2), Channel(before, 2));
      } else {
        EXPECT_NE(Channel(f, 2), Channel(before, 2));  // Cond off filters every channel
      }
    }
  }
}

TEST_F(LocalFilterCommandTest, MedianRadiusAndDistributionChoices) {
  // Without Gaussian Weighted the radius is rounded to a disc, at least 1.
  const std::pair<float, int> radii[] = {{0.65f, 1}, {2.4f, 2}, {2.5f, 3}, {0.2f, 1}};
  for (const auto& [radius, disc] : radii) {
    SCOPED_TRACE(radius);
    fpbuffer f = Picture(kW, kH);
    // The arguments are one iteration, unmasked input, no selection, Cond off and Gaussian
    // Weighted off.
    median(f, 1, radius, false, nullptr, false, false);
    matrix want(Picture(kW, kH).plane[0]);
    discmedian(want, disc, nullptr, false);
    EXPECT_EQ(Channel(f, 0), std::vector<float>(want.x, want.x + want.n));
  }
  // "None" weighs as "Gaussian"; the others differ from it.
  fpbuffer gaussian = Picture(kW, kH);
  // The arguments are spread 20, one iteration, a 5 x 5 window, distribution 3, no selection, Cond
  // off and no median. This is the reference every distribution is compared with.
  bilateral(gaussian, 20.0f, 1, 5, 3, nullptr, false, false);
  for (int distribution = 0; distribution <= 4; ++distribution) {
    fpbuffer f = Picture(kW, kH);
    bilateral(f, 20.0f, 1, 5, distribution, nullptr, false, false);
    if (distribution == 0 || distribution == 3) {
      ExpectImage(f, gaussian);
    } else {
      EXPECT_NE(Channel(f, 0), Channel(gaussian, 0)) << distribution;
    }
  }
}

TEST_F(LocalFilterCommandTest, AFilterThatCannotGetItsMemoryKeepsTheImage) {
  P().medianRadius = 1e9f;  // a disc no plane could hold
  Flags().F2Active = true;
  P().medianGaussianWeighted = 0;
  // The scripted message must be shown, or VerifyAllAnswered in the fixture's checks would fail.
  ui.ExpectMessage("Try using \"Destroy Floating Point Buffer\" option!");
  const StepOutcome outcome = v.Dispatch(cmd::Median);
  ExpectImage(v.currentLayer(), Picture(kW, kH));
  EXPECT_EQ(outcome, StepOutcome::Failed);
}

TEST_F(LocalFilterCommandTest, NlMeansRefusesAWindowWiderThanThePictureAndACancelKeepsIt) {
  const fpbuffer square = Picture(30, 30);
  Load(v, square);
  Flags().F2Active = true;
  // Radius 20 is not smaller than 15, half of the 30-pixel side, so the command is refused and the
  // image stays.
  P().nlMeansSearchRadius = 20;  // 41 candidates a side
  ui.ExpectMessage("Search and window radii must be smaller than half image dimensions.");
  v.Dispatch(cmd::NlMeans);
  ui.VerifyAllAnswered();
  ExpectImage(v.currentLayer(), square);

  // 14 is below 15, so this search window fits.
  P().nlMeansSearchRadius = 14;  // 29 a side fits
  Flags().F2Active = true;
  // The first poll cancels the run: the dispatch reports Cancelled and the layer keeps the square.
  platform.CancelAtPoll(1);
  const StepOutcome outcome = v.Dispatch(cmd::NlMeans);
  ExpectImage(v.currentLayer(), square);
  EXPECT_EQ(outcome, StepOutcome::Cancelled);

  // A poll index of 0 turns cancelling off again, so this run completes and changes the image.
  platform.CancelAtPoll(0);
  Flags().F2Active = true;
  EXPECT_EQ(v.Dispatch(cmd::NlMeans), StepOutcome::Done);
  EXPECT_NE(Channel(v.currentLayer(), 0), Channel(square, 0));
}
