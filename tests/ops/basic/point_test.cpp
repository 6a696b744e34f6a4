#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "basic_fixture.h"
#include "image/colorspace.h"
#include "ops/basic/basic.h"
#include "params/blocks/basic.h"
#include "params/commandids/basic.h"
#include "params/commandids/colorspace.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"
#include "params/commandids/layer.h"
#include "params/commandids/program.h"
#include "params/commandids/queue.h"
#include "params/pageids/basic.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "platform/progress.h"
#include "support/outcome.h"

namespace {
using Id = CommandId;

void ExpectClose(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], 1e-4 * std::max(1.0f, std::fabs(want[i])))
        << what << " [" << i << "]";
  }
}

class PointTest : public BasicTest {
 protected:
  // The three channels of the first pixel.
  std::vector<float> Pixel0() { return {At(0, 0), At(1, 0), At(2, 0)}; }
  void MakePixel(std::vector<float> channels, CSpaceCode code) {
    Make(1, 1, code, [&](int c, int) { return channels[size_t(c)]; });
  }
};
}  // namespace

// The F2/F3 arithmetic of the four parameterised operations, with the unit variants.
TEST_F(PointTest, ForwardAndInverseValues) {
  struct Case {
    const char* name;
    Id op;
    float BasicParams::*param;
    float value;
    Id key;
    CSpaceCode code;
    std::vector<float> in, out;
  };
  const Id F2 = cmd::F2ProgrammedOperation, F3 = cmd::F3ProgrammedOperation;
  const float g = 255.0f / 280.5f;
  const float tiny = 1e-39f;  // its inverse overflows a float
  const Case cases[] = {
      {"add 0.1",
       cmd::AddSubtractConstant,
       &BasicParams::addSubtractConstant,
       0.1f,
       F2,
       0x17,
       {10, 20, 30},
       {35.5f, 45.5f, 55.5f}},
      {"add 0.1 Shift+F2",
       cmd::AddSubtractConstant,
       &BasicParams::addSubtractConstant,
       0.1f,
       cmd::ShiftF2,
       0x17,
       {10, 20, 30},
       {265, 275, 285}},
      {"add 0.1 Ctrl+F2",
       cmd::AddSubtractConstant,
       &BasicParams::addSubtractConstant,
       0.1f,
       cmd::CtrlF2,
       0x17,
       {10, 20, 30},
       {12.55f, 22.55f, 32.55f}},
      {"subtract 0.1",
       cmd::AddSubtractConstant,
       &BasicParams::addSubtractConstant,
       0.1f,
       F3,
       0x17,
       {10, 20, 30},
       {-15.5f, -5.5f, 4.5f}},
      {"add 0.1 in HSV",
       cmd::AddSubtractConstant,
       &BasicParams::addSubtractConstant,
       0.1f,
       F2,
       0x207,
       {100, 0.3f, 50},
       {136, 0.4f, 75.5f}},
      {"multiply 2",
       cmd::MultiplyDivideByConstant,
       &BasicParams::multiplyDivideConstant,
       2,
       F2,
       0x17,
       {10, -20, 30},
       {20, -40, 60}},
      {"divide 2",
       cmd::MultiplyDivideByConstant,
       &BasicParams::multiplyDivideConstant,
       2,
       F3,
       0x17,
       {10, -20, 30},
       {5, -10, 15}},
      {"multiply Ctrl+F2",
       cmd::MultiplyDivideByConstant,
       &BasicParams::multiplyDivideConstant,
       2,
       cmd::CtrlF2,
       0x17,
       {10, 20, 30},
       {float(10 * std::pow(2.0, 0.1)), float(20 * std::pow(2.0, 0.1)),
        float(30 * std::pow(2.0, 0.1))}},
      {"negative constant Ctrl+F2: no real power",
       cmd::MultiplyDivideByConstant,
       &BasicParams::multiplyDivideConstant,
       -2,
       cmd::CtrlF2,
       0x17,
       {10, 20, 30},
       {10, 20, 30}},
      {"divide by 0",
       cmd::MultiplyDivideByConstant,
       &BasicParams::multiplyDivideConstant,
       0,
       F3,
       0x17,
       {10, 20, 30},
       {10, 20, 30}},
      {"inverse overflows",
       cmd::MultiplyDivideByConstant,
       &BasicParams::multiplyDivideConstant,
       tiny,
       F3,
       0x17,
       {10, 20, 30},
       {10, 20, 30}},
      {"gamma 2",
       cmd::GammaAdjustment,
       &BasicParams::gamma,
       2,
       F2,
       0x17,
       {127.5f, -127.5f, 0},
       {63.75f, -63.75f, 0}},
      {"gamma 2 inverse",
       cmd::GammaAdjustment,
       &BasicParams::gamma,
       2,
       F3,
       0x17,
       {63.75f, -63.75f, 255},
       {127.5f, -127.5f, 255}},
      {"change minimum 0.1",
       cmd::ChangeMinimumKeepMaximum,
       &BasicParams::shiftAmount,
       0.1f,
       F2,
       0x17,
       {255, 0, 100},
       {255, 255 - 255 * g, 100 * g + (1 - g) * 255}},
      {"change minimum 0.1 inverse",
       cmd::ChangeMinimumKeepMaximum,
       &BasicParams::shiftAmount,
       0.1f,
       F3,
       0x17,
       {255, 0, 100},
       {255, -25.5f, 84.5f}},
      {"change minimum in CMY",
       cmd::ChangeMinimumKeepMaximum,
       &BasicParams::shiftAmount,
       0.1f,
       F2,
       0x1007,
       {100, 0, 255},
       {110, 0, 280.5f}},
      {"change minimum in CMY inverse",
       cmd::ChangeMinimumKeepMaximum,
       &BasicParams::shiftAmount,
       0.1f,
       F3,
       0x1007,
       {110, 0, 280.5f},
       {100, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLiveDefaults();
    LiveOptions().autoQuery = 0;
    LiveOptions().conditional = 0;
    LiveBlock<BasicParams>().*c.param = c.value;
    MakePixel(c.in, c.code);
    Press(c.op, c.key);
    ExpectClose(Pixel0(), c.out, c.name);
    EXPECT_FALSE(Flags().F2Active || Flags().F3Active || Flags().CtrlVariant);
  }
}

// F2 and then F3 with the same setting give the image back.
TEST_F(PointTest, InverseUndoesForward) {
  struct Case {
    Id op;
    float BasicParams::*param;
    float value;
    CSpaceCode code;
  };
  const Case cases[] = {
      {cmd::AddSubtractConstant, &BasicParams::addSubtractConstant, 0.3f, 0x207},
      {cmd::MultiplyDivideByConstant, &BasicParams::multiplyDivideConstant, 2, 0x17},
      {cmd::GammaAdjustment, &BasicParams::gamma, 2.2f, 0x17},
      {cmd::ChangeMinimumKeepMaximum, &BasicParams::shiftAmount, 0.1f, 0x17},
      {cmd::ChangeMinimumKeepMaximum, &BasicParams::shiftAmount, -0.2f, 0x4007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.op));
    LiveBlock<BasicParams>().*c.param = c.value;
    Make(7, 3, c.code, [](int ch, int k) { return float(3 * k + ch) * 0.4f - 2.0f; });
    const std::vector<float> before = Channel(1);
    Press(c.op, cmd::F2ProgrammedOperation);
    EXPECT_NE(Channel(1), before);
    v.Dispatch(cmd::F3ProgrammedOperation);
    ExpectClose(Channel(1), before, "restored");
  }
}

// From the menu the four open their page, and on OK become the F2/F3 operation without
// running; a gamma not above 0 and an amount of 0 open nothing at all.
TEST_F(PointTest, MenuPathsSelectWithoutRunning) {
  LiveOptions().autoQuery = 1;
  MakeRow({10, 20});
  ui.ExpectProperties(TypeAndOk(page::kAddSubtractConstant, {{1, "0.5"}}));
  v.Dispatch(cmd::AddSubtractConstant);
  EXPECT_EQ(v.f2OperationId, int(cmd::AddSubtractConstant));
  EXPECT_FLOAT_EQ(LiveBlock<BasicParams>().addSubtractConstant, 0.5f);
  ui.ExpectProperties(CancelOn(page::kMultiplyDivideByConstant));
  v.Dispatch(cmd::MultiplyDivideByConstant);
  EXPECT_EQ(v.f2OperationId, int(cmd::AddSubtractConstant));
  EXPECT_EQ(Channel(0), (std::vector<float>{10, 20}));

  LiveBlock<BasicParams>().gamma = 0;
  v.Dispatch(cmd::GammaAdjustment);
  LiveBlock<BasicParams>().gamma = std::nanf("");
  v.Dispatch(cmd::GammaAdjustment);
  LiveBlock<BasicParams>().shiftAmount = 0;
  v.Dispatch(cmd::ChangeMinimumKeepMaximum);
  Press(cmd::GammaAdjustment, cmd::F2ProgrammedOperation);
  EXPECT_EQ(Channel(0), (std::vector<float>{10, 20}));
}

// Cond on with channel 1 hidden and an image mask: Clear and Negative touch channels 0 and
// 2 under the mask; Clip Negative takes the channel rule alone (every pixel), as does
// equalisation.
TEST_F(PointTest, ScopeOfTheCommands) {
  LiveOptions().conditional = 1;
  auto setup = [&] {
    Make(2, 1, 0x15, [](int c, int k) { return k == 0 ? -10.0f - c : 100.0f + c; });
    v.currentLayer().mask.dim(2, 1);
    v.currentLayer().mask.setbit(1, true);
  };
  setup();
  v.Dispatch(cmd::Clear);
  EXPECT_EQ(Channel(0), (std::vector<float>{-10, 0}));
  EXPECT_EQ(Channel(1), (std::vector<float>{-11, 101}));
  EXPECT_EQ(Channel(2), (std::vector<float>{-12, 0}));
  setup();
  v.Dispatch(cmd::Negative);
  EXPECT_EQ(Channel(0), (std::vector<float>{-10, 155}));
  EXPECT_EQ(Channel(1), (std::vector<float>{-11, 101}));
  setup();
  v.Dispatch(cmd::ClipNegativeValuesToZero);
  EXPECT_EQ(Channel(0), (std::vector<float>{0, 100}));
  EXPECT_EQ(Channel(1), (std::vector<float>{-11, 101}));
  EXPECT_EQ(Channel(2), (std::vector<float>{0, 102}));
  setup();
  v.Dispatch(cmd::HistogramEqualization);
  EXPECT_EQ(Channel(0), (std::vector<float>{63.75f, 191.25f}));
  EXPECT_EQ(Channel(1), (std::vector<float>{-11, 101}));
}

TEST_F(PointTest, NegativeReflectsAtTheUpperBound) {
  MakePixel({100, 0.25f, 55}, 0x207);
  v.Dispatch(cmd::Negative);
  ExpectClose(Pixel0(), {260, 0.75f, 200}, "HSV");
}

TEST_F(PointTest, Equalization) {
  Make(2, 2, 0x17, [](int c, int k) {
    return c == 1 ? 7.0f : std::vector<float>{10, 20, 20, 30}[size_t(k)];
  });
  v.Dispatch(cmd::HistogramEqualization);
  EXPECT_EQ(Channel(0), (std::vector<float>{31.875f, 127.5f, 127.5f, 223.125f}));
  EXPECT_EQ(Channel(1), (std::vector<float>{127.5f, 127.5f, 127.5f, 127.5f}));
}

// A cancel at the first progress tick leaves the image as it was.
TEST_F(PointTest, CancelAtTheFirstTickKeepsTheImage) {
  for (const Id op : {cmd::HistogramEqualization, cmd::GammaAdjustment}) {
    MakeRow({1, 2, 3});
    LiveBlock<BasicParams>().gamma = 2;
    platform.CancelAtPoll(1);
    const StepOutcome outcome = Press(op, cmd::F2ProgrammedOperation);
    EXPECT_EQ(Channel(0), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(Channel(2), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(outcome, StepOutcome::Cancelled);
    platform.CancelAtPoll(0);
  }
}

// Gamma keeps copies of the channels it changes rather than the window a copy of the
// layer: a cancel at any channel's tick restores every channel already changed, with the
// memory for the copies and without it (the window's copy then serves); a run that
// completes gives the bytes of the plain in-place power.
TEST_F(PointTest, GammaCancelledAtAnyTickKeepsTheImage) {
  const int w = 300, h = 150;  // a layer of more than the 1 MB every memory check allows
  auto value = [](int c, int k) { return float((k * 37 + c * 101) % 256); };
  fpbuffer expected(w, h, 0x17);
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < w * h; ++k) expected.plane[c].x[k] = value(c, k);
  }
  gamma(expected, 2, nullptr, false);
  for (const uint64_t memory : {uint64_t(1) << 40, uint64_t(0)}) {
    platform.memory.availPhys = memory;
    // The polls of a whole run: its channels' ticks and the work its copies report.
    Make(w, h, 0x17, value);
    LiveBlock<BasicParams>().gamma = 2;
    platform.CancelAtPoll(0);
    ASSERT_EQ(Press(cmd::GammaAdjustment, cmd::F2ProgrammedOperation), StepOutcome::Done);
    const int polls = platform.polls;
    ASSERT_GE(polls, 3);
    bool done = false;
    for (int poll = 1; poll <= polls + 1; ++poll) {
      SCOPED_TRACE(testing::Message() << "memory " << memory << ", cancel at poll " << poll);
      Make(w, h, 0x17, value);
      LiveBlock<BasicParams>().gamma = 2;
      platform.CancelAtPoll(poll);
      const StepOutcome outcome = Press(cmd::GammaAdjustment, cmd::F2ProgrammedOperation);
      platform.CancelAtPoll(0);
      // The first polls (each channel's tick comes among them) cancel; a poll after the
      // last write may find the work done. Either way the window holds one whole image.
      const bool cancelled = outcome == StepOutcome::Cancelled;
      if (poll <= 3) EXPECT_TRUE(cancelled);
      if (poll > polls) EXPECT_EQ(outcome, StepOutcome::Done);
      if (!cancelled) EXPECT_EQ(outcome, StepOutcome::Done);
      EXPECT_TRUE(!cancelled || !done) << "a later poll cancelled what an earlier one left done";
      done = done || !cancelled;
      int differ = 0;
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < w * h; ++k) {
          const float want = cancelled ? value(c, k) : expected.plane[c].x[k];
          const float got = At(c, k);
          if (std::memcmp(&got, &want, 4) != 0) ++differ;
        }
      }
      EXPECT_EQ(differ, 0);
    }
  }
}

