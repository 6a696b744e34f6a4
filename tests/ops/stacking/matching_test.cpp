// Layer matching through the dispatcher: the current layer (0) matched to the other one.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "app/menus.h"
#include "params/blocks/layer.h"
#include "params/commandids/layer.h"
#include "params/commandids/program.h"
#include "params/commandids/stack.h"
#include "params/commands.h"
#include "params/pageids/layer.h"
#include "params/pageids/misc.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "support/dialog_scripts.h"
#include "support/zep_test.h"

namespace {
using Id = CommandId;

// A reference value in range (a multiple of 4, so its half is exact) for pixel k of
// channel c.
float Reference(int c, int k) { return float(20 + 4 * ((7 * k + 13 * c) % 50)); }

class MatchTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    LiveOptions().autoQuery = 0;
  }
  LayerParams& P() { return LiveBlock<LayerParams>(); }

  // Both layers w x h: layer 1 the reference, layer 0 (current) its half.
  void HalfOfReference(CImageView& w, int width, int height, CSpaceCode code = cspace::kDefault) {
    // The match commands are enabled only when both layers share one size, so both layers get the
    // same dimensions and colour code and a display bitmap of that size.
    for (int l = 0; l < 2; ++l) {
      w.layers[size_t(l)].dim(width, height, code);
      w.bitmaps[size_t(l)] = DisplayBitmap(width, height);
    }
    // Only channels 0 to 2 are filled. Reference(c, k) is 20 + 4m with m in 0..49, so it runs from
    // 20 to 216 and its half is exact: c = 0, k = 1 gives m = 7, a reference of 48 and a current
    // value of 24.
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < width * height; ++k) {
        w.layers[1].plane[c].x[k] = Reference(c, k);
        w.layers[0].plane[c].x[k] = 0.5f * Reference(c, k);
      }
    }
  }

  // The host is declared before the view, and members are initialised in declaration order, so the
  // host exists when v takes its address.
  FakeHost host;
  CImageView v{&host};
};

// Root-mean-square difference of two planes.
double Rmse(const matrix& a, const matrix& b) {
  // Sums in double so that float differences are squared without float rounding. The mean is over
  // a.n pixels.
  double s = 0;
  for (int k = 0; k < a.n; ++k) s += (double(a.x[k]) - b.x[k]) * (double(a.x[k]) - b.x[k]);
  return std::sqrt(s / a.n);
}
}  // namespace

