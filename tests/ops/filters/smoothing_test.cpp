// Hysteresis Smoothing and Fast Bilateral Approximation: the drivers on colour images and
// the commands through the dispatcher of a real image window.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "image/colorspace.h"
#include "image/fpbuffer.h"
#include "numeric/filters/pointops.h"
#include "ops/basic/basic.h"
#include "ops/filters/fpsmoothing.h"
#include "params/blocks/blur.h"
#include "params/commandids/blur.h"
#include "params/commandids/program.h"
#include "params/pageids/blur.h"
#include "params/pageids/misc.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "support/dialog_scripts.h"
#include "support/outcome.h"
#include "support/zep_test.h"

namespace {
// Every Noisy() picture has this size, so the bitmasks in SelectionMaskAndCond address pixels 0 to
// kW * kH - 1, that is 0 to 608.
constexpr int kW = 29, kH = 21;

// A piecewise-smooth picture: a shaded background, a disc and a bar of other colours.
float Clean(int c, int x, int y, int w, int h) {
  // The coordinates are fractions of the size, so the disc and the bar keep their place at 29 x 21
  // and at 128 x 128. For example, x = 10 at w = 29 gives fx of about 0.345.
  const float fx = float(x) / float(w), fy = float(y) / float(h);
  const float dx = fx - 0.35f, dy = fy - 0.55f;
  // Inside the disc of squared radius 0.06 about (0.35, 0.55), each channel has its own level. At
  // fx = 0.35, channel 1 gives 180 - 30 + 7 = 157.
  if (dx * dx + dy * dy < 0.06f) return 180.0f - 30.0f * float(c) + 20.0f * fx;
  // The bar's levels are 60, 100 and 140 for channels 0 to 2. They are flat, so only the noise
  // varies there.
  if (fx > 0.65f && fy > 0.2f && fy < 0.45f) return 60.0f + 40.0f * float(c);
  // The background is a gentle ramp. At (0, 0) channel 0 is 90, and no clean value leaves 0..255,
  // the peak that Psnr assumes.
  return 90.0f + 50.0f * fx + 20.0f * fy + 10.0f * float(c);
}

// Gaussian noise of the given sigma from a fixed generator (Box-Muller).
struct Gauss {
  // The seed is fixed and nonzero, so every Gauss starts the same sequence and the xorshift state
  // never collapses to zero. This is what makes repeated Noisy() calls bit-identical.
  uint64_t state = 88172645463325252ull;
  double uniform() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 53 bits, plus 0.5, over 2^53 give a value strictly between 0 and 1. So log(u) in
    // operator() stays finite.
    return (double(state >> 11) + 0.5) / 9007199254740992.0;
  }
  float operator()(float sigma) {
    // Two uniforms make one Box-Muller sample. Only the cosine branch is used, so each noise value
    // consumes two draws.
    const double u = uniform(), v = uniform();
    return float(sigma * std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v));
  }
};

// A fresh generator is advanced in channel, row, column order. So w, h, sigma and the code alone
// fix every value, and ExpectImage can compare exact floats.
fpbuffer Picture(int w, int h, float sigma, CSpaceCode code = cspace::kDefault) {
  fpbuffer f(w, h, code);
  Gauss noise;
  for (int c = 0; c < f.channels; ++c) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) f.plane[c].z[y][x] = Clean(c, x, y, w, h) + noise(sigma);
    }
  }
  return f;
}

// Each call rebuilds the same picture. Tests call it again and again as the "before" image and as
// the input to Expected.
fpbuffer Noisy(CSpaceCode code = cspace::kDefault) { return Picture(kW, kH, 10.0f, code); }

// The values are copied into a vector so that EXPECT_EQ compares whole channels exactly and prints
// the differences.
std::vector<float> Channel(const fpbuffer& f, int c) {
  return std::vector<float>(f.plane[c].x, f.plane[c].x + f.plane[c].n);
}