// A result that is not all numbers, from an image that was, leaves the window the image it
// had, with the copy in memory or in a scratch file, and the message names the command F2
// sent. Gamma keeps no copy of the window's: its samples are made finite instead. (An image
// that held such samples before is left to the command: the test below.)
TEST_F(PointTest, ResultsThatAreNotNumbersAreUndoneOrMadeFinite) {
  LiveBlock<BasicParams>().multiplyDivideConstant = 2;
  for (const uint64_t memory : {uint64_t(1) << 40, uint64_t(0)}) {
    SCOPED_TRACE(memory);
    platform.memory.availPhys = memory;
    // Doubling the largest floats overflows; a layer of more than the 1 MB every memory check
    // allows, so that without memory the copy goes to a file.
    Make(300, 150, 0x17, [](int c, int k) { return k == 7 ? 3e38f : float(c + k % 200); });
    const std::vector<float> before = Channel(1);
    ui.ExpectMessage(
        "The command \"Set F2/F3 to Multiply/Divide by Constant\" gave samples that "
        "are not finite numbers (NaN or infinity): the image is left as it was.");
    const StepOutcome doubled = Press(cmd::MultiplyDivideByConstant, cmd::F2ProgrammedOperation);
    EXPECT_EQ(Channel(1), before);
    EXPECT_EQ(doubled, StepOutcome::Failed);
    const StepOutcome halved =
        Press(cmd::MultiplyDivideByConstant, cmd::F3ProgrammedOperation);  // halving is fine
    EXPECT_EQ(At(1, 7), 1.5e38f);
    EXPECT_EQ(At(1, 8), 4.5f);
    EXPECT_EQ(halved, StepOutcome::Done);
  }
  platform.memory.availPhys = uint64_t(1) << 40;

  // Far above the channel's range a power of 50 overflows; the largest finite sample of each
  // plane is then the power of 250.
  MakeRow({1e5f, 200, 250});
  LiveBlock<BasicParams>().gamma = 50;
  ui.ExpectMessage(
      "The command \"Set F2/F3 for Gamma Adjustment\" gave 3 samples that are not "
      "finite numbers (NaN or infinity): they have been replaced by 0 or by the "
      "largest or smallest finite sample of their plane.");
  Press(cmd::GammaAdjustment, cmd::F2ProgrammedOperation);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(At(c, 2), At(c, 1));
    EXPECT_EQ(At(c, 0), At(c, 2));
  }
}

