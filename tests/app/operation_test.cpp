#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "app/imageview.h"
#include "fake_host.h"
#include "fileio/tiff.h"
#include "params/blocks/basic.h"
#include "params/commandids/basic.h"
#include "params/commandids/blur.h"
#include "params/commandids/file.h"
#include "params/commandids/program.h"
#include "params/pageids/basic.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "platform/errors.h"
#include "platform/progress.h"
#include "support/dialog_scripts.h"
#include "support/outcome.h"
#include "support/zep_test.h"

namespace {
class OperationTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    v.currentLayer().dim(4, 3, 0x17);
    for (int c = 0; c < 3; ++c) v.currentLayer().plane[c].ramp(1.0f, 1.0f);
    v.currentBitmap() = DisplayBitmap(4, 3);
  }
  // An operation that keeps the basic block and shows page 12, whose parameter is the
  // block's first float.
  bool Brighten(std::function<void(fpbuffer&)> extra = nullptr) {
    BasicParams& block = LiveBlock<BasicParams>();
    return v.RunFloatOperation(int(cmd::MultiplyDivideByConstant), [&](fpbuffer& f) {
      float amount;
      std::memcpy(&amount, &block, sizeof amount);
      for (int c = 0; c < 3; ++c) f.plane[c].addscalar(amount);
      if (extra) extra(f);
    });
  }
  void SetAmount(float a) { std::memcpy(&LiveBlock<BasicParams>(), &a, sizeof a); }
  float Pixel() { return v.currentLayer().plane[0].x[0]; }

  FakeHost host;
  CImageView v{&host};
};
}  // namespace

TEST_F(OperationTest, AutoQueryOffRunsAtOnceAndCtrlOnlySelects) {
  LiveOptions().autoQuery = 0;
  SetAmount(10.0f);
  EXPECT_TRUE(Brighten());
  EXPECT_EQ(Pixel(), 11.0f);
  Flags().CtrlHeld = true;
  EXPECT_FALSE(Brighten());
  EXPECT_EQ(Pixel(), 11.0f);  // unchanged: the command only became the F2/F3 operation
  EXPECT_EQ(v.f2OperationId, cmd::MultiplyDivideByConstant);
  EXPECT_FALSE(Flags().CtrlHeld);
}

TEST_F(OperationTest, PageShownWithAutoQueryAndCancelStops) {
  SetAmount(5.0f);
  ui.ExpectProperties(CancelOn(page::kMultiplyDivideByConstant));
  EXPECT_FALSE(Brighten());
  EXPECT_EQ(Pixel(), 1.0f);
  ui.ExpectProperties([](Dialog2&) { return DialogResult::Ok; });
  EXPECT_TRUE(Brighten());
  EXPECT_EQ(Pixel(), 6.0f);
  EXPECT_FALSE(Flags().F2Active || Flags().F3Active || Flags().CtrlHeld);
}

TEST_F(OperationTest, RecordingAndPlayingCopyTheBlock) {
  // The parameter is the add/subtract constant, accepted in (0, 1].
  SetAmount(0.25f);
  Flags().F2Active = true;
  Flags().Recording = true;
  LiveBlock<RecordedProgram>().stepCount = 2;
  EXPECT_TRUE(Brighten());
  float stored;
  std::memcpy(&stored, LiveBlock<RecordedProgram>().steps[2].bytes, sizeof stored);
  EXPECT_EQ(stored, 0.25f);
  Flags().Recording = false;

  SetAmount(1.0f);
  Flags().F3Active = true;
  Flags().Playing = true;
  Flags().PlayStep = 2;
  EXPECT_TRUE(Brighten());
  EXPECT_EQ(Pixel(), 1.5f);  // 1 + 0.25 (recorded) + 0.25 (played back)

  // A snapshot from a program file holding a value the page would refuse is played with
  // the default instead.
  const float bad = 3.0f;
  std::memcpy(LiveBlock<RecordedProgram>().steps[2].bytes, &bad, sizeof bad);
  Flags().F2Active = true;
  EXPECT_TRUE(Brighten());
  float now;
  std::memcpy(&now, &LiveBlock<BasicParams>(), sizeof now);
  EXPECT_EQ(now, DefaultBlock<BasicParams>().addSubtractConstant);
}

