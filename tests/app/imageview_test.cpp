#include "app/imageview.h"

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include "fake_host.h"
#include "params/commandids/autoquery.h"
#include "params/commandids/basic.h"
#include "params/commandids/blur.h"
#include "params/commandids/colorspace.h"
#include "params/commandids/conditional.h"
#include "params/commandids/file.h"
#include "params/commandids/geometric.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"
#include "params/commandids/layer.h"
#include "params/commandids/mask.h"
#include "params/commandids/options.h"
#include "params/commandids/paint.h"
#include "params/commandids/program.h"
#include "params/commandids/queue.h"
#include "params/commandids/resize.h"
#include "params/commandids/stack.h"
#include "params/recordoptions.h"
#include "platform/errors.h"
#include "platform/programdir.h"
#include "support/outcome.h"
#include "support/zep_test.h"

namespace {
// A window whose current layer holds a small RGB image and its bitmap.
void Load(CImageView& v, int w, int h, CSpaceCode code = 0x17) {
  fpbuffer& f = v.currentLayer();
  f.dim(w, h, 0x17);
  for (int c = 0; c < 3; ++c) f.plane[c].ramp(float(10 * c), 1.0f);
  f.convert(code);
  v.currentBitmap() = DisplayBitmap(w, h);
  f.todib(v.currentBitmap().toprow());
}

// Family state that counts its living values.
struct Tracked {
  static inline int alive = 0;
  int value = 0;
  Tracked() { ++alive; }
  ~Tracked() { --alive; }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
};
struct OtherFamily {
  std::string text;
};

class ImageViewTest : public ZepTest {
 protected:
  void SetUp() override { ZepTest::SetUp(); }
  FakeHost host;
};
}  // namespace

TEST_F(ImageViewTest, RefreshRendersClearsFlagsAndReusesTheBitmap) {
  CImageView v(&host);
  Load(v, 4, 3);
  v.frameTitle = "photo.png  ( 1.000 KB )";
  const uint8_t* bits = v.currentBitmap().data();
  v.currentLayer().plane[0].fill(200.0f);
  Flags().F2Active = Flags().F3Active = Flags().CtrlHeld = true;
  v.RefreshDisplay(false);
  EXPECT_FALSE(Flags().F2Active || Flags().F3Active || Flags().CtrlHeld);
  EXPECT_EQ(v.currentBitmap().data(), bits);    // same size: same bitmap
  EXPECT_EQ(v.currentBitmap().row(0)[2], 200);  // red byte
  EXPECT_EQ(host.title, v.frameTitle);
  EXPECT_GE(host.invalidated, 1);

  v.currentLayer().dim(6, 2, 0x17);  // a new size: a new bitmap
  v.RefreshDisplay(false);
  EXPECT_EQ(v.currentBitmap().width(), 6);
  EXPECT_EQ(v.currentBitmap().height(), 2);
}

TEST_F(ImageViewTest, ADeferredPictureIsMadeByThePaintOrAtTheDeferralsEnd) {
  CImageView v(&host);
  Load(v, 4, 3);
  {
    BitmapDeferral deferral(v);
    v.currentLayer().plane[0].fill(200.0f);
    v.RefreshDisplay(false);
    EXPECT_GE(host.invalidated, 1);
    EXPECT_NE(v.bitmaps[size_t(v.current)].row(0)[2], 200);  // not drawn yet
    // The paint shows the image the window holds when it paints.
    v.currentLayer().plane[0].fill(100.0f);
    v.Paint(4, 3);
    EXPECT_EQ(v.currentBitmap().row(0)[2], 100);
    // A new size gets its bitmap at once, drawn at the end.
    v.currentLayer().dim(6, 2, 0x17);
    v.currentLayer().plane[0].fill(50.0f);
    v.RefreshDisplay(false);
    EXPECT_EQ(v.currentBitmap().width(), 6);
  }
  EXPECT_FALSE(v.bitmapStale);
  EXPECT_EQ(v.currentBitmap().row(1)[5 * 3 + 2], 50);
}