TEST_F(PointTest, GradientBetweenTheTwoNewestQueueEntries) {
  Make(21, 2, 0x17, [](int, int) { return -1.0f; });
  v.PushColorQueue(10, 0, 255, 255, 255, 0);
  v.PushColorQueue(0, 0, 0, 0, 0, 0);
  v.Dispatch(cmd::Gradient);
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(At(c, 5), 127.5f);
    EXPECT_FLOAT_EQ(At(c, 21 + 5), 127.5f);
    EXPECT_FLOAT_EQ(At(c, 20), 510.0f);
  }
  // Two equal points change nothing.
  Make(3, 1, 0x17, [](int, int k) { return float(k); });
  v.PushColorQueue(0, 0, 9, 9, 9, 0);
  v.Dispatch(cmd::Gradient);
  EXPECT_EQ(Channel(0), (std::vector<float>{0, 1, 2}));
}

TEST_F(PointTest, DifferenceStatisticsText) {
  MakeRow({1, 2, 3});
  v.otherLayer().copy(v.currentLayer());
  v.otherBitmap() = DisplayBitmap(3, 1);
  const std::string same = "PSNR = inf,  RMSE = 0.000000,  AAE = 0.000000,  MAE = 0.000000";
  ui.ExpectMessage("X Channel:\n\n" + same + "\n\n\nY Channel:\n\n" + same +
                   "\n\n\nZ Channel:\n\n" + same +
                   "\n\n\nLegend:\n\t\tPSNR - Peak Signal to Noise Ratio\n\t\tRMSE - Root Mean "
                   "Squared Error\n\t\tAAE - Average Absolute Error\n\t\tMAE - Maximum Absolute "
                   "Error");
  v.Dispatch(cmd::DifferenceStatistics);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Statistics");

  // One difference of 2 in channel 0 over 3 pixels: RMSE sqrt(4/3).
  v.otherLayer().plane[0].x[1] = 4;
  ui.ExpectMessageStartingWith(
      "X Channel:\n\nPSNR = 46.881416,  RMSE = 1.154701,  AAE = 0.666667,  MAE = 2.000000\n\n\n");
  v.Dispatch(cmd::DifferenceStatistics);

  // Another size: nothing, also as a program step.
  v.otherLayer().dim(2, 1, 0x17);
  v.Dispatch(cmd::DifferenceStatistics);
  Press(cmd::DifferenceStatistics, cmd::F2ProgrammedOperation);
  EXPECT_EQ(ui.messages.size(), 2u);
}

