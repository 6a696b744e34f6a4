// Combine Sharpest Features on its own, and the two tone maps and it as commands through
// the dispatcher of a real image window: menus, F2/F3, Ctrl, recorded steps and cancels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "image/colorspace.h"
#include "image/fpbuffer.h"
#include "ops/stacking/sharpest.h"
#include "ops/stacking/tonemap.h"
#include "params/blocks/layer.h"
#include "params/blocks/tonemap.h"
#include "params/commandids/layer.h"
#include "params/commandids/program.h"
#include "params/commandids/stack.h"
#include "params/pageids/layer.h"
#include "params/pageids/misc.h"
#include "params/pageids/stack.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "platform/progress.h"
#include "support/dialog_scripts.h"
#include "support/outcome.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {
// A 32 x 24 picture whose two flat halves meet at column 16.
constexpr int kW = 32, kH = 24;

// A sharp colour picture: hashed texture over two flat halves.
fpbuffer Picture(CSpaceCode code = cspace::kDefault) {
  return FilledImage(
      kW, kH,
      [](int c, int x, int y) {
        // PixelHash % 60 adds 0 to 59, so the left half spans 60..119 and the right half 170..229.
        return (x < kW / 2 ? 60.0f : 170.0f) + float(PixelHash(c, x, y) % 60u);
      },
      code);
}

// The picture with the columns [x0, x1) of every channel blurred (3 x 3 box, twice).
fpbuffer BlurredColumns(const fpbuffer& sharp, int x0, int x1) {
  // Each pass reads a copy of the plane left by the previous pass, so writes within a pass never
  // feed back into it. Only columns x0 to x1-1 are written, but their neighbours outside that
  // range are still read.
  fpbuffer f = sharp;
  for (int c = 0; c < f.channels; ++c) {
    matrix& p = f.plane[c];
    for (int pass = 0; pass < 2; ++pass) {
      const matrix src(p);
      for (int y = 0; y < kH; ++y) {
        for (int x = x0; x < x1; ++x) {
          double s = 0;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              // Neighbours beyond the image edge are clamped to the border pixel.
              s += src.z[std::clamp(y + dy, 0, kH - 1)][std::clamp(x + dx, 0, kW - 1)];
            }
          }
          p.z[y][x] = float(s / 9);
        }
      }
    }
  }
  return f;
}

// Pools the squared errors of channels 0 to 2 over 3n samples.
double Rmse(const fpbuffer& a, const fpbuffer& b) {
  double s = 0;
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < a.n; ++k) s += std::pow(double(a.plane[c].x[k]) - b.plane[c].x[k], 2);
  }
  return std::sqrt(s / (3.0 * a.n));
}

std::vector<float> Channel(const fpbuffer& f, int c) {
  return std::vector<float>(f.plane[c].x, f.plane[c].x + f.plane[c].n);
}

void ExpectImage(const fpbuffer& got, const fpbuffer& want) {
  ASSERT_EQ(got.channels, want.channels);
  ASSERT_EQ(got.code, want.code);
  for (int c = 0; c < got.channels; ++c) EXPECT_EQ(Channel(got, c), Channel(want, c)) << c;
}

// An HDR version of the picture for the tone maps.
fpbuffer Hdr() {
  // Exponentiates each value over 20: 60 becomes e^3, about 20, and 229 becomes about 9.4e4, a
  // wide range for the tone maps.
  fpbuffer f = Picture();
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < f.n; ++k) f.plane[c].x[k] = std::exp(f.plane[c].x[k] / 20.0f);
  }
  return f;
}

ToneMapParams& Tone() { return LiveBlock<ToneMapParams>(); }
LayerParams& Layer() { return LiveBlock<LayerParams>(); }

struct Command {
  CommandId id;
  PageId page;
  // The first 4*words bytes of the recorded step are compared with block.
  size_t words;  // of the block a recorded step keeps
  const void* block;
  fpbuffer (*input)();
  // Runs the operation directly with the live settings to build the expected image; only Combine
  // uses the other layer.
  void (*driver)(fpbuffer& image, const fpbuffer& other);
  int midPoll;  // a cancel part-way: after the first tick (in Combine's second channel)
};

fpbuffer Sharp() { return Picture(); }