TEST_F(OperationTest, OnlyAFinishedOperationReportsItsTimeAndSound) {
  // Hears the completion sound.
  class SoundUi : public ScriptedUi {
   public:
    void PlaySoundFile(const std::string& path) override { sounds.push_back(path); }
    std::vector<std::string> sounds;
  } screen;
  LiveOptions().autoQuery = 0;
  LiveOptions().soundOnCompletion = 1;
  SetAmount(1.0f);
  struct Case {
    const char* how;
    std::function<void()> end;
    const char* elapsed;
  } cases[] = {
      {"cancelled", [] { throw Cancelled{}; }, ""},
      {"failed", [] { throw TextException("Singular Matrix"); }, ""},
      {"finished", [] {}, "2.00 secs, 0.03 mins., 0.00 hrs., 0.00 days"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    v.elapsedText.clear();
    screen.sounds.clear();
    if (std::string(c.how) == "failed") screen.ExpectMessage("Singular Matrix");
    Brighten([&](fpbuffer&) {
      platform.clock += 2000;
      c.end();
    });
    EXPECT_EQ(v.elapsedText, c.elapsed);
    EXPECT_EQ(screen.paneText[5], c.elapsed);
    EXPECT_EQ(screen.sounds.size(), *c.elapsed ? 1u : 0u);
    EXPECT_FALSE(v.currentBitmap().empty());  // shown again either way
  }
}

TEST_F(OperationTest, CancelAndFailureKeepTheImageBefore) {
  LiveOptions().autoQuery = 0;
  SetAmount(50.0f);
  EXPECT_FALSE(Brighten([](fpbuffer&) { throw Cancelled{}; }));
  EXPECT_EQ(Pixel(), 1.0f);
  EXPECT_FALSE(Flags().CtrlHeld);
  ui.ExpectMessage("Singular Matrix");
  EXPECT_FALSE(Brighten([](fpbuffer&) { throw TextException("Singular Matrix"); }));
  EXPECT_EQ(Pixel(), 1.0f);
  ui.ExpectMessage("Try using \"Destroy Floating Point Buffer\" option!");
  EXPECT_FALSE(Brighten([](fpbuffer& f) {
    f.dim(9, 9, 0x17);  // a half-finished change of size
    throw OutOfMemory();
  }));
  EXPECT_EQ(v.currentLayer().width, 4);
  EXPECT_EQ(Pixel(), 1.0f);
  EXPECT_FALSE(v.currentBitmap().empty());

  // With no room for a copy in memory the image is parked in a scratch file.
  platform.memory.availPhys = 10;
  EXPECT_FALSE(Brighten([](fpbuffer&) { throw Cancelled{}; }));
  EXPECT_EQ(Pixel(), 1.0f);
}

// A picture of whole bytes is kept as bytes; any other sample (a fraction, -0, 256, a
// number below 0, a huge or tiny one, an infinity, NaN) keeps the whole copy. Either way a
// cancel puts back every sample's bits, the mask (or its absence) and the colour space:
// after a change of the samples alone (the bytes go back into the layer's own planes), of
// the size or of the mask.
TEST_F(OperationTest, CancelPutsBackEverySampleBitForBit) {
  LiveOptions().autoQuery = 0;
  SetAmount(50.0f);
  const float odd[] = {0.0f,      255.0f,     0.5f,          -0.0f,      256.0f,
                       -1.0f,     255.5f,     511.0f,        8388609.0f, -255.0f,
                       1e30f,     -1e30f,     1e-45f,        -0.5f,      std::nanf(""),
                       HUGE_VALF, -HUGE_VALF, 4294967296.0f, 16777472.0f};
  enum class Change { Samples, Size, Mask };
  for (const float sample : odd) {
    for (const bool masked : {true, false}) {
      SCOPED_TRACE(::testing::Message() << sample << (masked ? " masked" : " unmasked"));
      fpbuffer& layer = v.currentLayer();
      for (int c = 0; c < 3; ++c) layer.plane[c].ramp(float(c), 7.0f);
      layer.plane[1].x[5] = sample;
      layer.mask = bitmask();
      if (masked) {
        layer.mask = bitmask(4, 3);
        layer.mask.setbit(6, true);
      }
      const fpbuffer before(layer);
      for (const Change change : {Change::Samples, Change::Size, Change::Mask}) {
        SCOPED_TRACE(int(change));
        EXPECT_FALSE(Brighten([change](fpbuffer& f) {
          if (change == Change::Size) f.dim(9, 9, 0x17);
          if (change == Change::Mask) {
            f.mask = bitmask(4, 3);
            f.mask.setbit(1, true);
          }
          throw Cancelled{};
        }));
        const fpbuffer& after = v.currentLayer();
        ASSERT_EQ(after.width, 4);
        ASSERT_EQ(after.code, before.code);
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(std::memcmp(after.plane[c].x, before.plane[c].x, sizeof(float) * 12), 0);
          EXPECT_EQ(after.view[c].x, after.plane[c].x);
        }
        ASSERT_EQ(after.mask.present(), masked);
        if (masked) {
          EXPECT_TRUE(after.mask.get(2, 1));
          EXPECT_FALSE(after.mask.get(1, 0));
          EXPECT_FALSE(after.mask.get(1, 1));
        }
      }
    }
  }
}