TEST_F(MatchTest, TheCommandsAreLayerAndStackingMenuItems) {
  struct Item {
    Id id;
    Menu menu;
    const char* submenu;
    const char* text;
  };
  // EXPECT_STREQ compares exactly, so each text must match character for character, including the
  // trailing space of the levels item.
  const Item items[] = {
      {cmd::LsMatch2, Menu::Layer, "Match Top to Bottom", "LS Match Top to Bottom (2 Parameter)"},
      {cmd::LsMatch1, Menu::Layer, "Match Top to Bottom", "LS Match Top to Bottom (1 Parameter)"},
      {cmd::LadMatch1, Menu::Layer, "Match Top to Bottom", "LAD Match Top to Bottom (1 Parameter)"},
      {cmd::WaveletMatch, Menu::Layer, "Match Top to Bottom", "Wavelet Match Top to Bottom"},
      {cmd::MatchLevels, Menu::Layer, "Match Top to Bottom", "Match Top to Bottom by Levels "},
      {cmd::CreateBrightnessContrastTemplate, Menu::Stacking, nullptr,
       "Create Brightness/Contrast Template"},
      {cmd::DestroyBrightnessContrastTemplate, Menu::Stacking, nullptr, "Destroy Template"},
      {cmd::Adjustment, Menu::Stacking, nullptr, "Set F2 for Adjustment"},
  };
  // Every menu item with a matching id is checked, so a duplicate entry must agree too. One
  // occurrence is enough for found.
  for (const Item& item : items) {
    SCOPED_TRACE(item.text);
    EXPECT_TRUE(IsCommandBuilt(int(item.id)));
    bool found = false;
    for (const MenuItem& m : MenuItems()) {
      if (m.id != int(item.id)) continue;
      found = true;
      EXPECT_EQ(m.menu, int(item.menu));
      EXPECT_STREQ(m.text, item.text);
      if (item.submenu) {
        EXPECT_STREQ(m.submenu, item.submenu);
      } else {
        // A null submenu means the item sits directly in its menu rather than under "Match Top to
        // Bottom".
        EXPECT_EQ(m.submenu, nullptr);
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(MatchTest, TheMatchesNeedTwoLayersOfOneSize) {
  const Id matches[] = {cmd::LsMatch2, cmd::LsMatch1, cmd::LadMatch1, cmd::WaveletMatch,
                        cmd::MatchLevels};
  // The fixture's view has no layers set up yet, so every match starts disabled.
  for (Id id : matches) EXPECT_FALSE(v.QueryCommand(id).enabled);
  HalfOfReference(v, 4, 3);
  for (Id id : matches) EXPECT_TRUE(v.QueryCommand(id).enabled);
  // 3 x 4 has the same 12 pixels as the current 4 x 3 layer, so this shows that the size check
  // compares width and height, not the pixel count.
  v.layers[1].dim(3, 4, cspace::kDefault);
  const std::vector<float> before(v.layers[0].plane[0].x, v.layers[0].plane[0].x + 12);
  for (Id id : matches) {
    EXPECT_FALSE(v.QueryCommand(id).enabled);
    // A disabled command is still dispatched; the comparison below shows it changes nothing in the
    // current layer.
    v.Dispatch(id);  // dropped
  }
  EXPECT_EQ(std::vector<float>(v.layers[0].plane[0].x, v.layers[0].plane[0].x + 12), before);
}

// The current layer is half the reference wherever a pair enters the fit. The pairs that
// must stay out of it are made to disagree: a reference out of [0, 255], and with a mask
// in force (Cond on) the unmasked pixels. Every matched channel then has gain 2 and each corrected
// pixel doubles; a channel not matched, or a pixel not corrected, keeps its value.
TEST_F(MatchTest, MatchesOfHalfTheReference) {
  struct Case {
    const char* name;
    Id id;
    bool cond;
    CSpaceCode code;
    bool imageMask;      // the image's own mask holds the even pixels
    bool onlyMaskInput;  // the mask limits the pairs alone
    bool selection;      // a painted selection of the odd pixels: never in play
    const char* status;  // the pixel-information text after the command
    std::array<bool, 3> matched;
    bool allCorrected;  // every pixel, else the masked ones
  };
  // LS1 and LAD1 report one gain per channel in the pixel-information text; the LS2 cases expect
  // that text empty.
  const char* two = "coefs = [2.000000, 2.000000, 2.000000]";
  // With only channel 0 visible under Cond, the other gains are reported as 0.
  const char* first = "coefs = [2.000000, 0.000000, 0.000000]";
  // clang-format off
  const Case cases[] = {
      {"LS1", cmd::LsMatch1, false, cspace::kDefault, false, false, false, two, {1, 1, 1}, true},
      {"LAD1", cmd::LadMatch1, false, cspace::kDefault, false, false, false, two, {1, 1, 1}, true},
      {"LS2", cmd::LsMatch2, false, cspace::kDefault, false, false, false, "", {1, 1, 1}, true},
      {"LS1 Cond, channel 0 visible", cmd::LsMatch1, true, cspace::kRGB | 1, false, false, false,
       first, {1, 0, 0}, true},
      {"LAD1 Cond, channel 0 visible", cmd::LadMatch1, true, cspace::kRGB | 1, false, false, false,
       first, {1, 0, 0}, true},
      {"LS2 Cond, channels 0 and 2", cmd::LsMatch2, true, cspace::kRGB | 5, false, false, false, "",
       {1, 0, 1}, true},
      {"LS1 Cond, image mask", cmd::LsMatch1, true, cspace::kDefault, true, false, false, two,
       {1, 1, 1}, false},
      {"LAD1 Cond, image mask, only mask input", cmd::LadMatch1, true, cspace::kDefault, true, true,
       false, two, {1, 1, 1}, true},
      {"LS2 Cond, image mask", cmd::LsMatch2, true, cspace::kDefault, true, false, false, "",
       {1, 1, 1}, false},
      {"LS1 Cond, selection only", cmd::LsMatch1, true, cspace::kDefault, false, false, true, two,
       {1, 1, 1}, true},
      {"LS1 image mask without Cond", cmd::LsMatch1, false, cspace::kDefault, true, false, false,
       two, {1, 1, 1}, true},
  };
  // clang-format on
  const int w = 6, h = 5, n = w * h;
  // In the image-mask cases only even pixels are masked, so these two odd pixels are neither in
  // the fit nor corrected.
  const int outOfRange[] = {3, 17};  // odd, so outside the mask as well
  // Each case gets a fresh window, but the live options and LayerParams are shared, so conditional
  // and onlyMaskInput are written anew every case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CImageView win(&host);
    HalfOfReference(win, w, h, c.code);
    LiveOptions().conditional = c.cond ? 1 : 0;
    P().onlyMaskInput = c.onlyMaskInput ? 1 : 0;
    fpbuffer& cur = win.layers[0];
    fpbuffer& ref = win.layers[1];
    for (int ch = 0; ch < 3; ++ch) {
      for (int k : outOfRange) {
        // The reference lies outside [0, 255] here: 300 in channel 0 and -4 elsewhere. The current
        // value of 37 is not half of either, so a fit that took these pairs in would not give a
        // gain of exactly 2. Where corrected, the pixel becomes 74.
        ref.plane[ch].x[k] = ch == 0 ? 300.0f : -4.0f;
        cur.plane[ch].x[k] = 37.0f;
      }
    }
    if (c.imageMask) {
      cur.mask = bitmask(w, h);
      for (int k = 0; k < n; k += 2) cur.mask.setbit(k, true);
      // With Cond on, the unmasked odd pixels are set to a third of the reference. A fit that used
      // them would give a gain other than 2, and an uncorrected odd pixel keeps this third.
      for (int ch = 0; ch < 3 && c.cond; ++ch) {
        for (int k = 1; k < n; k += 2) cur.plane[ch].x[k] = ref.plane[ch].x[k] / 3.0f;
      }
    }
    if (c.selection) {
      win.selection = bitmask(w, h);
      // The selection covers the odd pixels; the selection case still expects every pixel
      // corrected with gain 2.
      for (int k = 1; k < n; k += 2) win.selection.setbit(k, true);
    }
    const fpbuffer before(cur);
    win.Dispatch(c.id);
    EXPECT_EQ(win.pixelInfoText, c.status);
    for (int ch = 0; ch < 3; ++ch) {
      for (int k = 0; k < n; ++k) {
        // A pixel is expected doubled only in a matched channel, and then either everywhere or
        // just at the even, masked pixels. In "LS1 Cond, channel 0 visible", channel 1 is not
        // matched, so it keeps its value.
        const bool corrected = c.matched[size_t(ch)] && (c.allCorrected || k % 2 == 0);
        const float want = corrected ? 2.0f * before.plane[ch].x[k] : before.plane[ch].x[k];
        // LS2 is compared within 1e-3; the one-parameter matches must give the doubled value
        // exactly.
        if (c.id == cmd::LsMatch2) {
          ASSERT_NEAR(cur.plane[ch].x[k], want, 1e-3f) << ch << " " << k;
        } else {
          ASSERT_EQ(cur.plane[ch].x[k], want) << ch << " " << k;
        }
      }
    }
    EXPECT_EQ(ref.plane[0].x[3], 300.0f);  // the reference is only read
  }
}

TEST_F(MatchTest, WaveletMatchTakesChannelsZeroToTwoWhateverCond) {
  for (bool lad : {false, true}) {
    SCOPED_TRACE(lad ? "LAD" : "LS");
    CImageView win(&host);
    // The code makes only channel 0 visible and Cond is on, yet all three channels are expected to
    // reach the reference.
    HalfOfReference(win, 40, 36, cspace::kRGB | 1);
    LiveOptions().conditional = 1;
    P().waveletMatchLad = lad ? 1 : 0;
    // With no wavelet levels, both the LS and the LAD variants must bring every pixel to within
    // 1e-3 of the reference, which is exactly twice the current layer.
    P().waveletLevels = 0;
    win.Dispatch(cmd::WaveletMatch);
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < win.layers[0].n; ++k) {
        ASSERT_NEAR(win.layers[0].plane[c].x[k], win.layers[1].plane[c].x[k], 1e-3f) << c;
      }
    }
  }
}

TEST_F(MatchTest, LevelsMatchFollowsCond) {
  LiveOptions().conditional = 1;
  // kRGB | 2 makes channel 1 alone visible, so under Cond only channel 1 is matched.
  HalfOfReference(v, 10, 10, cspace::kRGB | 2);
  const fpbuffer before(v.layers[0]);
  v.Dispatch(cmd::MatchLevels);
  for (int c = 0; c < 3; ++c) {
    const double d = Rmse(v.layers[0].plane[c], v.layers[1].plane[c]);
    if (c == 1) {
      EXPECT_LT(d, 5.0);  // a monotone stretch of a non-monotone map: close, not exact
    } else {
      // The channels outside the mask must be bit-for-bit unchanged.
      EXPECT_EQ(Rmse(v.layers[0].plane[c], before.plane[c]), 0.0);
    }
  }
}

// On a gamma curve with noise the levels match follows the curve about as well as the
// histogram matching of an independent library, and far better than one straight line.
TEST_F(MatchTest, LevelsMatchOfAGammaCurveBesideHistogramMatching) {
  const char* python = "/usr/bin/python3";
  // The comparison runs a Python script that imports skimage; a nonzero exit from the import probe
  // skips the test.
  if (std::system((std::string(python) + " -c 'import skimage' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "python3-skimage is not installed";
  }
  const int w = 96, h = 80;
  CImageView levels(&host), line(&host);
  // A linear congruential generator that wraps mod 2^32 through unsigned arithmetic. The fixed
  // seed makes the picture and noise the same on every run.
  uint32_t seed = 12345;
  auto uniform = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // Takes the top 24 bits and adds 0.5, so the value lies strictly inside (0, 1). The log in the
    // Box–Muller step below therefore never sees 0; the smallest value is 0.5 / 2^24.
    return (double(seed >> 8) + 0.5) / double(1 << 24);
  };
  for (CImageView* win : {&levels, &line}) {
    for (int l = 0; l < 2; ++l) {
      win->layers[size_t(l)].dim(w, h, cspace::kDefault);
      win->bitmaps[size_t(l)] = DisplayBitmap(w, h);
    }
  }
  // x: an 8-bit picture (many ties); y = 255 (x / 255)^0.6 with Gaussian noise of 2 levels.
  for (int k = 0; k < w * h; ++k) {
    // x is an integer from 0 to 255.
    const float x = std::floor(float(uniform() * 256.0));
    // A Box–Muller draw of a standard normal value from two uniforms.
    const double noise = std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307 * uniform());
    // The value 255 (x / 255)^0.6 is 0 at x = 0 and 255 at x = 255. The noise is scaled to a
    // standard deviation of 2.
    const float y = float(255.0 * std::pow(x / 255.0, 0.6) + 2.0 * noise);
    for (CImageView* win : {&levels, &line}) {
      win->layers[0].plane[0].x[k] = x;
      win->layers[1].plane[0].x[k] = y;
    }
  }
  const std::filesystem::path xs = home / "x.f32", ys = home / "y.f32", out = home / "m.f32";
  // The planes are written and read as raw float32 in machine byte order, w*h values each.
  const size_t bytes = size_t(w * h) * sizeof(float);
  std::ofstream(xs, std::ios::binary)
      .write(reinterpret_cast<const char*>(levels.layers[0].plane[0].x), std::streamsize(bytes));
  std::ofstream(ys, std::ios::binary)
      .write(reinterpret_cast<const char*>(levels.layers[1].plane[0].x), std::streamsize(bytes));
  // The script takes the input, reference and output paths in that order, each single-quoted.
  const std::string cmd = std::string(python) + " " + ZEP_SOURCE_DIR +
                          "/tests/ops/stacking/reference/match_histograms.py '" + xs.string() +
                          "' '" + ys.string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  matrix theirs(w, h);
  std::ifstream(out, std::ios::binary)
      .read(reinterpret_cast<char*>(theirs.x), std::streamsize(bytes));

  // Both windows use code kRGB | 1, so under Cond only channel 0, the only channel filled, is
  // matched.
  LiveOptions().conditional = 1;  // channel 0 alone
  for (CImageView* win : {&levels, &line}) win->layers[0].setcode(cspace::kRGB | 1);
  levels.Dispatch(cmd::MatchLevels);
  line.Dispatch(cmd::LsMatch2);
  const matrix& y = levels.layers[1].plane[0];
  const double ours = Rmse(levels.layers[0].plane[0], y);
  const double peer = Rmse(theirs, y);
  const double straight = Rmse(line.layers[0].plane[0], y);
  // The three RMSEs go into the test report as properties, as well as to stdout.
  RecordProperty("levels", std::to_string(ours));
  RecordProperty("match_histograms", std::to_string(peer));
  RecordProperty("ls2", std::to_string(straight));
  // The levels match must come within twice skimage's error and under half the error of the
  // straight-line LS2 fit.
  EXPECT_LT(ours, 2.0 * peer);
  EXPECT_LT(ours, 0.5 * straight);
  std::printf("RMSE: levels %.4f, match_histograms %.4f, LS2 %.4f\n", ours, peer, straight);
}

TEST_F(MatchTest, CtrlSelectsAndThePageOpensOnTheCommandsRow) {
  struct Case {
    Id id;
    int row;
  };
  // Each command's page opens with the focus on this row.
  const Case cases[] = {{cmd::LsMatch2, 2},
                        {cmd::LsMatch1, 2},
                        {cmd::LadMatch1, 2},
                        {cmd::WaveletMatch, 11},
                        {cmd::MatchLevels, 7}};
  HalfOfReference(v, 5, 4);
  const fpbuffer before(v.layers[0]);
  // With autoQuery on, the page opens on each dispatch; the script checks the page and the focused
  // row, then answers Ok.
  LiveOptions().autoQuery = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.id));
    ui.ExpectProperties([&c](Dialog2& d) {
      EXPECT_EQ(d.CurrentPage(), page::kMatchTopToBottom);
      EXPECT_EQ(d.FocusRow(), c.row);
      return DialogResult::Ok;
    });
    // Holding Ctrl makes the command the F2 operation without running it, so the current layer
    // stays unchanged.
    Flags().CtrlHeld = true;
    v.Dispatch(c.id);
    EXPECT_EQ(v.f2OperationId, int(c.id));
    EXPECT_EQ(Rmse(v.layers[0].plane[0], before.plane[0]), 0.0);
  }
}