// PSNR is measured against the clean picture over three channels, dividing by 3 * f.n. For an RMS
// error of 10 it gives 10 * log10(65025 / 100), about 28.1 dB.
double Psnr(const fpbuffer& f) {
  double sum = 0.0;
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        const double e = f.plane[c].z[y][x] - Clean(c, x, y, f.width, f.height);
        sum += e * e;
      }
    }
  }
  return 10.0 * std::log10(255.0 * 255.0 / (sum / (3.0 * f.n)));
}

// This is the live block that dispatch and the drivers below read. Tests change it before
// dispatching, and Expected reads it at call time.
BlurParams& P() { return LiveBlock<BlurParams>(); }
bool Cond() { return LiveOptions().conditional != 0; }

// Each entry pairs a command with the page its menu path shows, a name for the trace, and the
// direct driver call its result must equal.
struct Command {
  CommandId id;
  PageId page;
  const char* name;
  // The driver call the command makes with the live settings.
  std::function<void(fpbuffer&, bitmask*)> driver;
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {cmd::HysteresisSmoothing, page::kHysteresisSmoothing, "Hysteresis",
       [](fpbuffer& f, bitmask*) {
         // The hysteresis driver ignores the selection. With Artifact Reduction off it runs plain
         // hysteresis. With it on it runs hysteresissmooth, and for separate channels it then
         // calls scaleshift(f, 0), which the full-range test sees as a stretch to 0..255.
         const bool combine = P().hysteresisCombineChannels != 0;
         if (P().hysteresisArtifactReduction == 0) {
           hysteresis(f, P().hysteresisTolerance, P().hysteresisIterations, combine, Cond(),
                      nullptr);
           return;
         }
         hysteresissmooth(f, P().hysteresisTolerance, P().hysteresisIterations,
                          P().hysteresisHaloIterations, combine, Cond());
         if (!combine) scaleshift(f, 0);
       }},
      {cmd::FastBilateralApproximation, page::kFastBilateral, "FastBilateral",
       [](fpbuffer& f, bitmask* selection) {
         // Only this driver passes the selection on.
         fastbilateral(f, P().fastBilateralRangeStdDev, P().fastBilateralRadius,
                       P().fastBilateralIterations, P().fastBilateralCombineChannels != 0, Cond(),
                       selection);
       }},
  };
  // The table is a function-local static, built once on first use and shared by every test.
  return commands;
}

class SmoothingCommandTest : public ZepTest {
 protected:
  // autoQuery 0 keeps Dispatch from opening pages unless a test turns it on. The halo, radius and
  // range are set before the first Load so that every Expected sees the same settings.
  void SetUp() override {
    ZepTest::SetUp();
    LiveOptions().autoQuery = 0;
    P().hysteresisHaloIterations = 5;
    P().fastBilateralRadius = 3;  // the default 20 has no full window in the picture's rows
    P().fastBilateralRangeStdDev = 20.0f;
    Load(v, Noisy());
  }
  // This resets the window to the given image. It builds a bitmap of matching size, renders the
  // layer into it and paints it, so each dispatch starts from a consistent view.
  static void Load(CImageView& w, const fpbuffer& image) {
    w.currentLayer() = image;
    w.currentBitmap() = DisplayBitmap(image.width, image.height);
    w.currentLayer().todib(w.currentBitmap().toprow());
    w.Paint(image.width, image.height);
  }
  // The driver runs on a fresh Noisy() with the live settings as they are now. So call this before
  // the test resets the block.
  static fpbuffer Expected(const Command& c, bitmask* selection = nullptr) {
    fpbuffer f = Noisy();
    c.driver(f, selection);
    return f;
  }
  // The assertion on channel count stops the loop from indexing planes that one of the images
  // lacks.
  static void ExpectImage(const fpbuffer& got, const fpbuffer& want) {
    ASSERT_EQ(got.channels, want.channels);
    for (int c = 0; c < got.channels; ++c) EXPECT_EQ(Channel(got, c), Channel(want, c)) << c;
  }

  FakeHost host;
  CImageView v{&host};
};
}  // namespace