// A refresh leaves the picture to whatever reads the bitmap; one of the selection alone is
// made at once, over the picture still owed, so that around the selection the window
// shows the image as it was when that picture was owed.
TEST_F(ImageViewTest, APictureIsMadeWhenTheBitmapIsRead) {
  CImageView v(&host);
  Load(v, 4, 3);
  const auto red = [&v](int x, int y) { return v.bitmaps[size_t(v.current)].row(y)[3 * x + 2]; };
  v.currentLayer().plane[0].fill(200.0f);
  v.RefreshDisplay(false);
  EXPECT_NE(red(0, 0), 200);
  EXPECT_TRUE(v.OwesWholePicture());
  EXPECT_EQ(v.currentBitmap().row(0)[2], 200);  // read: drawn
  EXPECT_FALSE(v.OwesWholePicture());

  v.currentLayer().plane[0].fill(100.0f);
  v.RefreshDisplay(false);
  v.selection.dim(4, 3);
  v.selection.set(1, 1, true);
  v.Dispatch(cmd::FocusCommand);  // a command: the owed picture is made first
  EXPECT_EQ(red(0, 0), 100);
  v.currentLayer().plane[0].fill(50.0f);
  v.RefreshDisplay(false);
  EXPECT_EQ(red(1, 1), 50);
  EXPECT_EQ(red(0, 0), 100);
  EXPECT_FALSE(v.bitmapStale);

  // Dropping the float image keeps the picture it owed.
  v.selection.free();
  v.currentLayer().plane[0].fill(30.0f);
  v.RefreshDisplay(false);
  v.OnDestroyFloatingPointBuffers(int(cmd::DestroyFloatingPointBuffers));
  EXPECT_EQ(v.currentBitmap().row(2)[3 * 3 + 2], 30);
}

TEST_F(ImageViewTest, StatusPanes) {
  CImageView v(&host);
  v.UpdateStatus();  // an empty window: captions only
  EXPECT_EQ(ui.paneText[0], "Dimensions");
  EXPECT_EQ(ui.paneText[4], "Pixel Info (Left Click)");

  struct Case {
    int width;
    CSpaceCode code;
    const char* dims;
    const char* space;
    const char* letters;
  };
  const Case cases[] = {
      {12, 0x17, "  12 X 2", "RGB", "RGB"},
      {9999, 0x8000 | 5, "  9999 X 2", "LAB", "LB"},
      {10000, 0x2000 | 0xD, "10000 X 2", "CMYK", "CYK"},
      {3, 0x20000 | 7, "  3 X 2", "YCbCr", "YCbCr"},
      {3, 0x20 | 0xF, "  3 X 2", "L1", "rgbL1"},
  };
  for (const Case& c : cases) {
    Load(v, c.width, 2, c.code);
    v.pixelInfoText = "(1, 1)";
    v.UpdateStatus();
    EXPECT_EQ(ui.paneText[0], c.dims);
    EXPECT_EQ(ui.paneText[1], c.space);
    EXPECT_EQ(ui.paneText[2], c.letters) << c.space;
    EXPECT_EQ(ui.paneText[3], "Layer 1 of 1");
    EXPECT_EQ(ui.paneText[4], "(1, 1)");
  }
  v.Dispatch(cmd::DestroyBuffers);  // Destroy Floating Point Buffers
  EXPECT_EQ(v.currentLayer().n, 0);
  EXPECT_FALSE(v.currentBitmap().empty());  // the image stays visible
  v.pixelInfoText = "(4, 5)";
  v.UpdateStatus();
  EXPECT_EQ(ui.paneText[2], "");
  EXPECT_EQ(ui.paneText[4], "(4, 5) (No FDIB)");
}

TEST_F(ImageViewTest, DisabledCommandsAreDroppedSilently) {
  CImageView v(&host);
  // Destroy Floating Point Buffers without float data: nothing happens, no message.
  EXPECT_EQ(v.Dispatch(cmd::DestroyFloatingPointBuffers), StepOutcome::DidNotRun);
  EXPECT_TRUE(host.popdowns.empty());
  Load(v, 3, 3);
  v.layers[1].dim(3, 3, 0x17);
  EXPECT_TRUE(v.QueryCommand(cmd::DestroyFloatingPointBuffers).enabled);
  EXPECT_EQ(v.Dispatch(cmd::DestroyFloatingPointBuffers), StepOutcome::Done);
  EXPECT_EQ(v.layers[0].n + v.layers[1].n, 0);
  EXPECT_EQ(v.layers[0].code, 0x17u);
  EXPECT_EQ(host.popdowns, std::vector<int>{6});    // the Resize menu opens again
  EXPECT_FALSE(CImageView::Handles(99999));         // no row: not this window's command
  EXPECT_EQ(v.Dispatch(99999), StepOutcome::Done);  // a number that names no command is NoOp
}