// A program recorded with its own LayerParams plays them back, all 18 words, whatever
// the settings of the moment.
TEST_F(MatchTest, ARecordedProgramReplaysTheLayerSettings) {
  // The recorded step is compared with memcmp over the whole block, so the block must be exactly
  // 18 four-byte words.
  static_assert(sizeof(LayerParams) == 18 * 4);
  // Every field is then overwritten away from its live value, so a replay that read the live block
  // would differ.
  LayerParams recorded = LiveBlock<LayerParams>();
  recorded.layerCoefficient = 0.3f;
  recorded.canvasRed = 10;
  recorded.canvasGreen = 20;
  recorded.canvasBlue = 30;
  recorded.minimumForInclusion = 30;
  recorded.maximumForInclusion = 150;
  recorded.bottomLayerWeight = 0.7f;
  recorded.onlyMaskInput = 1;
  recorded.waveletLevels = 2;
  recorded.waveletMatchLad = 1;
  recorded.levelsPercentile = 20;
  recorded.levelsIncrement = 10;
  recorded.cloningIterations = 25;
  recorded.cloningMode = 3;
  recorded.outsideWeight = 0.1f;
  recorded.insideWeight = 0.01f;
  recorded.usePyramid = 1;
  const Id steps[] = {cmd::LsMatch1, cmd::MatchLevels, cmd::WaveletMatch};

  // A current layer that no single gain maps onto the reference.
  auto draw = [this](CImageView& w) {
    // The current layer becomes 8 sqrt(half the reference): a reference of 20 gives 8 sqrt(10),
    // about 25.3. This is not linear, so the three steps can give different pictures under
    // different settings.
    HalfOfReference(w, 12, 10);
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < w.layers[0].n; ++k) {
        w.layers[0].plane[c].x[k] = std::sqrt(w.layers[0].plane[c].x[k]) * 8.0f;
      }
    }
  };
  // Raw bytes of the three planes, so equality is bit-exact, including the sign of zero.
  auto bytes = [](const fpbuffer& f) {
    std::string b;
    for (int c = 0; c < 3; ++c)
      b.append(reinterpret_cast<const char*>(f.plane[c].x), size_t(f.n) * sizeof(float));
    return b;
  };
  CImageView direct(&host);
  draw(direct);
  LiveBlock<LayerParams>() = recorded;
  // F2Active is set before every dispatch, so each step runs with the recorded block and no page.
  for (Id id : steps) {
    Flags().F2Active = true;
    direct.Dispatch(id);
  }
  LiveBlock<LayerParams>().SetDefaults();

  CImageView recording(&host);
  draw(recording);
  // The first RecordProgram starts recording; the second, after the steps, ends it once the steps
  // page is answered.
  recording.Dispatch(cmd::RecordProgram);
  LiveBlock<LayerParams>() = recorded;
  for (Id id : steps) {
    Flags().CtrlHeld = true;
    // Ctrl selects the command, and F2ProgrammedOperation then runs and records it.
    recording.Dispatch(id);  // selects
    recording.Dispatch(cmd::F2ProgrammedOperation);
  }
  ui.ExpectProperties(TypeAndOk(page::kSteps1To16));
  recording.Dispatch(cmd::RecordProgram);
  const RecordedProgram& program = LiveBlock<RecordedProgram>();
  ASSERT_EQ(program.stepCount, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(std::memcmp(program.steps[k].bytes, &recorded, sizeof recorded), 0) << k;
  }
  EXPECT_EQ(bytes(recording.layers[0]), bytes(direct.layers[0]));

  CImageView played(&host);
  draw(played);
  // With the live block at defaults, a replay that equals the direct run must take its settings
  // from the program.
  LiveBlock<LayerParams>().SetDefaults();
  played.Dispatch(cmd::RunProgram);
  EXPECT_EQ(bytes(played.layers[0]), bytes(direct.layers[0]));

  // The defaults would have given another picture.
  CImageView defaults(&host);
  draw(defaults);
  // The run uses the live LayerParams as they stand after the replay; that its picture differs
  // shows the recorded settings mattered.
  for (Id id : steps) {
    Flags().F2Active = true;
    defaults.Dispatch(id);
  }
  EXPECT_NE(bytes(defaults.layers[0]), bytes(direct.layers[0]));
}