TEST_F(PointTest, ScaleAndShift) {
  const float inf = std::numeric_limits<float>::infinity();
  // 10..110 becomes 0..255; infinities and NaN do not count and stay.
  Make(3, 2, 0x17, [&](int c, int k) {
    const float values[] = {10, 60, 110, 35, inf, std::nanf("")};
    return c == 1 ? 50.0f : values[k];
  });
  v.Dispatch(cmd::ScaleAndShiftTo0255);
  EXPECT_FLOAT_EQ(At(0, 0), 0);
  EXPECT_FLOAT_EQ(At(0, 1), 127.5f);
  EXPECT_FLOAT_EQ(At(0, 2), 255);
  EXPECT_FLOAT_EQ(At(1, 0), 102);
  EXPECT_EQ(At(0, 4), inf);
  EXPECT_TRUE(std::isnan(At(0, 5)));

  // A constant image, and one without a finite value, stay as they are.
  for (const float value : {7.0f, inf}) {
    Make(2, 2, 0x17, [&](int, int) { return value; });
    v.Dispatch(cmd::ScaleAndShiftTo0255);
    EXPECT_EQ(Channel(2), std::vector<float>(4, value));
  }

  // With an image mask the extremes and the change are the mask's pixels'; the space
  // comes back, visible bits included.
  Make(3, 1, 0x15, [](int, int k) { return float(20 * k + 20); });
  v.currentLayer().mask.dim(3, 1);
  v.currentLayer().mask.setbit(0, true);
  v.currentLayer().mask.setbit(1, true);
  v.Dispatch(cmd::ScaleAndShiftTo0255);
  EXPECT_EQ(Channel(0), (std::vector<float>{0, 255, 60}));
  EXPECT_EQ(v.currentLayer().code, 0x15u);
  v.currentLayer().mask.free();

  // With a radius the extremes come from a median-smoothed copy: a lone spike does not
  // set them, and the image itself is not smoothed.
  LiveBlock<BasicParams>().outlierSmoothingRadius = 1;
  Make(5, 5, 0x17, [](int, int k) { return k == 12 ? 1000.0f : float(k % 5) * 10 + 10; });
  Press(cmd::ScaleAndShiftTo0255, cmd::F2ProgrammedOperation);
  EXPECT_FLOAT_EQ(At(0, 0), 0);
  EXPECT_FLOAT_EQ(At(0, 4), 255);
  EXPECT_FLOAT_EQ(At(0, 12), (1000.0f - 10) * 255 / 40);
}