TEST_F(OperationTest, WhatAnAlgorithmThrowsEndsItWithOneMessageAndTheImageBefore) {
  LiveOptions().autoQuery = 0;
  SetAmount(50.0f);
  // Run outside the dispatcher, the operation has no name to give.
  ui.ExpectMessage("The command stopped: Resource temporarily unavailable.");
  EXPECT_FALSE(Brighten([](fpbuffer& f) {
    f.dim(9, 9, 0x17);
    throw std::system_error(EAGAIN, std::generic_category());
  }));
  EXPECT_EQ(v.currentLayer().width, 4);
  EXPECT_EQ(Pixel(), 1.0f);
  EXPECT_FALSE(v.currentBitmap().empty());
  // Sent as a command, the same names it and fails its step.
  const CommandEntry row{
      cmd::Fast3x3Average,
      [this](CImageView&, int) {
        Brighten([](fpbuffer&) { throw std::system_error(EAGAIN, std::generic_category()); });
      },
      nullptr};
  CImageView::RegisterCommands({&row, 1});
  ui.ExpectMessage("The command \"Fast 3x3 Average\" stopped: Resource temporarily unavailable.");
  EXPECT_EQ(v.Dispatch(cmd::Fast3x3Average), StepOutcome::Failed);
  ui.VerifyAllAnswered();
  EXPECT_EQ(Pixel(), 1.0f);
}