const Command kCommands[] = {
    {cmd::ToneMap1, page::kToneMap1, 14, &LiveBlock<ToneMapParams>(), Hdr,
     [](fpbuffer& f, const fpbuffer&) {
       const ToneMapParams& p = Tone();
       tonemap1(f, p.toneMap1Contrast, p.toneMap1Saturation, p.toneMap1Sharpener,
                p.toneMap1HysteresisIterations, p.toneMap1HysteresisTolerance,
                p.toneMap1HaloIterations, p.toneMap1OutlierRadius);
     },
     5},
    {cmd::ToneMap2, page::kToneMap2, 14, &LiveBlock<ToneMapParams>(), Hdr,
     [](fpbuffer& f, const fpbuffer&) {
       const ToneMapParams& p = Tone();
       tonemap2(f, p.toneMap2Iterations, p.toneMap2Levels, p.toneMap2Saturation,
                p.toneMap2Equalize != 0, p.toneMap2Preset, p.toneMap2PresetC,
                p.toneMap2DiagonalDifferences != 0, p.toneMap2Magnitudes != 0,
                p.toneMap2OutlierRadius);
     },
     5},
    {cmd::CombineSharpestFeatures, page::kBlendedTransfer, 18, &LiveBlock<LayerParams>(), Sharp,
     [](fpbuffer& f, const fpbuffer& other) {
       combinesharpest(f, other, Layer().cloningIterations, Layer().usePyramid != 0,
                       LiveOptions().conditional != 0);
     },
     12},
};

class ToneCommandTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    LiveOptions().autoQuery = 0;
    // Small iteration counts for each command.
    Tone().toneMap1HaloIterations = 6;
    Tone().toneMap2Iterations = 12;
    Layer().cloningIterations = 9;
  }
  // The command's input in the current layer, the blurred-left picture in the other.
  void Load(const Command& c) {
    const fpbuffer image = c.input();
    // Each layer's bitmap is sized and rendered from its layer before the window is painted.
    v.currentLayer() = image;
    v.currentBitmap() = DisplayBitmap(image.width, image.height);
    v.currentLayer().todib(v.currentBitmap().toprow());
    v.otherLayer() = Other();
    v.otherBitmap() = DisplayBitmap(kW, kH);
    v.otherLayer().todib(v.otherBitmap().toprow());
    v.Paint(image.width, image.height);
  }
  static fpbuffer Other() { return BlurredColumns(Picture(), 0, kW / 2); }
  // Runs the driver on a fresh input with the live block, without the dispatcher.
  static fpbuffer Expected(const Command& c) {
    fpbuffer f = c.input();
    c.driver(f, Other());
    return f;
  }

  FakeHost host;
  CImageView v{&host};
};
}  // namespace

TEST_F(ToneCommandTest, EqualLayersComeBackBitIdentical) {
  for (const bool pyramid : {false, true}) {
    fpbuffer f = Picture();
    // Merging a picture with itself must return it bit-identical, with and without the pyramid.
    combinesharpest(f, Picture(), 50, pyramid, false);
    ExpectImage(f, Picture());
  }
}

TEST_F(ToneCommandTest, HalvesBlurredInOppositeLayersComeBackSharp) {
  // Fine waves: a blur lowers every gradient of the texture, so the sharp layer's win.
  fpbuffer truth(kW, kH, cspace::kDefault);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        truth.plane[c].z[y][x] = float(128 + 50 * std::sin(1.3 * x + 0.4 * c) * std::cos(1.1 * y) +
                                       30 * std::sin(0.5 * x + 0.8 * y));
      }
    }
  }
  const fpbuffer left = BlurredColumns(truth, 0, kW / 2);
  const fpbuffer right = BlurredColumns(truth, kW / 2, kW);
  // The merge must at least halve the error of the better of the two half-blurred layers.
  const double better = std::min(Rmse(left, truth), Rmse(right, truth));
  for (const bool pyramid : {false, true}) {
    fpbuffer f = left;
    combinesharpest(f, right, 500, pyramid, false);
    EXPECT_LT(Rmse(f, truth), 0.5 * better) << pyramid << " " << better;
    // Combine must leave the other layer untouched.
    ExpectImage(right, BlurredColumns(truth, kW / 2, kW));  // the other layer is untouched
  }
}

TEST_F(ToneCommandTest, CondMergesTheVisibleChannelsAndCountsTheirTicks) {
  // Channel 0 alone visible; a four-channel space's fourth channel has no plane to merge.
  const fpbuffer right = BlurredColumns(Picture(), kW / 2, kW);
  for (const bool cond : {true, false}) {
    // Channel 0 alone is visible.
    fpbuffer f = BlurredColumns(Picture(cspace::kRGB | 0x1), 0, kW / 2);
    const fpbuffer before = f;
    combinesharpest(f, right, 7, false, cond);
    // Seven iterations tick once each per merged channel: 7 with Cond (one channel), 21 without
    // (three channels).
    EXPECT_EQ(Progress().count, cond ? 7 : 21);
    EXPECT_NE(Channel(f, 0), Channel(before, 0));
    // Channels 1 and 2 stay unchanged exactly when Cond is on.
    for (int c = 1; c < 3; ++c) EXPECT_EQ(Channel(f, c) == Channel(before, c), cond) << c;
  }
}

