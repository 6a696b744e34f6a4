// Every prompt a command shows, reached by running every command of the table from its menu
// item (plain, with Ctrl and with Shift held) on a window where the prompts have values to
// show, and each accepted as it opens: what the prompt was shown from is kept, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/flags.h"
#include "app/imageview.h"
#include "numeric/core/matrixarray.h"
#include "numeric/solvers/noiseshrink.h"
#include "ops/filters/noise.h"
#include "params/blocks/deconv.h"
#include "params/commandids/blur.h"
#include "params/commandids/geometric.h"
#include "params/commandids/queue.h"
#include "params/commands.h"
#include "params/dialog1.h"
#include "params/record.h"
#include "params/recordoptions.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {
constexpr int kWidth = 64, kHeight = 60;
const Point kDragStart{3, 2}, kDragEnd{58, 55};  // 56 x 54, enough for a noise profile

// The user who presses Enter on every prompt and OK on every page as they open, answers a
// question No (or Cancel) and a file dialog Cancel, and closes a box with OK alone. A prompt
// that keeps coming back after OK is cancelled the fourth time.
class EnterEverywhere : public ScriptedUi {
 public:
  DialogResult MessageBox(std::string_view, std::string_view, MessageStyle style) override {
    if (style.buttons == MessageButtons::Ok) return DialogResult::Ok;
    return style.buttons == MessageButtons::YesNo ? DialogResult::No : DialogResult::Cancel;
  }
  DialogResult ShowPropertiesDialog(Dialog2&) override { return DialogResult::Ok; }
  DialogResult ShowPrompt(Dialog1& d) override {
    prompts.push_back(d.title + ": " + d.text);
    return prompts.size() > 12 ? DialogResult::Cancel : DialogResult::Ok;
  }
  DialogResult ShowPageSetup(PageSetup&, const PageSample&) override {
    return DialogResult::Cancel;
  }
  FileDialogAnswer OpenFileDialog(const FileDialogRequest&) override { return {}; }
  FileDialogAnswer SaveFileDialog(const FileDialogRequest&) override { return {}; }
  FileListAnswer OpenFilesDialog(const FileDialogRequest&) override { return {}; }

  std::vector<std::string> prompts;
};

float Grain(int c, int x, int y) { return float(PixelHash(c, x, y) % 2551) / 10.0f; }

// The window every run starts from: a textured colour picture in both layers, a drag large
// enough to measure noise in, and queue entries whose colours no fixed form shows in full.
void Arrange(CImageView& v) {
  for (int layer = 0; layer < 2; ++layer) {
    v.layers[layer] = FilledImage(kWidth, kHeight, Grain);
    v.bitmaps[layer] = DisplayBitmap(kWidth, kHeight);
    v.layers[layer].todib(v.bitmaps[layer].toprow());
  }
  v.Paint(kWidth, kHeight);
  v.dragStart = kDragStart;
  v.dragEnd = kDragEnd;
  const float awkward[] = {0.25f, 1.0f / 3.0f, 1e-7f, 123456.789f, 254.999f};
  for (int k = 0; k < 5; ++k) {
    v.queuePoints[size_t(k)] = {7 + k, 11 + k};
    for (int c = 0; c < 4; ++c) v.queueColours[size_t(k)][size_t(c)] = awkward[(k + c) % 5];
  }
}

// The settings every run starts from: pages shown, and a normalised custom kernel of values
// no fixed form shows in full, for the deconvolution's prompts (by convolution: quick).
void ArrangeSettings() {
  LiveOptions().autoQuery = 1;
  DeconvParams& p = LiveBlock<DeconvParams>();
  p.deconvMethod = 2;
  p.psfType = 10;
  p.customKernelHCount = p.customKernelVCount = 3;
  const float kernel[3] = {0.25f, 1.0f / 3.0f, 1e-7f};
  std::copy(kernel, kernel + 3, p.customKernelH);
  std::copy(kernel, kernel + 3, p.customKernelV);
  p.customKernelNormalize = 1;
}

bool SameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// How a command's prompts are seen to have kept their values: from the window and the
// settings before the run (a copy) and after it.
using KeptCheck = std::function<void(const CImageView& before, const Settings& settingsBefore,
                                     CImageView& after)>;