// From the menu with autoQuery, the page is answered and the command runs. F2 or F3 runs it
// without a page. With Ctrl held, the page is shown but the image is left alone and only the
// operation is remembered as the F2 one.
TEST_F(SmoothingCommandTest, FromTheMenuF2F3AndCtrl) {
  for (const Command& c : Commands()) {
    SCOPED_TRACE(c.name);
    Load(v, Noisy());
    LiveOptions().autoQuery = 1;
    ui.ExpectProperties(TypeAndOk(c.page));
    v.Dispatch(c.id);
    ui.VerifyAllAnswered();
    ExpectImage(v.currentLayer(), Expected(c));
    // This checks that the command changed the picture, so the equality with Expected is not
    // trivially met.
    EXPECT_NE(Channel(v.currentLayer(), 0), Channel(Noisy(), 0));

    for (const bool f3 : {false, true}) {
      Load(v, Noisy());
      (f3 ? Flags().F3Active : Flags().F2Active) = true;
      v.Dispatch(c.id);  // no page
      ExpectImage(v.currentLayer(), Expected(c));
    }

    Load(v, Noisy());
    Flags().CtrlHeld = true;
    ui.ExpectProperties(TypeAndOk(c.page));
    v.Dispatch(c.id);
    // With Ctrl held, the image is not touched.
    ExpectImage(v.currentLayer(), Noisy());
    EXPECT_EQ(v.f2OperationId, int(c.id));
    // The flags and autoQuery are restored so that the next command starts from the same state as
    // the first.
    Flags() = CommandFlags();
    LiveOptions().autoQuery = 0;
  }
}

// The first RecordProgram starts recording. SelectOperation and F2 store one step. The second
// RecordProgram ends the recording through the Steps page.
TEST_F(SmoothingCommandTest, ARecordedStepKeepsTheBlockAndReplaysIt) {
  for (const Command& c : Commands()) {
    SCOPED_TRACE(c.name);
    P().hysteresisTolerance = 25.0f;
    P().hysteresisCombineChannels = 1;
    P().fastBilateralIterations = 2;
    const BlurParams recorded = P();
    Load(v, Noisy());
    v.Dispatch(cmd::RecordProgram);
    v.SelectOperation(c.id, false);
    v.Dispatch(cmd::F2ProgrammedOperation);
    ASSERT_EQ(LiveBlock<RecordedProgram>().stepCount, 1);
    // The stored step bytes equal the block as it was when the step was recorded.
    EXPECT_EQ(std::memcmp(LiveBlock<RecordedProgram>().steps[0].bytes, &recorded, 4 * 59), 0);
    ui.ExpectProperties(TypeAndOk(page::kSteps1To16));
    v.Dispatch(cmd::RecordProgram);

    // The expected image is computed while P() still holds the recorded settings.
    const fpbuffer want = Expected(c);
    // With the block back at its defaults, a replay that read the live block instead of the step
    // would give a different image.
    P() = BlurParams();
    P().SetDefaults();
    Load(v, Noisy());
    v.Dispatch(cmd::RunProgram);
    ExpectImage(v.currentLayer(), want);
  }
}

// The per-channel merge ends with the image stretched to 0..255.
TEST_F(SmoothingCommandTest, PerChannelArtifactReductionEndsOnTheFullRange) {
  for (const int halo : {0, 5}) {
    SCOPED_TRACE(halo);
    P().hysteresisHaloIterations = halo;
    Load(v, Noisy());
    Flags().F2Active = true;
    v.Dispatch(cmd::HysteresisSmoothing);
    // The sentinels are replaced by the smallest and largest finite values over all three
    // channels.
    float lo = 1e9f, hi = -1e9f;
    for (int c = 0; c < 3; ++c) {
      float a = 0, b = 0;
      finiteminmax(v.currentLayer().plane[c], a, b);
      lo = std::min(lo, a);
      hi = std::max(hi, b);
    }
    // The low end must be exactly 0. Only the high end is allowed the rounding tolerance.
    EXPECT_EQ(lo, 0.0f);
    EXPECT_NEAR(hi, 255.0f, 1e-3f);  // the stretch's scale rounds
  }
}

