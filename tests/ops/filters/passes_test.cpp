// Every command whose settings carry a number that scales its work (a pass or iteration
// count, a size, a radius, a window, a step between scales) ends at the cancel keys at the
// value it accepts that makes the most work, on every road its mode settings choose, the picture as
// it was before the command, and polls them in proportion to its work. The commands, their settings
// and which of them scale the work or choose the road come from the command table, the rows of the
// properties pages each command shows and the rows of the settings record, so the next command of
// the kind is covered too.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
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
// and radii just under half its smaller side, and as many passes. None for a step whose work
// grows as it falls.
double PictureSized(const Field& f) {
  if (f.role == Role::WorkDown) return std::nan("");
  return AcceptedFrom(f, std::min(kW, kH) / 2 - 1, -1);
}
// A value past every window the picture holds, along its rows, its columns or a scan of all
// its samples: a loop it sizes no longer runs.
double Beyond(const Field& f) {
  if (f.role == Role::WorkDown) return std::nan("");
  return AcceptedFrom(f, 2.0 * kW * kH, -1);
}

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

// The work between two cancel polls of WorkPoll in these tests: a poll every few thousand
// units, so that the work this small picture makes reaches the polls inside the loops, not
// only those between passes.
constexpr int64_t kPollUnits = 1 << 12;

class PassCountTest : public ZepTest {
 protected:
  void TearDown() override {
    SetWorkPollUnits(0);
    ZepTest::TearDown();
  }
  // Two layers, each a float image and its bitmap, the first with an image mask (so that the
  // commands that need one run too), and the settings as they come, but for the case's mode.
  void Reset(const WorkSetting& c) {
    CopySettings(LiveSettings(), DefaultSettings());
    if (c.mode != nullptr) WriteNumber(LiveSettings(), *c.mode, c.modeValue);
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
  // Runs the case's command with Escape from poll `at` (0: never); returns the polls made.
  // Nothing of the work before is carried into the count. How the step ended: outcome.
  int Run(const WorkSetting& c, int at) {
    SetWorkPollUnits(kPollUnits);
    platform.CancelAtPoll(at);
    outcome = v.Dispatch(c.id);
    const int polls = platform.polls;
    platform.CancelAtPoll(0);
    return polls;
  }

  // The picture the command leaves with the setting at value (NaN: at its default), run to
  // its end; the one at the default is kept for each command and mode.
  std::string RunAt(const WorkSetting& c, double value) {
    const auto key = std::make_tuple(c.id, c.mode, c.modeValue);
    if (std::isnan(value)) {
      if (const auto kept = atDefault.find(key); kept != atDefault.end()) return kept->second;
    }
    Reset(c);
    if (!std::isnan(value)) WriteNumber(LiveSettings(), *c.field, value);
    Run(c, 0);
    std::string picture = Picture();
    if (std::isnan(value)) atDefault[key] = picture;
    return picture;
  }

  AnsweringUi answers;
  FakeHost host;
  CImageView v{&host};
  StepOutcome outcome = StepOutcome::DidNotRun;  // of the last Run
  std::map<std::tuple<CommandId, const Field*, double>, std::string> atDefault;
};
}  // namespace

