// Every command whose settings carry a number that scales its work (a pass or iteration
// count, a radius, a window, error corrections, levels) ends at the cancel keys at the
// largest value it accepts, the picture as it was before the command, and polls them in
// proportion to its work. The commands and their settings come from the command table, the
// rows of the properties pages each command shows and the settings record, so the next
// command of the kind is covered too.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "params/commandids.h"
#include "params/commands.h"
#include "params/fields.h"
#include "params/program.h"
#include "params/settings.h"
#include "params/worksettings.h"
#include "platform/parallel.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {
// Large enough for the default windows to fit (Bilateral's 11 among them), so that a
// setting's loops really run.
constexpr int kW = 24, kH = 20;

// The largest value a setting takes that the picture still lets the command use: windows
// and radii of half its smaller side, and as many passes.
double PictureSized(const Field& f) { return AcceptedFrom(f, std::min(kW, kH) / 2, -1); }

float Busy(int c, int x, int y) { return 10.0f + float(PixelHash(c, x, y) % 230u); }
float Other(int c, int x, int y) { return 250.0f - float(PixelHash(c, y, x) % 200u); }

// The samples and the image mask, byte for byte.
std::string Bytes(const fpbuffer& f) {
  std::string all = std::to_string(f.width) + "x" + std::to_string(f.height) + ":";
  for (int c = 0; c < f.channels; ++c) {
    all.append(reinterpret_cast<const char*>(f.plane[c].x), sizeof(float) * size_t(f.n));
  }
  all += f.mask.present()
             ? "mask " + std::to_string(f.mask.width) + "x" + std::to_string(f.mask.height) + ":"
             : "no mask";
  for (int k = 0; f.mask.present() && k < f.mask.width * f.mask.height; ++k) {
    all += f.mask.getbit(k) ? '1' : '0';
  }
  return all;
}
std::string Bytes(const DisplayBitmap& b) {
  return std::to_string(b.width()) + "x" + std::to_string(b.height()) + ":" +
         std::string(reinterpret_cast<const char*>(b.data()), size_t(b.bytes()));
}

// The user who answers whatever a command asks at its defaults (a warning, a refusal, the
// files of a stack) with OK, or by closing the file dialog: each command runs as far as its
// defaults take it. The messages are recorded.
class AnsweringUi : public ScriptedUi {
 public:
  DialogResult MessageBox(std::string_view text, std::string_view caption,
                          MessageStyle style) override {
    messages.push_back({std::string(text), std::string(caption), style});
    return DialogResult::Ok;
  }
  FileDialogAnswer OpenFileDialog(const FileDialogRequest&) override { return {}; }
  FileListAnswer OpenFilesDialog(const FileDialogRequest&) override { return {}; }
};

class PassCountTest : public ZepTest {
 protected:
  // Two layers, each a float image and its bitmap, the first with an image mask (so that the
  // commands that need one run too), and the settings as they come.
  void Reset() {
    LiveSettings() = DefaultSettings();
    SetAutoQuery(false);
    v.current = 0;
    for (int i = 0; i < 2; ++i) {
      v.layers[i] = FilledImage(kW, kH, i == 0 ? Busy : Other);
      v.bitmaps[i] = DisplayBitmap(kW, kH);
      v.layers[i].todib(v.bitmaps[i].toprow());
    }
    bitmask mask(kW, kH);
    for (int y = 4; y < 14; ++y) {
      for (int x = 6; x < 18; ++x) mask.set(x, y, true);
    }
    v.layers[0].mask = mask;
    v.operationFailed = false;
    answers.messages.clear();
  }
  // Both layers, float and bitmap as the window shows it, byte for byte.
  std::string Picture() {
    return std::to_string(v.current) + Bytes(v.layers[0]) + Bytes(v.layers[1]) +
           Bytes(v.currentBitmap()) + Bytes(v.otherBitmap());
  }

  AnsweringUi answers;
  FakeHost host;
  CImageView v{&host};
};
}  // namespace