// A flat picture stays flat and at its level in every form and at any tolerance; with
// Artifact Reduction on it used to move by half the tolerance (120 became 100 at 40). (A
// coloured one, per channel with Artifact Reduction, is then stretched over the full range
// as any picture with two different values is.)
TEST_F(SmoothingCommandTest, AConstantPictureKeepsItsLevel) {
  // The grey picture has all channels at 120. The colour one has 120, 77 and 94 (60 + 17 * c for c
  // = 1 and 2).
  for (const bool grey : {true, false}) {
    fpbuffer flat(40, 30, cspace::kDefault);
    for (int c = 0; c < 3; ++c) flat.plane[c].fill(grey || c == 0 ? 120.0f : 60.0f + 17.0f * c);
    for (const int reduction : {0, 1}) {
      for (const int combine : {0, 1}) {
        for (const float tolerance : {5.0f, 40.0f}) {
          for (const int halo : {0, 25}) {
            SCOPED_TRACE(testing::Message() << (grey ? "grey" : "colour") << ", reduction "
                                            << reduction << ", combine " << combine
                                            << ", tolerance " << tolerance << ", halo " << halo);
            P().hysteresisArtifactReduction = uint8_t(reduction);
            P().hysteresisCombineChannels = uint8_t(combine);
            P().hysteresisTolerance = tolerance;
            P().hysteresisHaloIterations = halo;
            Load(v, flat);
            Flags().F2Active = true;
            v.Dispatch(cmd::HysteresisSmoothing);
            // Only a coloured picture with Artifact Reduction on separate channels is stretched.
            // There each plane must still be flat, but its level may move.
            const bool stretched = !grey && reduction && !combine;
            for (int c = 0; c < 3; ++c) {
              float lo = 0, hi = 0;
              finiteminmax(v.currentLayer().plane[c], lo, hi);
              EXPECT_EQ(lo, hi) << c;
              if (!stretched) {
                // In every other form the level stays within 1e-3 of the input.
                EXPECT_NEAR(lo, flat.plane[c].x[0], 1e-3f) << c;
              }
            }
          }
        }
      }
    }
  }
}

TEST_F(SmoothingCommandTest, ACancelAtTheFirstTickKeepsTheImage) {
  for (const bool combine : {false, true}) {
    SCOPED_TRACE(combine);
    P().hysteresisCombineChannels = combine;
    Load(v, Noisy());
    Flags().F2Active = true;
    // The cancel comes at the first progress poll. It is set back to 0 after the dispatch so that
    // later dispatches run to the end.
    platform.CancelAtPoll(1);
    const StepOutcome outcome = v.Dispatch(cmd::HysteresisSmoothing);
    ExpectImage(v.currentLayer(), Noisy());
    EXPECT_EQ(outcome, StepOutcome::Cancelled);
    platform.CancelAtPoll(0);
  }
}

// Hysteresis takes every pixel whatever the selection; Fast Bilateral takes the selection
// alone, not the image's own mask, and combined filters the channels Cond hides too.
TEST_F(SmoothingCommandTest, SelectionMaskAndCond) {
  // Under this code, Cond leaves channel 1 untouched in the hysteresis run below, as the check on
  // channel 1 confirms.
  const CSpaceCode hidden1 = cspace::kRGB | 0x5;
  LiveOptions().conditional = 1;
  bitmask selection(kW, kH);
  // The selection takes every third pixel and the image mask every second one. Because the two
  // patterns differ, the checks can tell which one a driver used.
  for (int k = 0; k < kW * kH; k += 3) selection.setbit(k, true);
  fpbuffer masked = Noisy(hidden1);
  masked.mask.dim(kW, kH);
  for (int k = 0; k < kW * kH; k += 2) masked.mask.setbit(k, true);

  P().hysteresisArtifactReduction = 0;
  Load(v, masked);
  v.selection = selection;
  Flags().F2Active = true;
  v.Dispatch(cmd::HysteresisSmoothing);
  fpbuffer want = Noisy(hidden1);
  // The expected image ignores both the selection and the mask. Only Cond (true) is passed, so
  // every pixel of the visible channels is smoothed.
  hysteresis(want, P().hysteresisTolerance, P().hysteresisIterations, false, true, nullptr);
  ExpectImage(v.currentLayer(), want);
  EXPECT_EQ(Channel(v.currentLayer(), 1), Channel(Noisy(hidden1), 1));

  for (const bool combine : {false, true}) {
    SCOPED_TRACE(combine);
    fpbuffer f = masked;
    bitmask s = selection;
    // The driver is called directly on a copy of the selection, so that the loop below can check
    // that the driver left the selection's bits as they were.
    fastbilateral(f, 20.0f, 3, 1, combine, true, &s);
    const fpbuffer before = Noisy(hidden1);
    int changed[3] = {0, 0, 0};
    for (int k = 0; k < f.n; ++k) {
      EXPECT_EQ(s.getbit(k), k % 3 == 0);  // not narrowed by the image mask
      for (int c = 0; c < 3; ++c) {
        if (k % 3 != 0) {
          // Pixels outside the selection keep their input values exactly in every channel.
          EXPECT_EQ(f.plane[c].x[k], before.plane[c].x[k]) << c << ":" << k;
        }
        changed[c] += f.plane[c].x[k] != before.plane[c].x[k];
      }
    }
    EXPECT_GT(changed[0], kW * kH / 6);  // also where the image mask is clear
    // Channel 1, hidden by Cond, changes only when the channels are combined.
    EXPECT_EQ(changed[1] > 0, combine);
  }
}

