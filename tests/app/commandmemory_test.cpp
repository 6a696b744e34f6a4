// The freed planes a command's loops keep for reuse are given back when the command ends,
// by whatever road it ends, once the process holds more than its pictures need and a small
// allowance; inside a program run they wait for the next step.
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/imageview.h"
#include "fake_host.h"
#include "numeric/core/plane.h"
#include "params/commandids/basic.h"
#include "params/commandids/blur.h"
#include "params/commandids/program.h"
#include "params/commands.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "platform/errors.h"
#include "support/zep_test.h"

namespace {
// Planes of 1024 x 768 (3 MB) are above the size the freed-plane list keeps.
constexpr int kW = 1024, kH = 768;

class CommandMemoryTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    LiveOptions().autoQuery = 0;
    v.currentLayer().dim(kW, kH, 0x17);
    for (int c = 0; c < 3; ++c) v.currentLayer().plane[c].ramp(float(c), 0.001f);
    v.currentBitmap() = DisplayBitmap(kW, kH);
    ReleaseFreedPlaneBlocks();
    // The process holds far more than its pictures: what a command frees is given back.
    platform.memory.processAnonymous = uint64_t{1} << 30;
  }
  FakeHost host;
  CImageView v{&host};
};

// A loop's temporary plane, freed: kept for the next plane of the command.
void FreeATemporary(std::vector<uint64_t>& kept) {
  matrix temporary(kW, kH);
  temporary.fill(1.0f);
  temporary.free();
  kept.push_back(KeptPlaneBytes());
}
}  // namespace

// The restore copy of Scale and Shift, freed when the command finished, stayed kept until a
// command of the same size took it: a second picture's worth of memory that nothing used.
// Each road that ends a command gives the blocks back: a command that finishes, one that
// refuses in its algorithm, a handler that throws past the road, and a crop by the mouse,
// which runs outside any command.
TEST_F(CommandMemoryTest, ACommandKeepsNoFreedPlaneAfterItEnds) {
  static std::vector<uint64_t> kept;
  static CImageView* view;
  view = &v;
  struct Case {
    const char* road;
    std::function<void()> run;
    const char* message;
  } cases[] = {
      {"finished, with a restore copy", [] { view->Dispatch(cmd::ScaleAndShiftTo0255); }, nullptr},
      {"refused in its algorithm",
       [] {
         const CommandEntry row{cmd::Fast3x3Average,
                                [](CImageView& w, int id) {
                                  w.RunFloatOperation(id, [](fpbuffer&) {
                                    FreeATemporary(kept);
                                    throw TextException("Singular Matrix");
                                  });
                                },
                                nullptr};
         CImageView::RegisterCommands({&row, 1});
         view->Dispatch(cmd::Fast3x3Average);
       },
       "Singular Matrix"},
      {"thrown past the road",
       [] {
         const CommandEntry row{cmd::Fast3x3Average,
                                [](CImageView&, int) {
                                  FreeATemporary(kept);
                                  throw std::runtime_error("no thread");
                                },
                                nullptr};
         CImageView::RegisterCommands({&row, 1});
         view->Dispatch(cmd::Fast3x3Average);
       },
       "The command \"Fast 3x3 Average\" stopped: no thread."},
      {"a mouse crop, outside any command",
       [] {
         view->RunOnFloat(
             [](fpbuffer& layer) {
               layer.crop(0, 0, kW / 2, kH);
               kept.push_back(KeptPlaneBytes());
             },
             false);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    kept.clear();
    if (c.message) ui.ExpectMessage(c.message);
    c.run();
    ui.VerifyAllAnswered();
    // Where the case could look, the command did keep a block while it ran.
    for (uint64_t k : kept) EXPECT_GT(k, 0u);
    EXPECT_EQ(KeptPlaneBytes(), 0u);
  }
}

// A program run is one command: the restore copy of its first step waits for the steps
// after it, which ask for planes of the same size; the run's end gives it back.
TEST_F(CommandMemoryTest, AProgramKeepsFreedPlanesBetweenItsStepsOnly) {
  static uint64_t kept;
  kept = 0;
  const CommandEntry row{cmd::Fast3x3Average,
                         [](CImageView& w, int) {
                           kept = KeptPlaneBytes();
                           w.MarkStepDone();
                         },
                         nullptr};
  CImageView::RegisterCommands({&row, 1});
  RecordedProgram& program = LiveBlock<RecordedProgram>();
  program.stepCount = 2;
  program.stepIds[0] = int(cmd::ScaleAndShiftTo0255);
  program.stepIds[1] = int(cmd::Fast3x3Average);
  EXPECT_EQ(v.Dispatch(cmd::RunProgram), StepOutcome::Done);
  EXPECT_GE(kept, 3 * uint64_t(kW) * kH * sizeof(float));
  EXPECT_EQ(KeptPlaneBytes(), 0u);
}

// What a command frees beside a small picture is left to the next command while the process
// holds little more than its pictures: giving the pages back and faulting them in again made
// a row of small commands cost up to twice its CPU. Past the allowance it goes.
TEST_F(CommandMemoryTest, FreedPlanesStayWhileTheProcessHoldsLittleMoreThanItsPictures) {
  const uint64_t pictures = LivePictureBytes();
  ASSERT_GT(pictures, uint64_t(kW) * kH * 3 * sizeof(float));
  for (const auto& [held, given] : {std::pair{pictures, false},
                                    {pictures + (pictures / 20) + (uint64_t{8} << 20), false},
                                    {2 * pictures + (uint64_t{32} << 20), true}}) {
    SCOPED_TRACE(held);
    platform.memory.processAnonymous = held;
    EXPECT_EQ(v.Dispatch(cmd::ScaleAndShiftTo0255), StepOutcome::Done);
    // The restore copy, freed when the command finished.
    EXPECT_EQ(KeptPlaneBytes() == 0, given);
    ReleaseFreedPlaneBlocks();
  }
}