// Each dispatch is a step of its own: what a command sends from inside it, and the focus
// going and coming back while it runs, end their own steps and leave the outer one's
// outcome as its own end makes it; only a command that stands for another takes its end.
TEST_F(ImageViewTest, ANestedDispatchEndsItsOwnStepOnly) {
  CImageView v(&host);
  Load(v, 3, 3);
  const int outer = int(cmd::Fast3x3Average);
  static StepOutcome innerEnd;
  static StepOutcome innerReturned;
  static std::function<void(CImageView&)> body;
  const CommandEntry rows[] = {
      {cmd::Fast3x3Average, [](CImageView& w, int) { body(w); }, nullptr},
      {cmd::GaussianBlur,
       [](CImageView& w, int) {
         switch (innerEnd) {
           case StepOutcome::Done:
             return w.MarkStepDone();
           case StepOutcome::Refused:
             throw TextException("No.");
           case StepOutcome::Cancelled:
             return w.MarkStepCancelled();
           case StepOutcome::Failed:
             return w.MarkStepFailed();
           case StepOutcome::DidNotRun:
             return;
         }
       },
       nullptr},
  };
  CImageView::RegisterCommands(rows);
  const auto send = [](CImageView& w) { innerReturned = w.Dispatch(int(cmd::GaussianBlur)); };
  struct Case {
    const char* what;
    std::function<void(CImageView&)> body;
    bool sends;
    bool refuses;                      // the outer one, after the inner one
    std::optional<StepOutcome> outer;  // none: as the inner one ended
  };
  const Case cases[] = {
      {"sends, then returns", send, true, false, StepOutcome::DidNotRun},
      {"sends, then ends done",
       [&](CImageView& w) {
         send(w);
         w.MarkStepDone();
       },
       true, false, StepOutcome::Done},
      {"ends failed, then sends",
       [&](CImageView& w) {
         w.MarkStepFailed();
         send(w);
       },
       true, false, StepOutcome::Failed},
      {"sends, then refuses",
       [&](CImageView& w) {
         send(w);
         throw TextException("No.");
       },
       true, true, StepOutcome::Refused},
      {"the focus goes and comes back",
       [](CImageView& w) {
         w.OnKillFocus();
         w.OnSetFocus();
       },
       false, false, StepOutcome::DidNotRun},
      {"ends done, the focus goes and comes back",
       [](CImageView& w) {
         w.MarkStepDone();
         w.OnKillFocus();
         w.OnSetFocus();
       },
       false, false, StepOutcome::Done},
      {"stands for the one it sends",
       [](CImageView& w) { innerReturned = w.DispatchForStep(int(cmd::GaussianBlur)); }, true,
       false, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const StepOutcome end : {StepOutcome::DidNotRun, StepOutcome::Done, StepOutcome::Refused,
                                  StepOutcome::Cancelled, StepOutcome::Failed}) {
      SCOPED_TRACE(std::string(c.what) + ", the inner one ending " + std::to_string(int(end)));
      innerEnd = end;
      innerReturned = StepOutcome::DidNotRun;
      body = c.body;
      if (c.sends && end == StepOutcome::Refused) ui.ExpectMessage("No.");
      if (c.refuses) ui.ExpectMessage("No.");
      const StepOutcome got = v.Dispatch(outer);
      ui.VerifyAllAnswered();
      EXPECT_EQ(innerReturned, c.sends ? end : StepOutcome::DidNotRun);
      EXPECT_EQ(got, c.outer.value_or(end));
    }
  }
  // The ends of a step outside any (a mouse crop's) end nothing the next step sees.
  innerEnd = StepOutcome::DidNotRun;
  v.MarkStepFailed();
  EXPECT_EQ(v.Dispatch(int(cmd::GaussianBlur)), StepOutcome::DidNotRun);
}

TEST_F(ImageViewTest, CtrlSelectsInsteadOfDestroying) {
  CImageView v(&host);
  Load(v, 2, 2);
  Flags().CtrlHeld = true;
  v.Dispatch(cmd::DestroyBuffers);
  EXPECT_EQ(v.currentLayer().n, 4);
  EXPECT_EQ(v.f2OperationId, cmd::DestroyBuffers);
  EXPECT_FALSE(Flags().CtrlHeld);
}