// A recorded program replays the steps with the values they were recorded with.
TEST_F(PointTest, RecordedProgramReplays) {
  auto draw = [&] { Make(4, 2, 0x17, [](int c, int k) { return 20.0f * float(k) + float(c); }); };
  draw();
  BasicParams& p = LiveBlock<BasicParams>();
  p.addSubtractConstant = 0.1f;
  p.gamma = 2;
  p.multiplyDivideConstant = 3;
  Flags().Recording = true;
  LiveBlock<RecordedProgram>().stepCount = 0;
  Press(cmd::AddSubtractConstant, cmd::F2ProgrammedOperation);
  Press(cmd::GammaAdjustment, cmd::ShiftF3);
  Press(cmd::MultiplyDivideByConstant, cmd::CtrlF2);
  Press(cmd::Negative, cmd::F2ProgrammedOperation);
  Flags().Recording = false;
  const std::vector<float> recorded = Channel(2);
  EXPECT_EQ(LiveBlock<RecordedProgram>().stepCount, 4);

  p.addSubtractConstant = 0.7f;
  p.gamma = 0.5f;
  p.multiplyDivideConstant = 9;
  draw();
  v.Dispatch(cmd::RunProgram);
  EXPECT_EQ(Channel(2), recorded);
  EXPECT_FLOAT_EQ(p.gamma, 0.5f) << "the settings come back after the run";
}

