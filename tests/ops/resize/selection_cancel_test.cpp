// Every command of the Resize menu and every enlargement, cancelled at its first poll with
// a painted selection, leaves the window as it was: both layers with their masks, both
// bitmaps (the pixels shown around the selection too) and the selection, byte for byte.
// The commands come from the command table and the enlargement table, so that the next
// command of either is covered too.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "bitmap_checks.h"
#include "ops/resize/enlarge.h"
#include "params/blocks/resize.h"
#include "params/commands.h"
#include "params/record.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {
// Large enough for the Xin Li models' windows to leave rows to work on.
constexpr int kW = 24, kH = 20;

float Busy(int c, int x, int y) { return 10.0f + float(PixelHash(c, x, y) % 230u); }
float Other(int c, int x, int y) { return 250.0f - float(PixelHash(c, y, x) % 200u); }

// Answers whatever a command asks at its defaults with OK, or by closing the file dialog.
class AnsweringUi : public ScriptedUi {
 public:
  DialogResult MessageBox(std::string_view, std::string_view, MessageStyle) override {
    return DialogResult::Ok;
  }
  FileDialogAnswer OpenFileDialog(const FileDialogRequest&) override { return {}; }
  FileListAnswer OpenFilesDialog(const FileDialogRequest&) override { return {}; }
};

// The Resize menu's commands, and the enlargements wherever they sit.
std::vector<CommandId> ResizeCommands() {
  std::vector<CommandId> ids;
  for (const CommandDescriptor& d : CommandTable()) {
    if (d.menu == Menu::Resize) ids.push_back(d.id);
  }
  for (const EnlargeCommand& c : EnlargeCommands()) {
    if (std::find(ids.begin(), ids.end(), c.id) == ids.end()) ids.push_back(c.id);
  }
  return ids;
}

// The mask of the pixels inside(x, y) picks.
template <class Inside>
bitmask Painted(Inside inside) {
  bitmask m(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) m.set(x, y, inside(x, y));
  }
  return m;
}

class SelectionCancelTest : public ZepTest {
 protected:
  // Two layers, the first with an image mask and a disk painted with the brush as the
  // selection. The current bitmap shows another picture than its layer around the
  // selection (as after a command run on the selection alone), and its layer's picture
  // inside it.
  void Reset(bool withFloat) {
    CopySettings(LiveSettings(), DefaultSettings());
    SetAutoQuery(false);
    v.current = 0;
    v.layers[0] = FilledImage(kW, kH, Busy);
    v.layers[0].mask = Painted([](int x, int y) { return x >= 4 && x < 17 && y >= 3 && y < 14; });
    v.layers[1] = FilledImage(kW, kH, Other);
    v.selection =
        Painted([](int x, int y) { return (x - 11) * (x - 11) + (y - 9) * (y - 9) <= 36; });
    for (DisplayBitmap& b : v.bitmaps) {
      b = DisplayBitmap(kW, kH);
      v.layers[1].todib(b.toprow());
    }
    shown = PictureText(v.bitmaps[0]);
    v.layers[0].todib(v.bitmaps[0].toprow(), &v.selection);
    if (!withFloat) v.layers[0].clear(true);
    v.bitmapStale = false;
    v.elapsedText.clear();
  }

  AnsweringUi answers;
  FakeHost host;
  CImageView v{&host};
  // The current bitmap before its layer's picture of the selection was drawn on it.
  std::string shown;
};
}  // namespace

// On both roads (float image, and bitmap alone) and with and without the scratch disk, a
// command that polls is cancelled at its first poll; one that never polls (it refused, or
// only selects F2/F3) is left out.
TEST_F(SelectionCancelTest, CancelAtTheFirstPollKeepsTheWindowAsItWas) {
  for (const CommandId id : ResizeCommands()) {
    // The enlargements run at their defaults on both roads.
    const bool enlarges = FindEnlargeCommand(int(id)) != nullptr;
    for (int run = 0; run < 4; ++run) {
      const bool withFloat = run < 2;
      SCOPED_TRACE(testing::Message()
                   << CommandIdName(int(id)) << " float " << withFloat << " scratch " << run % 2);
      Reset(withFloat);
      LiveBlock<ResizeParams>().useScratchDisk = uint8_t(run % 2);
      const std::string before = WindowText(v);
      platform.CancelAtPoll(1);
      v.Dispatch(id);
      const int polls = platform.polls;
      platform.CancelAtPoll(0);
      EXPECT_TRUE(polls > 0 || !enlarges);
      if (polls == 0) continue;
      EXPECT_EQ(polls, 1);
      EXPECT_TRUE(WindowText(v) == before);
      EXPECT_TRUE(v.elapsedText.empty());
    }
  }
}

// Inside a program run the pictures wait for the run's end. A step cancelled after one that
// left a picture owed (the selection's, or the whole layer's) leaves it owed: at the end it
// is drawn, over the pixels shown before around a selection's.
TEST_F(SelectionCancelTest, ACancelledStepLeavesThePictureOwedBeforeIt) {
  for (const CommandId id : ResizeCommands()) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(testing::Message() << CommandIdName(int(id)) << " whole " << whole);
      Reset(true);
      std::string expected = PictureText(v.bitmaps[0]);
      if (whole) {
        DisplayBitmap all(kW, kH);
        v.layers[0].todib(all.toprow());
        expected = PictureText(all);
      }
      int polls = 0;
      {
        const BitmapDeferral run(v);
        v.bitmaps[0] = DisplayBitmap(kW, kH);
        v.layers[1].todib(v.bitmaps[0].toprow());
        ASSERT_EQ(PictureText(v.bitmaps[0]), shown);
        v.bitmapStale = true;
        v.staleLayer = 0;
        v.staleWhole = whole;
        platform.CancelAtPoll(1);
        v.Dispatch(id);
        polls = platform.polls;
        platform.CancelAtPoll(0);
      }
      if (polls == 0) continue;
      EXPECT_TRUE(PictureText(v.currentBitmap()) == expected);
    }
  }
}