TEST_F(ImageViewTest, UpdateTable) {
  // Window states: empty, bitmap only, float RGB, float with mask, two layers (equal and
  // unequal sizes).
  enum State { kEmpty, kBitmap, kFloat, kMasked, kTwoEqual, kTwoUnequal };
  auto build = [](CImageView& v, State s) {
    if (s == kEmpty) return;
    Load(v, 4, 4);
    if (s == kBitmap) v.currentLayer().clear(true);
    if (s == kMasked) v.currentLayer().clearmask();
    if (s == kTwoEqual || s == kTwoUnequal) {
      v.layers[1].dim(s == kTwoEqual ? 4 : 5, 4, 0x17);
      v.bitmaps[1] = DisplayBitmap(s == kTwoEqual ? 4 : 5, 4);
    }
  };
  struct Case {
    int id;
    State state;
    bool enabled;
    int checked;
  };
  const Case cases[] = {
      {int(cmd::Rgb), kEmpty, true, 1},
      {int(cmd::Rgb), kFloat, true, 1},
      {int(cmd::YCbCr), kFloat, true, 0},
      {int(cmd::XChannel), kEmpty, false, 1},
      {int(cmd::XChannel), kFloat, true, 1},
      {int(cmd::CreateSecondLayer), kBitmap, true, 0},
      {int(cmd::CreateSecondLayer), kTwoEqual, true, 1},
      {int(cmd::SaveImageAs), kEmpty, false, -1},
      {int(cmd::SaveImageAs), kBitmap, true, -1},
      {int(cmd::CreateMask), kFloat, true, 0},
      {int(cmd::CreateMask), kMasked, true, 1},
      {int(cmd::ShowMaskedArea), kFloat, false, 0},
      {int(cmd::ShowMaskedArea), kMasked, true, 0},
      {int(cmd::ShowUnmaskedArea), kMasked, true, 1},
      {int(cmd::Erode), kMasked, true, -1},
      {int(cmd::SetForCroppingTwoLayers), kTwoEqual, true, 0},
      {int(cmd::SetForCroppingTwoLayers), kTwoUnequal, false, 0},
      {int(cmd::AddSubtractLayers), kTwoEqual, true, -1},
      {int(cmd::AddSubtractLayers), kTwoUnequal, false, -1},
      {int(cmd::ShowCombined), kFloat, false, 0},
      {int(cmd::ShowCombined), kTwoEqual, true, 0},
      {int(cmd::MatchCanvasSizes), kTwoUnequal, true, -1},
      {int(cmd::DestroyFloatingPointBuffers), kEmpty, false, 1},
      {int(cmd::DestroyFloatingPointBuffers), kBitmap, false, 1},
      {int(cmd::DestroyFloatingPointBuffers), kFloat, true, 0},
      {int(cmd::CreateFloatingPointBuffer), kBitmap, true, 0},
      {int(cmd::CreateFloatingPointBuffer), kFloat, false, 1},
      {int(cmd::Refresh), kFloat, false, -1},
      {int(cmd::BatchOperation), kEmpty, true, -1},
      {int(cmd::AnimateSequence), kFloat, false, -1},
      {int(cmd::CreateNoiseProfile), kFloat, false, -1},
      {int(cmd::DrawAvoidanceRemovalRegions), kFloat, true, -1},
      {int(cmd::Stacking), kEmpty, true, -1},
      {int(cmd::BlockAlignLayers), kTwoEqual, true, -1},
      {int(cmd::BlockAlignLayers), kTwoUnequal, false, -1},
      {int(cmd::ChangeMinimumKeepMaximum), kEmpty, false, -1},
      {int(cmd::ChangeMinimumKeepMaximum), kFloat, true, -1},
      {int(cmd::AutomaticQueryOfProperties), kEmpty, true, 1},
      {int(cmd::ConditionalOperations), kEmpty, true, 1},
      {int(cmd::SoundNotification), kEmpty, true, 0},
      {int(cmd::AwakenSleepingMonitor), kEmpty, true, 1},
      {int(cmd::PutMonitorToSleep), kEmpty, true, 0},
  };
  for (const Case& c : cases) {
    CImageView v(&host);
    build(v, c.state);
    const CommandState s = v.QueryCommand(c.id);
    EXPECT_EQ(s.enabled, c.enabled) << c.id << " in state " << c.state;
    EXPECT_EQ(s.checked, c.checked) << c.id << " in state " << c.state;
  }
}

