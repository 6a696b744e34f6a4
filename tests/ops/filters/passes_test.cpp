// Every command whose settings carry a pass or iteration count without an upper bound (typed,
// or carried by a program file) ends at the cancel keys, the picture as it was before the
// command. The commands and their counts come from the command table, the rows of the
// properties pages each command shows and the settings record, so the next command of the
// kind is covered too.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "params/commandids.h"
#include "params/commands.h"
#include "params/dialog2.h"
#include "params/fields.h"
#include "params/pages.h"
#include "params/program.h"
#include "params/settings.h"
#include "params/worksettings.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {
constexpr int kW = 9, kH = 7;

// A member whose name says it counts iterations ("Iterations", "Iters").
bool CountsIterations(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("iter") != std::string::npos;
}

// The largest value the member accepts, or NaN when it has an upper bound: a bounded count
// ends in its own time and needs no poll.
double LargestUnbounded(const Field& f) {
  if (!std::isinf(f.accept.max)) return std::nan("");
  switch (f.type) {
    case FieldType::Int32:
      return std::numeric_limits<int32_t>::max();
    case FieldType::Float:
      return std::numeric_limits<float>::max();
    default:
      return std::nan("");
  }
}

struct CountCase {
  CommandId id;
  const Field* field;
  double largest;
};

std::vector<CountCase> UnboundedCounts() {
  std::vector<CountCase> cases;
  for (const CommandDescriptor& d : CommandTable()) {
    for (const Field* f : CommandMembers(d)) {
      if (!CountsIterations(f->name)) continue;
      const double largest = LargestUnbounded(*f);
      if (!std::isnan(largest)) cases.push_back({d.id, f, largest});
    }
  }
  return cases;
}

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
    for (int y = 2; y < 5; ++y) {
      for (int x = 3; x < 6; ++x) mask.set(x, y, true);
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

// With the count at its largest, Escape down from the first poll (or from the second, after
// a pass has written) ends the command at that very poll, cancelled, both layers as they
// were: a count that did not poll could never end. A command that never polls did not run
// its count: it refused (said so and changed nothing), or its defaults leave the count
// unused, and then it leaves what it leaves with the count at its default.
TEST_F(PassCountTest, TheLargestCountEndsAtTheCancelKeysWithThePictureAsItWas) {
  const std::vector<CountCase> cases = UnboundedCounts();
  // The derivation finds the filters whose polls came one by one.
  for (const CommandId id : {CommandId::JensenEdgeEnhancement, CommandId::BilateralFilter,
                             CommandId::FastBilateralApproximation,
                             CommandId::TschumperleRegularization, CommandId::Median}) {
    bool found = false;
    for (const CountCase& c : cases) found = found || c.id == id;
    EXPECT_TRUE(found) << CommandIdName(int(id));
  }
  // Every such count of the settings record is some command's.
  for (const Field& f : SettingsFields()) {
    if (!CountsIterations(f.name) || std::isnan(LargestUnbounded(f))) continue;
    bool found = false;
    for (const CountCase& c : cases) found = found || c.field == &f;
    EXPECT_TRUE(found) << f.name;
  }
  for (const CountCase& c : cases) {
    SCOPED_TRACE(std::string(CommandIdName(int(c.id))) + ", " + c.field->name);
    for (const int at : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "Escape from poll " << at);
      Reset();
      const std::string before = Picture();
      ASSERT_TRUE(Accepts(*c.field, c.largest, LiveSettings()));
      WriteNumber(LiveSettings(), *c.field, c.largest);
      platform.CancelAtPoll(at);
      v.Dispatch(c.id);
      const int polls = platform.polls;
      platform.CancelAtPoll(0);
      const bool failed = v.operationFailed;
      const std::string after = Picture();
      if (polls == 0) {
        const bool refused = after == before && !answers.messages.empty();
        Reset();
        v.Dispatch(c.id);
        EXPECT_TRUE(refused || after == Picture()) << "never polled, yet the count told";
        break;
      }
      EXPECT_EQ(polls, at);
      EXPECT_TRUE(failed);
      EXPECT_TRUE(after == before);
    }
  }
}
