// Every command's enabled, checked and menu-text state in a few window states, against a
// recorded sweep (tests/data/command_states.txt): the update handlers may move between the
// window and the operation families, but no command may change what it offers the user.
// With ZEP_WRITE_PINS set (scripts/pins) the sweep is written instead of compared.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/imageview.h"
#include "ops/filters/noise.h"
#include "ops/ifs/ifs.h"
#include "ops/inpaint/inpaint.h"
#include "ops/resize/seamcarve.h"
#include "ops/stacking/align.h"
#include "ops/stacking/stacking.h"
#include "params/blockrows.h"
#include "params/blocks/file.h"
#include "params/commands.h"
#include "params/recordoptions.h"
#include "support/pins.h"
#include "support/zep_test.h"

namespace {
// Fills every channel of a layer and gives it its bitmap.
void Load(CImageView& v, int layer, int w, int h, CSpaceCode code = 0x17) {
  fpbuffer& f = v.layers[size_t(layer)];
  f.dim(w, h, 0x17);
  for (int c = 0; c < 3; ++c) f.plane[c].ramp(float(10 * c), 1.0f);
  f.convert(code);
  v.bitmaps[size_t(layer)] = DisplayBitmap(w, h);
}

void AddMask(fpbuffer& f) {
  f.mask.dim(f.width, f.height);
  f.mask.set(1, 1, true);
}

// The family state every family-dependent command looks at, all present.
void GiveFamilyState(CImageView& v) {
  v.FamilyState<ops::stacking::AlignmentTemplate>().pyramid.dim(2, 4, 4);
  for (matrix& levels : v.FamilyState<ops::stacking::BrightnessTemplate>().levels)
    levels = matrix(3, 1);
  ProfileOf(v).levels = 2;
  ProfileOf(v).code = 0x17;
  v.FamilyState<SeamUnmarkedImage>().image.copy(v.currentLayer());
  for (matrix& m : TextureModel()) m = matrix(2, 2);
}

// The texture model and the IFS command's temporary file outlive the window that made them.
void DropProcessFamilyState() {
  for (matrix& m : TextureModel()) m = matrix();
  IfsReopenable() = false;
}

struct WindowState {
  const char* name;
  std::function<void(CImageView&)> build;
};

const WindowState kStates[] = {
    {"empty", [](CImageView&) {}},
    {"bitmap",
     [](CImageView& v) {
       v.currentBitmap() = DisplayBitmap(5, 4);
       v.filePresent = true;
     }},
    {"float",
     [](CImageView& v) {
       Load(v, 0, 70, 60);
       v.dragStart = {0, 0};
       v.dragEnd = {60, 55};
     }},
    // Two equal masked layers, every piece of family state, and every flag and option on.
    {"rich",
     [](CImageView& v) {
       Load(v, 0, 64, 64);
       Load(v, 1, 64, 64);
       AddMask(v.layers[0]);
       AddMask(v.layers[1]);
       v.dragStart = {2, 3};
       v.dragEnd = {60, 62};
       v.sequence = {"a.png", "b.png"};
       v.filePresent = true;
       v.paintMode = true;
       v.cropBothLayers = true;
       v.showCombined = true;
       v.showBottomThroughMask = true;
       v.normalView = false;
       v.channelView = 3;
       v.queueIndex = 4;
       v.queuePoints[4] = {5, 6};
       v.queueColours[4] = {1, 2, 3, 4};
       Flags().Recording = true;
       IfsReopenable() = true;
       LiveBlock<FileParams>().noFloatBuffersOnRead = 1;
       LiveOptions().autoQuery = LiveOptions().autoMenu = LiveOptions().conditional = 0;
       LiveOptions().soundOnCompletion = LiveOptions().monitorWakeAtCompletion =
           LiveOptions().monitorSleepAtStart = 1;
       GiveFamilyState(v);
     }},
    // Unequal layers, the second current in another space, a part of a texture model and a
    // drag too small for a noise profile.
    {"uneven",
     [](CImageView& v) {
       Load(v, 0, 40, 30);
       Load(v, 1, 20, 30, 0x20000 | 5);
       v.current = 1;
       AddMask(v.layers[1]);
       v.dragStart = {10, 10};
       v.dragEnd = {12, 40};
       TextureModel()[0] = matrix(2, 2);
     }},
};

std::string Escaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\t') {
      out += "\\t";
    } else {
      out += ch;
    }
  }
  return out;
}

// One line per state and command: state, command name, the update handler's enabled and
// checked, the menu item's enabled, and the menu text.
std::string Sweep() {
  std::ostringstream out;
  for (const WindowState& state : kStates) {
    SetLiveDefaults();
    Flags() = CommandFlags();
    CImageView v;
    state.build(v);
    for (int id : CImageView::CommandIds()) {
      const CommandState s = v.QueryCommand(id);
      const CommandState menu = v.QueryMenuItem(id);
      out << state.name << ' ' << CommandIdName(id) << ' ' << s.enabled << ' ' << s.checked << ' '
          << menu.enabled << " \"" << Escaped(s.text) << "\"\n";
    }
    DropProcessFamilyState();
  }
  Flags() = CommandFlags();
  SetLiveDefaults();
  return out.str();
}

class CommandStatesTest : public ZepTest {};
}  // namespace

TEST_F(CommandStatesTest, EveryCommandOffersWhatItOfferedInEveryWindowState) {
  const std::string sweep = Sweep();
  const std::filesystem::path file = TestData() / "command_states.txt";
  if (RewritePin(file, sweep)) GTEST_SKIP() << "written to " << file;
  const std::string recorded = ReadBytes(file);
  ASSERT_FALSE(recorded.empty()) << file;
  // Line by line, so that a failure names the command and the state.
  std::istringstream want(recorded), got(sweep);
  std::string a, b;
  int line = 0;
  while (std::getline(want, a)) {
    ++line;
    ASSERT_TRUE(std::getline(got, b)) << "the sweep ends before line " << line << ": " << a;
    EXPECT_EQ(b, a) << "line " << line;
  }
  EXPECT_FALSE(std::getline(got, b)) << "the sweep has more lines than recorded: " << b;
}