// Flat planes at 50, 70 and 90 must come back bit for bit from both drivers. This holds with
// channels separate or combined, with Cond off and with no selection.
TEST(SmoothingDrivers, ConstantsStayConstant) {
  fpbuffer flat(40, 30, cspace::kDefault);
  for (int c = 0; c < 3; ++c) flat.plane[c].fill(50.0f + 20.0f * float(c));
  for (const bool combine : {false, true}) {
    fpbuffer f = flat;
    hysteresis(f, 20.0f, 2, combine, false, nullptr);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Channel(f, c), Channel(flat, c)) << combine;
    f = flat;
    fastbilateral(f, 5.0f, 4, 2, combine, false, nullptr);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Channel(f, c), Channel(flat, c)) << combine;
  }
}

// Regression baselines on a 128 x 128 piecewise-smooth picture with Gaussian noise.
TEST(SmoothingDrivers, EachRaisesThePsnrOfANoisyPicture) {
  // Each case uses a tolerance or range of twice its noise sigma and a single iteration.
  struct Case {
    const char* name;
    float sigma;
    std::function<void(fpbuffer&)> run;
  };
  const Case cases[] = {
      {"hysteresis", 10.0f, [](fpbuffer& f) { hysteresis(f, 20.0f, 1, false, false, nullptr); }},
      {"hysteresis", 20.0f, [](fpbuffer& f) { hysteresis(f, 40.0f, 1, false, false, nullptr); }},
      {"hysteresis combined", 10.0f,
       [](fpbuffer& f) { hysteresis(f, 20.0f, 1, true, false, nullptr); }},
      {"hysteresis combined", 20.0f,
       [](fpbuffer& f) { hysteresis(f, 40.0f, 1, true, false, nullptr); }},
      {"fast bilateral", 10.0f,
       [](fpbuffer& f) { fastbilateral(f, 20.0f, 5, 1, false, false, nullptr); }},
      {"fast bilateral", 20.0f,
       [](fpbuffer& f) { fastbilateral(f, 40.0f, 5, 1, false, false, nullptr); }},
      {"fast bilateral combined", 10.0f,
       [](fpbuffer& f) { fastbilateral(f, 20.0f, 5, 1, true, false, nullptr); }},
      {"fast bilateral combined", 20.0f,
       [](fpbuffer& f) { fastbilateral(f, 40.0f, 5, 1, true, false, nullptr); }},
  };
  for (const Case& c : cases) {
    // A fresh picture per case gives every case with the same sigma the same noisy input.
    fpbuffer f = Picture(128, 128, c.sigma);
    const double before = Psnr(f);
    c.run(f);
    const double after = Psnr(f);
    std::printf("%s, sigma %g: PSNR %.2f -> %.2f dB\n", c.name, c.sigma, before, after);
    // Each case must gain more than 1 dB. The printed line records the baseline numbers.
    EXPECT_GT(after, before + 1.0) << c.name << " " << c.sigma;
  }
}