TEST_F(ToneCommandTest, EachCommandFromItsMenuF2F3AndCtrl) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(int(c.id));
    const fpbuffer want = Expected(c);
    // Guards against a command that leaves the input unchanged, which would make the checks below
    // pass vacuously.
    EXPECT_NE(Channel(want, 0), Channel(c.input(), 0));

    LiveOptions().autoQuery = 1;
    Load(c);
    ui.ExpectProperties(TypeAndOk(c.page));
    v.Dispatch(c.id);
    ui.VerifyAllAnswered();
    ExpectImage(v.currentLayer(), want);

    // With F2 or F3 held, the command runs without its page and gives the same result.
    for (bool* key : {&Flags().F2Active, &Flags().F3Active}) {
      Load(c);
      *key = true;
      v.Dispatch(c.id);  // no page
      ExpectImage(v.currentLayer(), want);
    }

    Load(c);
    // Ctrl opens the page but only selects: the picture keeps its input and the command becomes
    // the F2 operation.
    Flags().CtrlHeld = true;
    ui.ExpectProperties(TypeAndOk(c.page));
    v.Dispatch(c.id);
    ui.VerifyAllAnswered();
    ExpectImage(v.currentLayer(), c.input());
    EXPECT_EQ(v.f2OperationId, int(c.id));
    // Clears every key before the cancel check.
    Flags() = CommandFlags();

    // Cancelling the page leaves the picture unchanged.
    ui.ExpectProperties(CancelOn(c.page));
    v.Dispatch(c.id);
    ui.VerifyAllAnswered();
    ExpectImage(v.currentLayer(), c.input());
    LiveOptions().autoQuery = 0;
  }
}

TEST_F(ToneCommandTest, ARecordedStepKeepsItsBlockAndReplaysIt) {
  // Non-default values, so a replay that fell back to the defaults would give another picture.
  Tone().toneMap1Saturation = 0.8f;
  Tone().toneMap2Equalize = 0;
  Tone().toneMap2Preset = 6;
  Layer().usePyramid = 1;
  for (const Command& c : kCommands) {
    SCOPED_TRACE(int(c.id));
    const ToneMapParams tone = Tone();
    const LayerParams layer = Layer();
    Load(c);
    v.Dispatch(cmd::RecordProgram);
    v.SelectOperation(c.id, false);
    v.Dispatch(cmd::F2ProgrammedOperation);
    ASSERT_EQ(LiveBlock<RecordedProgram>().stepCount, 1);
    // The recorded step must hold the live block's first 4*words bytes as they were at recording.
    EXPECT_EQ(std::memcmp(LiveBlock<RecordedProgram>().steps[0].bytes, c.block, 4 * c.words), 0);
    ui.ExpectProperties(TypeAndOk(page::kSteps1To16));
    v.Dispatch(cmd::RecordProgram);

    // The expected image is built before the blocks are reset, so it uses the recorded settings.
    const fpbuffer want = Expected(c);
    Tone().SetDefaults();
    Layer().SetDefaults();
    Load(c);
    v.Dispatch(cmd::RunProgram);
    // Restores the chosen settings after the replay, so the next command records them again.
    Tone() = tone;
    Layer() = layer;
    ExpectImage(v.currentLayer(), want);
  }
}

TEST_F(ToneCommandTest, ACancelKeepsThePictureBitIdentical) {
  for (const Command& c : kCommands) {
    // Cancels at the first poll and part-way through the run; either way the picture must stay
    // bit-identical and the outcome must be Cancelled.
    for (const int poll : {1, c.midPoll}) {
      SCOPED_TRACE(testing::Message() << int(c.id) << " poll " << poll);
      Load(c);
      Flags().F2Active = true;
      platform.CancelAtPoll(poll);
      const StepOutcome outcome = v.Dispatch(c.id);
      ExpectImage(v.currentLayer(), c.input());
      EXPECT_EQ(outcome, StepOutcome::Cancelled);
      // Resetting the poll to 0 keeps the cancel out of the next case.
      platform.CancelAtPoll(0);
    }
  }
}
