// A setting whose work can never fit in memory is refused before the work starts: a kernel
// or window that a setting alone sizes is asked for before the first pass, so the command
// does not run for minutes and then say "Out of memory". Taken over every setting whose row
// says it scales a command's work, at the value it accepts that makes the most work, on
// every road its mode settings choose.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "numeric/core/plane.h"
#include "params/commandids/blur.h"
#include "params/commands.h"
#include "params/fields.h"
#include "params/record.h"
#include "params/worksettings.h"
#include "platform/parallel.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {
// A picture far smaller than a huge page: any block of a huge page or more that a command
// holds on it is sized by its settings.
constexpr int kW = 40, kH = 30;

// Escape at the first poll, noting the large plane blocks held then: the work has started.
class FirstPollWatch : public FakePlatform {
 public:
  bool CancelRequested() override {
    if (polls++ == 0) heldAtFirstPoll = LargePlaneBytesInUse();
    return true;
  }
  uint64_t heldAtFirstPoll = 0;
};

// Answers whatever a command asks with OK, or by closing the file dialog, and records it.
class AnsweringUi : public ScriptedUi {
 public:
  DialogResult MessageBox(std::string_view text, std::string_view, MessageStyle) override {
    messages.push_back(std::string(text));
    return DialogResult::Ok;
  }
  FileDialogAnswer OpenFileDialog(const FileDialogRequest&) override { return {}; }
  FileListAnswer OpenFilesDialog(const FileDialogRequest&) override { return {}; }
  std::vector<std::string> messages;
};

bool SameSamples(const fpbuffer& a, const fpbuffer& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels) return false;
  for (int c = 0; c < a.channels; ++c) {
    if (std::memcmp(a.plane[c].x, b.plane[c].x, sizeof(float) * size_t(a.n)) != 0) return false;
  }
  return true;
}

float Busy(int c, int x, int y) {
  return (x > kW / 2 ? 170.0f : 40.0f) + 2.0f * float(y + c) + float(PixelHash(c, x, y) % 25u);
}

class SettingsFitTest : public ZepTest {
 protected:
  void TearDown() override {
    SetWorkPollUnits(0);
    ZepTest::TearDown();
  }
  AnsweringUi answers;
  FirstPollWatch watch;
  FakeHost host;
  CImageView v{&host};
};
}  // namespace

// At the value that makes the most work, a kernel or window sized by the setting alone is
// larger than any memory: the command refuses at once (no poll, "Out of memory", the picture
// as it was), or it has no such plane and starts its work holding none. A command that made
// part of such a kernel first (the Gaussian-weighted median's and the Mexican hat's taps,
// 2^30 of them, 4 GB, which the memory here allows) and only then asked for the square of
// them ran for minutes before its refusal: here it holds that part at its first poll.
TEST_F(SettingsFitTest, ASettingThatCanNeverFitIsRefusedBeforeTheWork) {
  struct Named {
    CommandId id;
    const char* field;
    const char* mode;
    double modeValue;
    bool refused = false;
  } named[] = {{cmd::Median, "medianRadius", "medianGaussianWeighted", 1},
               {cmd::UnsharpMask, "unsharpRadius", "unsharpMode", 4}};
  int polled = 0;
  for (const WorkSetting& c : WorkScalingSettings()) {
    SCOPED_TRACE(std::string(CommandIdName(int(c.id))) + ", " + c.field->name + " " +
                 std::to_string(c.heaviest) +
                 (c.mode ? ", " + std::string(c.mode->name) + " " + std::to_string(c.modeValue)
                         : std::string()));
    CopySettings(LiveSettings(), DefaultSettings());
    if (c.mode != nullptr) WriteNumber(LiveSettings(), *c.mode, c.modeValue);
    WriteNumber(LiveSettings(), *c.field, c.heaviest);
    SetAutoQuery(false);
    v.current = 0;
    for (int i = 0; i < 2; ++i) {
      v.layers[i] = FilledImage(kW, kH, Busy);
      v.bitmaps[i] = DisplayBitmap(kW, kH);
      v.layers[i].todib(v.bitmaps[i].toprow());
    }
    const fpbuffer before = v.layers[0];
    answers.messages.clear();
    watch.polls = 0;
    watch.heldAtFirstPoll = 0;
    SetWorkPollUnits(1 << 12);
    v.Dispatch(c.id);
    if (watch.polls > 0) {
      ++polled;
      EXPECT_EQ(watch.heldAtFirstPoll, 0u) << "the work started beside a plane the setting sized";
      continue;
    }
    // The memory report of the plane refused, or the road's advice after a refusal that
    // said nothing itself.
    const bool outOfMemory =
        !answers.messages.empty() && answers.messages[0].rfind("Out of memory!", 0) == 0;
    const bool memoryRefused =
        outOfMemory ||
        (!answers.messages.empty() &&
         answers.messages.back() == "Try using \"Destroy Floating Point Buffer\" option!");
    if (memoryRefused) {
      EXPECT_TRUE(SameSamples(v.layers[0], before)) << "refused, yet the picture changed";
    }
    for (Named& n : named) {
      if (c.id == n.id && c.field == &FieldNamed(n.field) && c.mode == &FieldNamed(n.mode) &&
          c.modeValue == n.modeValue) {
        n.refused = outOfMemory;
      }
    }
  }
  for (const Named& n : named) EXPECT_TRUE(n.refused) << n.field << " under " << n.mode;
  // The picture is one the commands really process: most start their work.
  EXPECT_GT(polled, 500);
}