// With the setting at its largest, and at the largest the picture lets the command use,
// Escape down from the first poll (or from the second, after a pass has written) ends the
// command at that very poll, cancelled, both layers as they were: a setting whose loops did
// not poll could never end. A command that never polls did not use the setting: it refused
// (said so and changed nothing), or its defaults leave the setting unused, and then it
// leaves what it leaves with the setting at its default. A command that ended by itself
// before the second poll refused, or finished.
TEST_F(PassCountTest, TheLargestSettingEndsAtTheCancelKeysWithThePictureAsItWas) {
  const std::vector<WorkSetting> cases = WorkScalingSettings();
  // The derivation finds the filters whose polls came one by one, and the settings named
  // other than by a count.
  for (const CommandId id : {CommandId::JensenEdgeEnhancement, CommandId::BilateralFilter,
                             CommandId::FastBilateralApproximation,
                             CommandId::TschumperleRegularization, CommandId::Median}) {
    bool found = false;
    for (const WorkSetting& c : cases) found = found || c.id == id;
    EXPECT_TRUE(found) << CommandIdName(int(id));
  }
  for (const char* name : {"medianRadius", "wmmrRadius", "unsharpRadius", "jensenEdgeWindowSize",
                           "ifsYErrorCorrections", "nlMeansSearchRadius", "nlMeansWindowRadius",
                           "bilateralWindowSize", "waveletLevels"}) {
    bool found = false;
    for (const WorkSetting& c : cases) found = found || c.field == &FieldNamed(name);
    EXPECT_TRUE(found) << name;
  }
  // Every pass count of the record is some command's (a radius may be the mouse's).
  for (const Field& f : SettingsFields()) {
    if (!ScalesWork(f) || std::isnan(LargestAccepted(f))) continue;
    if (std::string(f.name).find("ter") == std::string::npos) continue;
    bool found = false;
    for (const WorkSetting& c : cases) found = found || c.field == &f;
    EXPECT_TRUE(found) << f.name;
  }
  // A poll every few thousand units of work: the work this small picture makes reaches
  // the polls inside the loops, not only those between passes.
  SetWorkPollUnits(1 << 12);
  for (const WorkSetting& c : cases) {
    SCOPED_TRACE(std::string(CommandIdName(int(c.id))) + ", " + c.field->name);
    for (const double value : {c.largest, PictureSized(*c.field)}) {
      if (std::isnan(value)) continue;
      SCOPED_TRACE(testing::Message() << "at " << value);
      for (const int at : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "Escape from poll " << at);
        Reset();
        const std::string before = Picture();
        ASSERT_TRUE(Accepts(*c.field, value, LiveSettings()));
        WriteNumber(LiveSettings(), *c.field, value);
        platform.CancelAtPoll(at);
        v.Dispatch(c.id);
        const int polls = platform.polls;
        platform.CancelAtPoll(0);
        const bool failed = v.operationFailed;
        const std::string after = Picture();
        const bool refused = after == before && !answers.messages.empty();
        if (polls == 0) {
          Reset();
          v.Dispatch(c.id);
          bool unused = refused || after == Picture();
          // A window wider than the picture may leave the loop it sizes unrun, the command
          // doing what it does without it: then any wider window leaves the same picture,
          // and no work grows with the setting.
          const double beyond = AcceptedFrom(*c.field, 2.0 * std::max(kW, kH), -1);
          if (!unused && !std::isnan(beyond) && value > beyond) {
            Reset();
            WriteNumber(LiveSettings(), *c.field, beyond);
            v.Dispatch(c.id);
            unused = after == Picture();
          }
          EXPECT_TRUE(unused) << "never polled, yet the setting told";
          break;
        }
        if (polls < at) {
          EXPECT_FALSE(failed && !refused) << "failed without a word";
          break;
        }
        EXPECT_EQ(polls, at);
        EXPECT_TRUE(failed);
        EXPECT_TRUE(after == before);
      }
    }
  }
  SetWorkPollUnits(0);
}

// The polls come in proportion to the work, not once a pass: with a poll every few units
// of work, a setting that makes the command do more work on the same picture makes it poll
// more often. A setting whose two values leave the same picture, or that the command
// refuses, tells nothing here.
TEST_F(PassCountTest, MoreWorkPollsMoreOften) {
  SetParallelThreads(1);  // the polls counted are those of the one thread doing all the work
  // A poll every few thousand units: more than a loop reports at once on this picture (a
  // row, a sample's window), so that the polls count the work and not the reports.
  SetWorkPollUnits(1 << 12);
  for (const WorkSetting& c : WorkScalingSettings()) {
    SCOPED_TRACE(std::string(CommandIdName(int(c.id))) + ", " + c.field->name);
    const double low = AcceptedFrom(*c.field, -HUGE_VAL, 1), high = PictureSized(*c.field);
    if (std::isnan(low) || std::isnan(high) || !(low < high)) continue;
    int polls[2] = {0, 0};
    std::string pictures[2];
    bool told = true;
    for (int k = 0; k < 2; ++k) {
      Reset();
      const std::string before = Picture();
      WriteNumber(LiveSettings(), *c.field, k == 0 ? low : high);
      platform.CancelAtPoll(0);
      v.Dispatch(c.id);
      polls[k] = platform.polls;
      pictures[k] = Picture();
      told = told && !(pictures[k] == before && !answers.messages.empty());
    }
    if (!told || pictures[0] == pictures[1]) continue;
    EXPECT_GT(polls[1], polls[0]) << "at " << low << " and " << high;
  }
  SetWorkPollUnits(0);
  SetParallelThreads(0);
}