// With the setting at its heaviest, and at the largest the picture lets the command use,
// Escape down from the first poll (or from the second, after some work has written) ends the
// command at that very poll, cancelled, both layers as they were: a setting whose loops did
// not poll could never end. A command that ends by itself before that poll either refused
// (said so, failed its step and changed nothing) or did not use the setting: it leaves the
// picture it leaves at the setting's default. Past the picture's size, the loop a window
// sizes may not run at all: then the command must have polled at the picture-sized value
// (the loop polls where it runs) and leave the same picture at any wider window.
TEST_F(PassCountTest, TheLargestSettingEndsAtTheCancelKeysWithThePictureAsItWas) {
  const std::vector<WorkSetting> cases = WorkScalingSettings();
  auto has = [&](CommandId id, const char* name, const char* mode = nullptr, double value = 0) {
    for (const WorkSetting& c : cases) {
      if (c.id == id && c.field == &FieldNamed(name) &&
          (mode == nullptr ? c.mode == nullptr
                           : c.mode == &FieldNamed(mode) && c.modeValue == value)) {
        return true;
      }
    }
    return false;
  };
  // The rows declare the filters whose polls came one by one, the settings named other
  // than by a count, the sizes of a deconvolution's PSF, and each road of the methods.
  EXPECT_TRUE(has(cmd::JensenEdgeEnhancement, "jensenEdgeWindowSize"));
  EXPECT_TRUE(has(cmd::BilateralFilter, "bilateralWindowSize"));
  EXPECT_TRUE(has(cmd::FastBilateralApproximation, "fastBilateralRadius"));
  EXPECT_TRUE(has(cmd::TschumperleRegularization, "tschumperleIterations"));
  EXPECT_TRUE(has(cmd::Median, "medianRadius"));
  for (const char* name :
       {"medianRadius", "wmmrRadius", "unsharpRadius", "jensenEdgeWindowSize",
        "ifsYErrorCorrections", "nlMeansSearchRadius", "nlMeansWindowRadius", "bilateralWindowSize",
        "waveletLevels", "fastBilateralRadius", "ifsSharpeningFactor", "psfUniformWidth",
        "psfUniformHeight", "psfGaussianStdDevH", "motionBlurDistance", "gaussianSx"}) {
    bool found = false;
    for (const WorkSetting& c : cases) found = found || c.field == &FieldNamed(name);
    EXPECT_TRUE(found) << name;
  }
  for (const double method : {0, 1, 2}) {  // LAD, LS, Convolve
    EXPECT_TRUE(has(cmd::RegularizedDeconvolution, "psfLensBlurRadius", "deconvMethod", method));
  }
  EXPECT_TRUE(has(cmd::RegularizedDeconvolution, "psfUniformWidth", "psfType", 3));
  EXPECT_TRUE(has(cmd::UnsharpMask, "unsharpRadius", "unsharpMode", 2));
  // Every member declared to scale work is some command's.
  for (const Field& f : SettingsFields()) {
    if (!ScalesWork(f) || std::isnan(LargestAccepted(f))) continue;
    bool found = false;
    for (const WorkSetting& c : cases) found = found || c.field == &f;
    EXPECT_TRUE(found) << f.name;
  }
  int heard = 0, refused = 0, unused = 0;
  for (const WorkSetting& c : cases) {
    SCOPED_TRACE(std::string(CommandIdName(int(c.id))) + ", " + c.field->name +
                 (c.mode ? ", " + std::string(c.mode->name) + " " + std::to_string(c.modeValue)
                         : std::string()));
    bool polledInPicture = false;
    // The picture-sized value first: whether the loop polls where it runs.
    for (const double value : {PictureSized(*c.field), c.heaviest}) {
      if (std::isnan(value)) continue;
      SCOPED_TRACE(testing::Message() << "at " << value);
      for (const int at : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "Escape from poll " << at);
        Reset(c);
        const std::string before = Picture();
        ASSERT_TRUE(Accepts(*c.field, value, LiveSettings()));
        WriteNumber(LiveSettings(), *c.field, value);
        const int polls = Run(c, at);
        const bool failed = Unfinished(outcome);
        const std::string after = Picture();
        if (polls >= at) {
          EXPECT_EQ(polls, at) << "went on past the cancel keys";
          EXPECT_TRUE(failed);
          EXPECT_TRUE(after == before);
          if (at == 2) {
            ++heard;
            polledInPicture = polledInPicture || value != c.heaviest;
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
  // Most settings are heard: the picture is one the commands really process.
  EXPECT_GT(heard, refused + unused) << refused << " refused, " << unused << " unused";
}

// The other way round: a number whose row does not say it scales the work does not make a
// command's polls (its work reported) grow many times over when it goes well past its
// default, up or (for a step or a tolerance whose smaller values make more steps) down.
// The numbers are those on the pages the command lists (or those its step keeps). The polls
// count the work as the loops report it, the same on any machine; a loop that reports none
// is found by the property above once its row says so, and by the poll-gap script.
TEST_F(PassCountTest, ANumberWhoseRowDoesNotSayItScalesWorkDoesNot) {
  std::map<CommandId, int> atDefault;
  int checked = 0;
  for (const CommandDescriptor& d : CommandTable()) {
    for (const Field* f : CommandOwnMembers(d)) {
      const bool number = f->type == FieldType::Int32 || f->type == FieldType::Float ||
                          f->type == FieldType::Double;
      if (!number || f->count != 1 || f->role != Role::Plain || f->accept.choices != nullptr ||
          f->accept.unchecked || f->accept.rule != nullptr) {
        continue;
      }
      const WorkSetting c{d.id, f, 0};
      SCOPED_TRACE(std::string(CommandIdName(int(d.id))) + ", " + f->name);
      if (!atDefault.count(d.id)) {
        Reset(c);
        atDefault[d.id] = Run(c, 0);
      }
      const int base = atDefault[d.id];
      const double standard = ReadNumber(DefaultSettings(), *f);
      const double low = std::isfinite(f->accept.min) ? f->accept.min : 0;
      for (const double probe : {AcceptedFrom(*f, std::max(4 * std::fabs(standard), 16.0), -1),
                                 AcceptedFrom(*f, low + (standard - low) / 4, +1)}) {
        if (std::isnan(probe) || probe == standard) continue;
        Reset(c);
        WriteNumber(LiveSettings(), *f, probe);
        // Escape just past the bound ends a run that would go far beyond it.
        const int bound = 3 * base + 16;
        const int polls = Run(c, bound + 1);
        EXPECT_LE(polls, bound) << "at " << probe << " the work reported grows from " << base
                                << " polls: its row should say kWork";
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100);
}
