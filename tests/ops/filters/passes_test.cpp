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
#include "params/commandids/blur.h"
#include "params/commands.h"
#include "params/fields.h"
#include "params/program.h"
#include "params/record.h"
#include "params/worksettings.h"
#include "platform/parallel.h"
#include "support/outcome.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {
// Large enough that every command runs at its defaults (NL Means' search radius of 20 wants
// both sides above 40; Bilateral's window of 11 fits many times), so that the loops a setting
// sizes really run.
constexpr int kW = 44, kH = 42;

// The largest value a setting takes that the picture still lets the command use: windows
// and radii just under half its smaller side, and as many passes.
double PictureSized(const Field& f) { return AcceptedFrom(f, std::min(kW, kH) / 2 - 1, -1); }
// A value past every window the picture holds, along its rows, its columns or a scan of all
// its samples: a loop it sizes no longer runs.
double Beyond(const Field& f) { return AcceptedFrom(f, 2.0 * kW * kH, -1); }

// Two flat halves with an edge between them, a slope and some grain: the edge, line and
// noise filters all find something to do.
float Busy(int c, int x, int y) {
  return (x > kW / 2 ? 170.0f : 40.0f) + 2.0f * float(y + c) + float(PixelHash(c, x, y) % 25u);
}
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
    CopySettings(LiveSettings(), DefaultSettings());
    SetAutoQuery(false);
    v.current = 0;
    for (int i = 0; i < 2; ++i) {
      v.layers[i] = FilledImage(kW, kH, i == 0 ? Busy : Other);
      v.bitmaps[i] = DisplayBitmap(kW, kH);
      v.layers[i].todib(v.bitmaps[i].toprow());
    }
    bitmask mask(kW, kH);
    for (int y = 8; y < 34; ++y) {
      for (int x = 10; x < 34; ++x) mask.set(x, y, true);
    }
    v.layers[0].mask = mask;
    answers.messages.clear();
  }
  // Both layers, float and bitmap as the window shows it, byte for byte.
  std::string Picture() {
    return std::to_string(v.current) + Bytes(v.layers[0]) + Bytes(v.layers[1]) +
           Bytes(v.currentBitmap()) + Bytes(v.otherBitmap());
  }

  // The picture the command leaves with the setting at value (NaN: at its default), run to
  // its end.
  std::string RunAt(const WorkSetting& c, double value) {
    Reset();
    if (!std::isnan(value)) WriteNumber(LiveSettings(), *c.field, value);
    platform.CancelAtPoll(0);
    v.Dispatch(c.id);
    return Picture();
  }

  AnsweringUi answers;
  FakeHost host;
  CImageView v{&host};
};
}  // namespace

// With the setting at its largest, and at the largest the picture lets the command use,
// Escape down from the first poll (or from the second, after some work has written) ends the
// command at that very poll, cancelled, both layers as they were: a setting whose loops did
// not poll could never end. A command that ends by itself before that poll either refused
// (said so, failed its step and changed nothing) or did not use the setting: it leaves the
// picture it leaves at the setting's default. Past the picture's size, the loop a window
// sizes may not run at all: then the command must have polled at the picture-sized value
// (the loop polls where it runs) and leave the same picture at any wider window.
TEST_F(PassCountTest, TheLargestSettingEndsAtTheCancelKeysWithThePictureAsItWas) {
  const std::vector<WorkSetting> cases = WorkScalingSettings();
  // The derivation finds the filters whose polls came one by one, and the settings named
  // other than by a count.
  for (const CommandId id :
       {cmd::JensenEdgeEnhancement, cmd::BilateralFilter, cmd::FastBilateralApproximation,
        cmd::TschumperleRegularization, cmd::Median}) {
    bool found = false;
    for (const WorkSetting& c : cases) found = found || c.id == id;
    EXPECT_TRUE(found) << CommandIdName(int(id));
  }
  for (const char* name :
       {"medianRadius", "wmmrRadius", "unsharpRadius", "jensenEdgeWindowSize",
        "ifsYErrorCorrections", "nlMeansSearchRadius", "nlMeansWindowRadius", "bilateralWindowSize",
        "waveletLevels", "fastBilateralRadius", "ifsSharpeningFactor"}) {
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
  int heard = 0, refused = 0, unused = 0;
  for (const WorkSetting& c : cases) {
    SCOPED_TRACE(std::string(CommandIdName(int(c.id))) + ", " + c.field->name);
    bool polledInPicture = false;
    // The picture-sized value first: whether the loop polls where it runs.
    for (const double value : {PictureSized(*c.field), c.largest}) {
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
        const bool failed = Unfinished(v.stepOutcome);
        const std::string after = Picture();
        if (polls >= at) {
          EXPECT_EQ(polls, at) << "went on past the cancel keys";
          EXPECT_TRUE(failed);
          EXPECT_TRUE(after == before);
          if (at == 2) {
            ++heard;
            polledInPicture = polledInPicture || value != c.largest;
          }
          continue;
        }
        // The command ended by itself before that poll.
        if (after == before && failed && !answers.messages.empty()) {
          ++refused;
          break;
        }
        const bool asAtDefault = after == RunAt(c, std::nan(""));
        const double beyond = Beyond(*c.field);
        const bool pastPicture = !asAtDefault && polledInPicture && !std::isnan(beyond) &&
                                 value > beyond && after == RunAt(c, beyond);
        EXPECT_TRUE(asAtDefault || pastPicture)
            << "ended by itself after " << polls << " polls, yet the setting told";
        ++unused;
        break;
      }
    }
  }
  SetWorkPollUnits(0);
  // Most settings are heard: the picture is one the commands really process.
  EXPECT_GT(heard, 2 * (refused + unused)) << refused << " refused, " << unused << " unused";
}