TEST_F(ImageViewTest, FamilyStateIsOneValuePerTypeAndWindowAndDiesWithIt) {
  {
    CImageView a(&host), b(&host);
    EXPECT_EQ(a.FindFamilyState<Tracked>(), nullptr);
    a.FamilyState<Tracked>().value = 3;
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(a.FamilyState<Tracked>().value, 3);  // the same value again, not a new one
    EXPECT_EQ(a.FindFamilyState<Tracked>(), &a.FamilyState<Tracked>());
    EXPECT_EQ(a.FindFamilyState<OtherFamily>(), nullptr);  // each type has a slot of its own
    a.FamilyState<OtherFamily>().text = "x";
    EXPECT_EQ(a.FamilyState<Tracked>().value, 3);
    EXPECT_EQ(b.FindFamilyState<Tracked>(), nullptr);  // and each window
    EXPECT_EQ(b.FamilyState<Tracked>().value, 0);
    EXPECT_EQ(Tracked::alive, 2);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(ImageViewTest, MenuTextsOfChannelsQueueAndTexture) {
  CImageView v(&host);
  Load(v, 3, 3, 0x800 | 7);
  EXPECT_EQ(v.QueryCommand(cmd::ZChannel).text, "Channel Z = Intensity\tNumPad 9");
  Load(v, 3, 3, 0x800000 | 7);
  EXPECT_EQ(v.QueryCommand(cmd::YChannel).text, "Channel Y = Chroma U\tNumPad 5");
  v.queuePoints[1] = {7, 8};
  v.queueColours[1] = {1.5f, 2.25f, 3, 0};
  EXPECT_EQ(v.QueryCommand(cmd::PointColor2).text, "Queue(2) = (7, 8)(1.50, 2.25, 3.00)");
  EXPECT_EQ(v.QueryCommand(cmd::RecordTexture).text, "Record Texture");
  v.dragStart = {0, 0};
  v.dragEnd = {60, 40};
  EXPECT_FALSE(v.QueryCommand(cmd::CreateNoiseProfile).enabled);
  v.dragEnd = {60, 60};
  EXPECT_TRUE(v.QueryCommand(cmd::CreateNoiseProfile).enabled);
  v.channelView = 2;
  EXPECT_EQ(v.QueryCommand(cmd::ViewingNormal).text, "Green->Blue\tF7");
}

TEST_F(ImageViewTest, CompletionReportAndOptions) {
  EXPECT_EQ(ElapsedText(90000), "90.00 secs, 1.50 mins., 0.03 hrs., 0.00 days");
  CImageView v(&host);
  // A window that never timed a command (a batch times nothing while it runs quietly) has
  // no time to show: not the clock's own reading.
  ui.paneText[5] = "Elapsed Time";
  v.ReportCompletion(true);
  EXPECT_EQ(v.elapsedText, "");
  EXPECT_EQ(ui.paneText[5], "Elapsed Time");

  // The time goes to its own pane, also when no status update follows (a save), and the
  // pixel information stays.
  v.startClock = platform.clock;
  platform.clock += 1500;
  ui.paneText[4] = "(3, 4)";
  v.ReportCompletion(true);
  EXPECT_EQ(ui.paneText[5], "1.50 secs, 0.03 mins., 0.00 hrs., 0.00 days");
  EXPECT_EQ(ui.paneText[4], "(3, 4)");

  Flags().Quiet = true;  // batch runs report nothing
  ui.paneText[5] = "kept";
  v.ReportCompletion(true);
  EXPECT_EQ(ui.paneText[5], "kept");
  Flags().Quiet = false;

  ui.ExpectMessageStartingWith("File, zep.wav, not found.\nPut any WAV file renamed zep.wav in ");
  v.Dispatch(cmd::SoundNotification);
  EXPECT_EQ(LiveOptions().soundOnCompletion, 0);
  std::ofstream(ProgramPath("zep.wav")) << "RIFF";
  v.Dispatch(cmd::SoundNotification);
  EXPECT_EQ(LiveOptions().soundOnCompletion, 1);
  v.Dispatch(cmd::AwakenSleepingMonitor);
  EXPECT_EQ(LiveOptions().monitorWakeAtCompletion, 0);
  EXPECT_EQ(host.popdowns.back(), 13);
  Flags().F2Active = true;  // replays never open menus
  host.popdowns.clear();
  v.Dispatch(cmd::PutMonitorToSleep);
  EXPECT_TRUE(host.popdowns.empty());
}

TEST_F(ImageViewTest, AWindowGainingTheFocusTakesTheCurrentOperationOfTheList) {
  CImageView first(&host);
  FakeHost otherHost;
  CImageView second(&otherHost);
  first.SelectOperation(cmd::ConditionalOperations,
                        true);  // chosen with Ctrl in the first window
  EXPECT_NE(second.f2OperationId, cmd::ConditionalOperations);
  const int captions = otherHost.captionUpdates;
  second.OnSetFocus();
  EXPECT_EQ((std::array{second.f2OperationId, second.f3OperationId}),
            (std::array{int(cmd::ConditionalOperations), int(cmd::ConditionalOperations)}));
  EXPECT_EQ(second.operationName, "TogCond");
  EXPECT_GT(otherHost.captionUpdates, captions);  // the menu bar shows it
}

TEST_F(ImageViewTest, KeypadToggleSkipsThePopdown) {
  CImageView v(&host);
  v.Dispatch(cmd::KeypadChannelX);
  EXPECT_TRUE(Flags().SkipPopdown);  // the channel toggle's handler comes with its command
  v.PopdownMenu(2);
  EXPECT_FALSE(Flags().SkipPopdown);
  EXPECT_TRUE(host.popdowns.empty());
}

TEST_F(ImageViewTest, OutOfMemoryEmptiesBothLayersWithItsMessage) {
  CImageView v(&host);
  Load(v, 3, 3);
  ui.ExpectMessage("Try using \"Destroy Floating Point Buffer\" option!");
  v.HandleOutOfMemory();
  EXPECT_EQ(v.layers[0].n, 0);
  EXPECT_TRUE(v.bitmaps[0].empty());
}

TEST_F(ImageViewTest, CreateFloatingPointBufferImportsTheBitmap) {
  CImageView v(&host);
  Load(v, 5, 3, 0x200 | 7);
  const fpbuffer before(v.currentLayer());
  v.currentLayer().clear(true);  // keeps HSV for the rebuild
  EXPECT_TRUE(v.QueryCommand(cmd::CreateFloatingPointBuffer).enabled);
  v.Dispatch(cmd::CreateFloatingPointBuffer);
  ASSERT_EQ(v.currentLayer().n, 15);
  EXPECT_EQ(v.currentLayer().code, 0x207u);
  for (int k = 0; k < 15; ++k)
    EXPECT_NEAR(v.currentLayer().plane[2].x[k], before.plane[2].x[k], 0.6f);
  EXPECT_FALSE(v.QueryCommand(cmd::CreateFloatingPointBuffer).enabled);

  CImageView big(&host);
  big.currentBitmap() = DisplayBitmap(600, 600);
  platform.memory.availPhys = 100;  // the import cannot get its planes
  ui.ExpectMessageStartingWith("Out of memory!");
  big.Dispatch(cmd::CreateFloatingPointBuffer);
  EXPECT_EQ(big.currentLayer().n, 0);
  EXPECT_FALSE(big.currentBitmap().empty());  // the image is still shown
}

TEST_F(ImageViewTest, ReopenDialogBoxNeverRunsTheOperation) {
  CImageView v(&host);
  Load(v, 3, 3);
  RecordOptions& s = LiveOptions();
  s.operationList[s.operationIndex] =
      int(cmd::DestroyBuffers);  // Destroy Floating Point Buffers is current
  s.autoQuery = 0;
  v.Dispatch(cmd::ReopenDialogBox);
  EXPECT_EQ(v.currentLayer().n, 9);  // it only became the current operation again
  EXPECT_EQ(v.f2OperationId, cmd::DestroyBuffers);
  EXPECT_FALSE(Flags().CtrlHeld);
  EXPECT_EQ(s.autoQuery, 0);                                 // put back
  s.operationList[s.operationIndex] = int(cmd::RunProgram);  // Run Program: nothing at all
  v.Dispatch(cmd::ReopenDialogBox);
  EXPECT_EQ(v.currentLayer().n, 9);
  // A list from a settings file may name Reopen Dialog Box itself: nothing either, also
  // under F2, where it would send itself without end.
  s.operationList[s.operationIndex] = int(cmd::ReopenDialogBox);
  v.SelectListEntry(s.operationIndex + 1);
  v.Dispatch(cmd::ReopenDialogBox);
  v.Dispatch(cmd::F2ProgrammedOperation);
  EXPECT_EQ(v.currentLayer().n, 9);
  EXPECT_FALSE(Flags().CtrlHeld);
}