// NaN, infinities and the smallest shapes through every command of the family: nothing
// reads outside an image and every image keeps its size.
TEST_F(PointTest, NonFiniteValuesAndTinyImagesThroughEveryCommand) {
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {std::nanf(""), inf, -inf, 0.0f, -5.0f, 300.0f};
  const Id commands[] = {cmd::Rgb,
                         cmd::Hsv,
                         cmd::YCbCr,
                         cmd::Cmy,
                         cmd::LogRgb,
                         cmd::LogCmy,
                         cmd::Hsi,
                         cmd::YCbCr2,
                         cmd::Yuv,
                         cmd::Lab,
                         cmd::RgbGammaX,
                         cmd::YCbCrGammaX,
                         cmd::XChannel,
                         cmd::RotateXyz,
                         cmd::EnterAverageColor,
                         cmd::SetImageToColor,
                         cmd::AddSubtractColor,
                         cmd::InterpolateExtrapolateColor,
                         cmd::AddSubtractConstant,
                         cmd::MultiplyDivideByConstant,
                         cmd::GammaAdjustment,
                         cmd::ChangeMinimumKeepMaximum,
                         cmd::Clear,
                         cmd::Negative,
                         cmd::Gradient,
                         cmd::ClipNegativeValuesToZero,
                         cmd::HistogramEqualization};
  const int shapes[][2] = {{1, 1}, {1, 6}, {6, 1}, {2, 3}};
  for (const auto& shape : shapes) {
    for (const Id id : commands) {
      for (const Id key : {cmd::F2ProgrammedOperation, cmd::F3ProgrammedOperation}) {
        SCOPED_TRACE(std::to_string(int(id)) + " on " + std::to_string(shape[0]) + "x" +
                     std::to_string(shape[1]));
        Make(shape[0], shape[1], 0x17,
             [&](int c, int k) { return special[size_t(k + 2 * c) % std::size(special)]; });
        v.PushColorQueue(0, 0, std::nanf(""), inf, 1, 0);
        v.selection.dim(shape[0], shape[1]);
        v.selection.setbit(0, true);
        Press(id, key);
        EXPECT_EQ(v.currentLayer().width, shape[0]);
        EXPECT_EQ(v.currentLayer().height, shape[1]);
        v.selection.free();
      }
    }
  }
}