// Nothing a handler throws leaves the command road: one message at most, the flags of the
// command reset, and the program goes on.
TEST_F(OperationTest, NoExceptionLeavesTheCommandRoad) {
  struct Case {
    const char* how;
    std::function<void()> raise;
    const char* message;  // null: none (a cancel, or memory that has said so)
    StepOutcome outcome;
  } cases[] = {
      {"system error", [] { throw std::system_error(EAGAIN, std::generic_category()); },
       "The command \"Fast 3x3 Average\" stopped: Resource temporarily unavailable.",
       StepOutcome::Failed},
      {"library error", [] { throw std::length_error("vector::reserve"); },
       "The command \"Fast 3x3 Average\" stopped: vector::reserve.", StepOutcome::Failed},
      {"memory", [] { throw std::bad_alloc(); }, "Out of Memory", StepOutcome::Failed},
      {"memory said", [] { throw OutOfMemory(); }, nullptr, StepOutcome::Failed},
      {"refusal", [] { throw TextException("Singular Matrix"); }, "Singular Matrix",
       StepOutcome::Refused},
      {"cancel", [] { throw Cancelled{}; }, nullptr, StepOutcome::Cancelled},
      {"anything", [] { throw 7; }, "The command \"Fast 3x3 Average\" stopped on an unknown error.",
       StepOutcome::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    static std::function<void()> raise;
    raise = c.raise;
    const CommandEntry row{cmd::Fast3x3Average, [](CImageView&, int) { raise(); }, nullptr};
    CImageView::RegisterCommands({&row, 1});
    if (c.message) ui.ExpectMessage(c.message);
    Flags().F2Active = true;
    EXPECT_EQ(v.Dispatch(cmd::Fast3x3Average), c.outcome);
    ui.VerifyAllAnswered();
    EXPECT_FALSE(Flags().F2Active);
    EXPECT_EQ(v.dispatching, 0);
    EXPECT_EQ(Pixel(), 1.0f);
  }
  // A program step that throws ends the whole run there, with the same one message.
  static int calls = 0;
  const CommandEntry row{cmd::Fast3x3Average,
                         [](CImageView&, int) {
                           ++calls;
                           throw std::system_error(EAGAIN, std::generic_category());
                         },
                         nullptr};
  CImageView::RegisterCommands({&row, 1});
  RecordedProgram& program = LiveBlock<RecordedProgram>();
  program.stepCount = 2;
  program.stepIds[0] = program.stepIds[1] = int(cmd::Fast3x3Average);
  ui.ExpectMessage("The command \"Fast 3x3 Average\" stopped: Resource temporarily unavailable.");
  EXPECT_EQ(v.Dispatch(cmd::RunProgram), StepOutcome::Failed);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(Flags().Playing || Flags().F2Active || Flags().F3Active);
}

// The memory left after an enlargement may refuse the bitmap of the result: the window keeps
// the result, says its size and can save it.
TEST_F(OperationTest, AResultWhoseBitmapCannotBeMadeIsKeptAndCanBeSaved) {
  LiveOptions().autoQuery = 0;
  SetAmount(1.0f);
  ui.ExpectMessage(
      "Failed to create bitmap!\n\nPossible cause is fragmented memory.\n\nPlease, read manual.");
  EXPECT_TRUE(Brighten([&](fpbuffer& f) {
    f.dim(1000, 500, 0x17);
    for (int c = 0; c < 3; ++c) f.plane[c].fill(float(10 * c + 5));
    // The planes were granted; the 1.5 MB bitmap of their size will not be.
    platform.memory.availPhys = 1'000'000;
  }));
  EXPECT_FALSE(v.HasBitmap());
  EXPECT_EQ(v.currentLayer().width, 1000);
  EXPECT_EQ(ui.paneText[0], "  1000 X 500");
  ASSERT_TRUE(v.QueryCommand(cmd::SaveImageAs).enabled);

  const std::string path = (home / "big.fdib").string();
  ui.ExpectSaveDialog({true, path, 7, true});
  EXPECT_EQ(v.Dispatch(cmd::SaveImageAs), StepOutcome::Done);
  platform.memory.availPhys = 6'000'000'000;
  fpbuffer back;
  ASSERT_FALSE(back.read(path, false));
  EXPECT_EQ(back.width, 1000);
  EXPECT_EQ(back.height, 500);
  EXPECT_EQ(back.plane[2].x[back.n - 1], 25.0f);

  // The 8-bit TIFF is drawn from the float image as the bitmap would show it.
  const std::string tiff = (home / "big.tif").string();
  ui.ExpectSaveDialog({true, tiff, 3, true});
  EXPECT_EQ(v.Dispatch(cmd::SaveImageAs), StepOutcome::Done);
  fpbuffer bytes(1, 1, 0x17);
  bool eightBit = false;
  ASSERT_EQ(ReadTiffFloat(bytes, OpenedFile(tiff), nullptr, &eightBit), kTiffRead);
  EXPECT_TRUE(eightBit);
  EXPECT_EQ(bytes.width, 1000);
  EXPECT_EQ(bytes.plane[2].x[bytes.n - 1], 25.0f);
}