// The commands that show prompts, each with where the values it prompts for are kept.
std::map<int, KeptCheck> PromptedCommands() {
  std::map<int, KeptCheck> checks;
  // The kernels are kept in the settings, which come back byte for byte.
  checks[int(cmd::RegularizedDeconvolution)] = [](const CImageView&, const Settings& s,
                                                  CImageView&) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&s) + DeconvParams::kOffset;
    EXPECT_TRUE(SameBits(bytes, &LiveBlock<DeconvParams>(), DeconvParams::kSize))
        << "the deconvolution's settings changed";
  };
  // The factors shown are the ones measured over the drag, and OK keeps them.
  checks[int(cmd::CreateNoiseProfile)] = [](const CImageView& before, const Settings&,
                                            CImageView& after) {
    const NoiseProfile& p = ProfileOf(after);
    ASSERT_EQ(p.levels, 3);
    for (int c = 0; c < 3; ++c) {
      matrix channel = before.layers[0].plane[c];
      matrixarray levels;
      atrous(levels, channel, 3);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.factors[c][i],
                  windowrms(levels[i], kDragStart.x, kDragStart.y, kDragEnd.x - kDragStart.x + 1,
                            kDragEnd.y - kDragStart.y + 1))
            << "channel " << c << " level " << i;
      }
    }
  };
  // The rectangle shown is the drag, and OK crops to it.
  checks[int(cmd::Crop)] = [](const CImageView&, const Settings&, CImageView& after) {
    EXPECT_EQ(after.layers[0].width, kDragEnd.x - kDragStart.x + 1);
    EXPECT_EQ(after.layers[0].height, kDragEnd.y - kDragStart.y + 1);
  };
  // With Ctrl the entry's colour is shown and with Shift its point: both stay.
  for (int id = int(cmd::PointColor1); id <= int(cmd::PointColor5); ++id) {
    checks[id] = [id](const CImageView& before, const Settings&, CImageView& after) {
      const size_t k = size_t(id - int(cmd::PointColor1));
      EXPECT_TRUE(
          SameBits(&before.queueColours[k], &after.queueColours[k], sizeof before.queueColours[k]))
          << "the colour changed";
      EXPECT_EQ(before.queuePoints[k].x, after.queuePoints[k].x);
      EXPECT_EQ(before.queuePoints[k].y, after.queuePoints[k].y);
    };
  }
  return checks;
}

class PromptsTest : public ZepTest {};

TEST_F(PromptsTest, EveryPromptAcceptedAsShownKeepsWhatItShows) {
  const std::map<int, KeptCheck> checks = PromptedCommands();
  std::set<int> prompted;
  const SettingsCopy start(LiveSettings());
  for (const CommandDescriptor& d : CommandTable()) {
    if (!CImageView::FindCommand(d.Id()) || !CImageView::FindCommand(d.Id())->handler) continue;
    for (const char* held : {"", "Ctrl", "Shift"}) {
      SCOPED_TRACE(std::string(CommandIdName(d.Id())) + (*held ? " with " : "") + held);
      CopySettings(LiveSettings(), *start);
      ArrangeSettings();
      const SettingsCopy settingsBefore(LiveSettings());
      Flags() = CommandFlags();
      FakeHost host, beforeHost;
      CImageView v{&host};
      Arrange(v);
      CImageView before{&beforeHost};
      Arrange(before);
      EnterEverywhere user;
      Flags().CtrlHeld = held == std::string("Ctrl");
      Flags().ShiftHeld = held == std::string("Shift");
      // Escape from the 300th poll on cuts the longest commands short; the prompts come
      // before any work, and the commands that prompt do not poll as often.
      platform.CancelAtPoll(300);
      v.Dispatch(d.Id());
      if (user.prompts.empty()) continue;
      prompted.insert(d.Id());
      const auto check = checks.find(d.Id());
      if (check == checks.end()) {
        ADD_FAILURE() << "shows a prompt (" << user.prompts.front()
                      << ") that this test does not check: add where it keeps its values";
        continue;
      }
      check->second(before, *settingsBefore, v);
    }
  }
  // A command listed here that no run brought to a prompt is left over, or its prompt went.
  for (const auto& [id, check] : checks) {
    EXPECT_TRUE(prompted.count(id)) << CommandIdName(id) << " showed no prompt";
  }
  CopySettings(LiveSettings(), *start);
}

}  // namespace
