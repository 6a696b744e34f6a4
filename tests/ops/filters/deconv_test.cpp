// Regularized Deconvolution through the image window's dispatcher: its dialogs and
// prompts, the operator lists, Convolve, the per-channel driver with its enlargement
// shortcut and scratch files, and what a solve gains on a blurred picture.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/flags.h"
#include "app/imageview.h"
#include "image/colorspace.h"
#include "numeric/core/bitmask.h"
#include "numeric/resample/resample.h"
#include "numeric/solvers/directional.h"
#include "numeric/solvers/regularize.h"
#include "ops/filters/deconv.h"
#include "ops/filters/degradation.h"
#include "ops/filters/regularizers.h"
#include "params/blocks/deconv.h"
#include "params/commandids/blur.h"
#include "params/commandids/program.h"
#include "params/pageids/blur.h"
#include "params/program.h"
#include "params/record.h"
#include "params/recordoptions.h"
#include "platform/programdir.h"
#include "support/dialog_scripts.h"
#include "support/zep_test.h"

namespace {
// Regularized Deconvolution, reached through the window's Dispatch.
constexpr CommandId kDecon = cmd::RegularizedDeconvolution;
// Values of deconvMethod as these tests use them; 3 is the Warning mode, and Convolve only applies
// the blur model, reducing the picture where the type scales it.
constexpr int kLAD = 0, kLS = 1, kConvolve = 2;

// A smooth pattern within 120 plus or minus 80, shifted in phase per channel so no two channels
// are equal.
float Texture(int c, int x, int y) {
  return 120.0f + 50.0f * std::sin(0.9f * x + 0.3f * c) * std::cos(0.7f * y) +
         30.0f * std::sin(0.35f * (x + 2 * y));
}

// The plane's float storage as raw bytes; an n below zero gives an empty string.
std::string Bytes(const matrix& m) {
  return std::string(reinterpret_cast<const char*>(m.x), size_t(std::max(m.n, 0)) * sizeof(float));
}

// Peak signal-to-noise ratio against a peak of 255; identical planes make s zero and the result
// infinite.
double Psnr(const matrix& a, const matrix& b) {
  double s = 0.0;
  for (int k = 0; k < a.n; ++k) s += (double(a.x[k]) - b.x[k]) * (double(a.x[k]) - b.x[k]);
  return 10.0 * std::log10(255.0 * 255.0 / (s / a.n));
}

class DeconvTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    // Saves the recorded program block here and restores it in TearDown, because one test records
    // a step into it.
    program_ = LiveBlock<RecordedProgram>();  // the defaults keep the steps: one test records
    LiveOptions().autoQuery = 0;              // no page unless a test turns them on
    LiveOptions().conditional = 0;
    // Least squares with at most 30 iterations keeps each run short; tests raise the limit where
    // the result's quality is measured.
    P().deconvMethod = kLS;
    P().lsMaxIterations = 30;
    P().lsMinIterations = 1;
  }
  void TearDown() override {
    // The weights are global state a run leaves behind, reset so the next test starts from
    // defaults.
    CurrentRegularizerWeights() = RegularizerWeights();
    LiveBlock<RecordedProgram>() = program_;
    ZepTest::TearDown();
  }
  static DeconvParams& P() { return LiveBlock<DeconvParams>(); }
  // Fills every channel of the current layer from f; code chooses the colour space and which
  // channels are visible.
  void Picture(int w, int h, float (*f)(int, int, int) = Texture,
               CSpaceCode code = cspace::kDefault) {
    fpbuffer& image = v.currentLayer();
    image.dim(w, h, code);
    for (int c = 0; c < image.channels; ++c)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.plane[c].z[y][x] = f(c, x, y);
  }
  fpbuffer& Image() { return v.currentLayer(); }
  // Names in the scratch directory beginning with "temp": an rfind at position 0 tests for a
  // prefix.
  static std::vector<std::string> ScratchFilesLeft() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(ScratchDirectory())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("temp", 0) == 0) names.push_back(name);
    }
    return names;
  }

  FakeHost host;
  CImageView v{&host};
  RecordedProgram program_;
};
}  // namespace

// With pages on, the Warning method shows its message, then the main page, and even after OK the
// picture is untouched.
TEST_F(DeconvTest, WarningModeShowsTheBoxAndThePageAndRunsNothing) {
  LiveOptions().autoQuery = 1;
  P().deconvMethod = 3;
  Picture(12, 10);
  const std::string before = Bytes(Image().plane[0]);
  ui.ExpectMessage(
      "These operations can take hours or days to complete.  Please, read instruction manual.");
  ui.ExpectProperties(TypeAndOk(page::kDeconvolution));
  v.Dispatch(kDecon);
  ui.VerifyAllAnswered();
  EXPECT_EQ(Bytes(Image().plane[0]), before);
}

// Both slope weights at zero leave no regularizer; least squares first shows its two weight pages,
// Convolve does not, then the message appears and the main page opens again, cancelled here.
TEST_F(DeconvTest, WithoutARegularizerTheMessageAndThePageAgain) {
  DeconvParams& p = P();
  p.weightSlopesHV = p.weightSlopesDiagonal = 0;
  Picture(12, 10);
  const std::string before = Bytes(Image().plane[0]);
  for (int mode : {kLS, kConvolve}) {
    SCOPED_TRACE(mode);
    p.deconvMethod = mode;
    LiveOptions().autoQuery = 1;
    ui.ExpectProperties(TypeAndOk(page::kDeconvolution));
    if (mode != kConvolve) {
      ui.ExpectProperties(TypeAndOk(page::kRegularizationWeights1));
      ui.ExpectProperties(TypeAndOk(page::kRegularizationWeights2));
    }
    ui.ExpectMessage("At least one regularization constraint must be specified.\nTry Again");
    ui.ExpectProperties(CancelOn(page::kDeconvolution));
    v.Dispatch(kDecon);
    ui.VerifyAllAnswered();
    // Without pages the message comes once and the command ends.
    LiveOptions().autoQuery = 0;
    ui.ExpectMessage("At least one regularization constraint must be specified.\nTry Again");
    v.Dispatch(kDecon);
    ui.VerifyAllAnswered();
    EXPECT_EQ(Bytes(Image().plane[0]), before);
  }
}

// Type 10 asks for a count and coefficients in each direction; 22 is over the limit of 21, so the
// first answer is refused and asked again.
TEST_F(DeconvTest, CustomKernelsArePromptedAndNormalised) {
  DeconvParams& p = P();
  p.deconvMethod = kConvolve;
  p.psfType = 10;
  p.customKernelHCount = p.customKernelVCount = 5;
  Picture(9, 8);
  const matrix before = Image().plane[1];
  ui.ExpectPrompt(Enter("22, 1"));
  ui.ExpectMessage("Bad entry.\nNumber of coefficients must be between 1 and 21.\nTry again.");
  ui.ExpectPrompt([](Dialog1& d) {
    EXPECT_EQ(d.title, "Horizontal");
    d.text = "3, 1";
    return DialogResult::Ok;
  });
  ui.ExpectPrompt(Enter("1,2,1"));
  ui.ExpectPrompt([](Dialog1& d) {
    EXPECT_EQ(d.title, "Vertical");
    d.text = "3, 1";
    return DialogResult::Ok;
  });
  ui.ExpectPrompt(Enter("1,2,1"));
  v.Dispatch(kDecon);
  ui.VerifyAllAnswered();
  // The accepted counts go back into the block.
  EXPECT_EQ(p.customKernelHCount, 3);
  EXPECT_EQ(p.customKernelVCount, 3);
  const PsfParameters& psf = CurrentPsfParameters();
  for (const matrix* k : {psf.customRow, psf.customColumn}) {
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->n, 3);
    EXPECT_EQ(k->x[0], 0.25f);
    EXPECT_EQ(k->x[1], 0.5f);
    EXPECT_EQ(k->x[2], 0.25f);
  }
  // The image went through that kernel both ways: an interior pixel checks it.
  double want = 0.0;
  // 1, 2, 1 over its sum of 4 gives a quarter, a half and a quarter; pixel (4, 4) is the weighted
  // sum of the 3 x 3 window over rows and columns 3 to 5.
  const float k[3] = {0.25f, 0.5f, 0.25f};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) want += k[a] * k[b] * before.z[3 + a][3 + b];
  EXPECT_NEAR(Image().plane[1].z[4][4], want, 1e-3);

  // A cancelled prompt ends the command with the image untouched.
  const std::string now = Bytes(Image().plane[1]);
  // Cancelling the first prompt ends the command before any convolution.
  ui.ExpectPrompt(CancelPrompt());
  v.Dispatch(kDecon);
  ui.VerifyAllAnswered();
  EXPECT_EQ(Bytes(Image().plane[1]), now);
}

// The entries come in a fixed order: HV slopes, diagonal slopes, dd rows (min before max), field
// rows, then the single-direction rows; a zero weight drops its row, and dd and field rows get an
// empty mask or matrix here.
TEST_F(DeconvTest, TheListsFollowTheWeightRows) {
  struct Case {
    const char* name;
    std::function<void(DeconvParams&)> set;
    std::vector<std::function<matrix&(matrix&, const matrix&)>> want;
  };
  using M = matrix;
  // Integers from -5 to 5 that vary across the plane, so each stencil gives non-zero output.
  const matrix x = [] {
    matrix m(9, 8);
    for (int k = 0; k < m.n; ++k) m.x[k] = float((k * 37) % 11) - 5.0f;
    return m;
  }();
  const Case cases[] = {
      {"defaults",
       [](DeconvParams&) {},
       {[](M& o, const M& i) -> M& { return slopex(o, i, 0.01f); },
        [](M& o, const M& i) -> M& { return slopey(o, i, 0.01f); },
        [](M& o, const M& i) -> M& { return slopediag(o, i, 0.01f); },
        [](M& o, const M& i) -> M& { return slopeanti(o, i, 0.01f); }}},
      {"slopes both ways and horizontal only, a dd row and a field row between",
       [](DeconvParams& p) {
         p.weightSlopesHV = 2;
         p.weightSlopesDiagonal = 0;
         p.weightSlopesHorizontal = 3;
         p.weightDdCurvesHVMax = 4;
         p.weightDdSlopesHVMin = 5;
         p.weightDd2SlopesMax = 6;
         p.weightDdCurvesMin = 7;
         p.weightCurvesVertical = 8;
       },
       {[](M& o, const M& i) -> M& { return slopex(o, i, 2); },
        [](M& o, const M& i) -> M& { return slopey(o, i, 2); },
        [](M& o, const M& i) -> M& { return ddslopemin(o, i, bitmask(), 5); },
        [](M& o, const M& i) -> M& { return ddcurvmax(o, i, bitmask(), 4); },
        [](M& o, const M& i) -> M& { return dircurvmin(o, i, matrix(), 7); },
        [](M& o, const M& i) -> M& { return dirslope2max(o, i, matrix(), 6); },
        [](M& o, const M& i) -> M& { return slopex(o, i, 3); },
        [](M& o, const M& i) -> M& { return curvy(o, i, 8); }}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeconvParams p;
    p.SetDefaults();
    c.set(p);
    // SetDeconvParameters also reports a scale factor, 1 for this block's type.
    int factor = 0;
    SetDeconvParameters(p, factor);
    EXPECT_EQ(factor, 1);
    LinearOpList f, a;
    AppendRegularizers(f, a);
    ASSERT_EQ(f.size(), c.want.size());
    ASSERT_EQ(a.size(), c.want.size());
    for (size_t k = 0; k < f.size(); ++k) {
      matrix got, expected;
      f[k](got, x);
      c.want[k](expected, x);
      // Bytes must be equal, so each weight must reach its stencil unchanged.
      EXPECT_EQ(Bytes(got), Bytes(expected)) << k;
    }
  }
}

TEST_F(DeconvTest, ConvolveReducesByTheRoundedFactor) {
  DeconvParams& p = P();
  p.deconvMethod = kConvolve;
  struct Case {
    int type, f, w, h, rw, rh;
  } cases[] = {{4, 3, 99, 60, 33, 20}, {6, 2, 101, 60, 51, 30}, {2, 2, 40, 30, 40, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " f " << c.f);
    p.psfType = c.type;
    p.deconvScaleFactor = c.f;
    Picture(c.w, c.h, [](int c, int, int) { return 40.0f + 10.0f * c; });
    // One set bit, so whether the mask survives the run can be seen.
    Image().mask.dim(c.w, c.h).set(3, 4, true);
    v.Dispatch(kDecon);
    ASSERT_EQ(Image().width, c.rw);
    ASSERT_EQ(Image().height, c.rh);
    EXPECT_EQ(Image().mask.present(), c.rw == c.w);  // a reduction drops the mask
    for (int ch = 0; ch < 3; ++ch) {
      ASSERT_EQ(Image().plane[ch].nx, c.rw);
      for (int k = 0; k < Image().plane[ch].n; ++k) {
        // A constant channel stays constant, however the size changes.
        ASSERT_NEAR(Image().plane[ch].x[k], 40.0f + 10.0f * ch, 1e-3) << ch << " " << k;
      }
    }
  }
}

// Enter through every page and prompt of a normalised custom kernel of a quarter, a half
// and a quarter: the prompts show what the record holds, so the record comes back byte for
// byte and the kernel blurs (a constant stays itself) rather than turning the picture black.
// A kernel whose coefficients sum to 0 cannot be normalised: it is refused, from the menu
// and under F2, and the picture stays.
TEST_F(DeconvTest, EnterThroughThePromptsKeepsTheKernelAndAZeroSumIsRefused) {
  DeconvParams& p = P();
  p.deconvMethod = kConvolve;
  p.psfType = 10;
  p.customKernelHCount = p.customKernelVCount = 3;
  const float quarterHalfQuarter[3] = {0.25f, 0.5f, 0.25f};
  std::copy(quarterHalfQuarter, quarterHalfQuarter + 3, p.customKernelH);
  std::copy(quarterHalfQuarter, quarterHalfQuarter + 3, p.customKernelV);
  p.customKernelNormalize = 1;
  LiveOptions().autoQuery = 1;
  std::vector<std::string> shown;
  // One main page and then four prompts, a count and coefficients for each direction, each
  // accepted as shown while its text is collected.
  const auto acceptAll = [&] {
    ui.ExpectProperties(TypeAndOk(page::kDeconvolution));
    for (int i = 0; i < 4; ++i) {
      ui.ExpectPrompt([&shown](Dialog1& d) {
        shown.push_back(d.text);
        return DialogResult::Ok;
      });
    }
  };

  Picture(9, 8, [](int, int, int) { return 147.0f; });
  // The settings before the run, compared byte for byte afterwards: accepting what the prompts
  // show must write the same values back.
  const SettingsCopy before(LiveSettings());
  acceptAll();
  v.Dispatch(kDecon);
  ui.VerifyAllAnswered();
  EXPECT_EQ(shown, (std::vector<std::string>{" 3, 1", "0.25,0.5,0.25", " 3, 1", "0.25,0.5,0.25"}));
  EXPECT_EQ(std::memcmp(&LiveSettings(), &*before, kSettingsSize), 0);
  // The normalised kernel sums to 1, so 147 stays 147 in every channel.
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < Image().plane[c].n; ++k)
      ASSERT_NEAR(Image().plane[c].x[k], 147.0f, 1e-3) << c << " " << k;

  // Only the horizontal kernel changes; the vertical one still sums to 1, so the refusal names the
  // horizontal.
  const float zeroSum[3] = {1, -2, 1};
  std::copy(zeroSum, zeroSum + 3, p.customKernelH);
  Picture(9, 8);
  const std::string picture = Bytes(Image().plane[0]);
  const char* const refusal =
      "The horizontal custom kernel cannot be normalised:\nits coefficients sum to 0.";
  acceptAll();
  ui.ExpectMessage(refusal);
  const StepOutcome outcome = v.Dispatch(kDecon);
  ui.VerifyAllAnswered();
  EXPECT_EQ(outcome, StepOutcome::Refused);
  EXPECT_EQ(Bytes(Image().plane[0]), picture);

  LiveOptions().autoQuery = 0;
  // F2ProgrammedOperation runs the stored id with the same block; it is refused again, and the
  // status text says so.
  v.f2OperationId = int(kDecon);
  ui.ExpectMessage(refusal);
  v.Dispatch(cmd::F2ProgrammedOperation);
  ui.VerifyAllAnswered();
  EXPECT_EQ(v.pixelInfoText, "Decon (F2) refused");
  EXPECT_EQ(Bytes(Image().plane[0]), picture);
}

// A kernel that sums to 0 as typed is refused even where its float coefficients leave a
// rounding error for a sum (0.1 + 0.2 - 0.3): normalised by that error it blew the picture up
// to samples of about a billion. A small sum that is the kernel's own is normalised.
TEST_F(DeconvTest, AKernelSummingToZeroWithinItsRoundingIsRefused) {
  DeconvParams& p = P();
  p.deconvMethod = kConvolve;
  p.psfType = 10;
  p.customKernelNormalize = 1;
  // A single vertical 1 passes the picture through unchanged in that direction, so only the
  // horizontal kernel decides.
  p.customKernelVCount = 1;
  p.customKernelV[0] = 1;
  struct Case {
    std::vector<float> kernel;
    bool refused;
  };
  // Every refused kernel sums to 0 as typed; the two kept ones have sums of 1e-4 and 1e-3 coming
  // from the coefficients themselves.
  const Case cases[] = {
      {{1, -2, 1}, true},           {{0.1f, 0.2f, -0.3f}, true},
      {{0.7f, -0.2f, -0.5f}, true}, {{3e-5f, 1e-5f, -4e-5f}, true},
      {{0.5f, 0.5001f, -1}, false}, {{1, -1, 0.001f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.kernel));
    p.customKernelHCount = int32_t(c.kernel.size());
    std::copy(c.kernel.begin(), c.kernel.end(), p.customKernelH);
    Picture(9, 8);
    const std::string picture = Bytes(Image().plane[0]);
    // The two prompts of each kernel accepted as they show it.
    for (int i = 0; i < 4; ++i) ui.ExpectPrompt([](Dialog1&) { return DialogResult::Ok; });
    if (c.refused) {
      ui.ExpectMessage(
          "The horizontal custom kernel cannot be normalised:\nits coefficients sum to 0.");
    }
    const StepOutcome outcome = v.Dispatch(kDecon);
    ui.VerifyAllAnswered();
    // A kept kernel convolves the Texture picture and changes it, while a refused one leaves it as
    // it was.
    EXPECT_EQ(Bytes(Image().plane[0]) == picture, c.refused);
    EXPECT_EQ(outcome, c.refused ? StepOutcome::Refused : StepOutcome::Done);
  }
}

// Five blur types that keep the size; a least-squares solve of a constant must return that
// constant within 1e-4 of its value.
TEST_F(DeconvTest, LeastSquaresKeepsAConstantForEverySizePreservingType) {
  DeconvParams& p = P();
  p.customKernelHCount = p.customKernelVCount = 3;
  p.customKernelH[0] = p.customKernelV[0] = 1;
  p.customKernelH[1] = p.customKernelV[1] = 2;
  p.customKernelH[2] = p.customKernelV[2] = 1;
  p.customKernelNormalize = 1;
  p.lsMaxIterations = 300;
  for (int type : {0, 1, 2, 3, 10}) {
    SCOPED_TRACE(type);
    p.psfType = type;
    Picture(17, 13, [](int, int, int) { return 77.0f; });
    // Type 10 prompts a count and coefficients for each direction.
    if (type == 10) {
      ui.ExpectPrompt(Enter("3, 1")).ExpectPrompt(Enter("1,2,1"));
      ui.ExpectPrompt(Enter("3, 1")).ExpectPrompt(Enter("1,2,1"));
    }
    v.Dispatch(kDecon);
    ui.VerifyAllAnswered();
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < Image().plane[c].n; ++k)
        ASSERT_NEAR(Image().plane[c].x[k], 77.0f, 77e-4) << c << " " << k;
    // The status line reports each channel's L1 error; a constant solved exactly reports zeros.
    EXPECT_EQ(v.pixelInfoText, "L1 Errors: X = 0, Y = 0, Z = 0");
  }
}

TEST_F(DeconvTest, CondSolvesOnlyTheVisibleChannels) {
  LiveOptions().conditional = 1;
  P().psfType = 2;
  // Code bits 2 leave only plane 1 visible, so with Cond on only that plane is solved.
  Picture(16, 12, Texture, cspace::kRGB | 2);
  const fpbuffer before(Image());
  v.Dispatch(kDecon);
  EXPECT_EQ(Bytes(Image().plane[0]), Bytes(before.plane[0]));
  EXPECT_EQ(Bytes(Image().plane[2]), Bytes(before.plane[2]));
  EXPECT_NE(Bytes(Image().plane[1]), Bytes(before.plane[1]));
}

// A factor of 2 with type 4 enlarges the 100 x 80 picture to 200 x 160, and the 40 x 20 mask
// rectangle at (20, 10) becomes 80 x 40 at (40, 20).
TEST_F(DeconvTest, EnlargementRescalesTheMaskAndTheScratchPathAgrees) {
  DeconvParams& p = P();
  p.psfType = 4;
  p.deconvScaleFactor = 2;
  p.deconvShortcut = 0;
  p.lsMaxIterations = 8;
  fpbuffer results[2];
  for (int scratch = 0; scratch < 2; ++scratch) {
    SCOPED_TRACE(scratch);
    p.deconvUseScratchDisk = uint8_t(scratch);
    Picture(100, 80);
    Image().mask.dim(100, 80);
    for (int y = 10; y < 30; ++y)
      for (int x = 20; x < 60; ++x) Image().mask.set(x, y, true);
    v.Dispatch(kDecon);
    ASSERT_EQ(Image().width, 200);
    ASSERT_EQ(Image().height, 160);
    ASSERT_EQ(Image().plane[2].ny, 160);
    int count, bx, by, bw, bh;
    Image().mask.bounds(count, bx, by, bw, bh);
    EXPECT_EQ(bx, 40);
    EXPECT_EQ(by, 20);
    EXPECT_EQ(bw, 80);
    EXPECT_EQ(bh, 40);
    EXPECT_TRUE(ScratchFilesLeft().empty());
    results[scratch].copy(Image());
  }
  // Working in memory and working through scratch files must give the same bytes.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Bytes(results[0].plane[c]), Bytes(results[1].plane[c]));
}

// With a scaling type, factor 2 and the shortcut on, LAD solves only the luminance: the report
// shows errors for X alone, and the colour code is back to the default afterwards.
TEST_F(DeconvTest, TheShortcutSolvesTheLuminanceAlone) {
  DeconvParams& p = P();
  p.deconvMethod = kLAD;
  p.ladMaxIterations = 3;
  p.lsMaxIterations = 10;
  p.psfType = 6;  // Lanczos3 + Decimate
  p.deconvScaleFactor = 2;
  p.deconvShortcut = 1;
  for (int scratch = 0; scratch < 2; ++scratch) {
    SCOPED_TRACE(scratch);
    p.deconvUseScratchDisk = uint8_t(scratch);
    Picture(20, 14);
    v.Dispatch(kDecon);
    EXPECT_EQ(Image().width, 40);
    EXPECT_EQ(Image().code, cspace::kDefault);
    ASSERT_EQ(v.pixelInfoText.rfind("L1 Errors: X = ", 0), 0u) << v.pixelInfoText;
    EXPECT_NE(v.pixelInfoText, "L1 Errors: X = 0, Y = 0, Z = 0");
    EXPECT_EQ(v.pixelInfoText.substr(v.pixelInfoText.size() - 14), ", Y = 0, Z = 0");
    EXPECT_TRUE(ScratchFilesLeft().empty());
  }
  // At factor 1 (a Gaussian) the shortcut is not taken: every channel gets its own solve
  // in RGB, so LAD reports all three.
  p.psfType = 2;
  Picture(20, 14);
  v.Dispatch(kDecon);
  EXPECT_EQ(Image().width, 20);
  float x = 0, y = 0, z = 0;
  // All three errors are parsed, and each must be positive since each channel had its own solve.
  ASSERT_EQ(std::sscanf(v.pixelInfoText.c_str(), "L1 Errors: X = %f, Y = %f, Z = %f", &x, &y, &z),
            3);
  EXPECT_GT(x, 0);
  EXPECT_GT(y, 0);
  EXPECT_GT(z, 0);
}

TEST_F(DeconvTest, ACancelKeepsTheImageAndLeavesNoScratchFile) {
  DeconvParams& p = P();
  struct Case {
    int type, scratch, shortcut;
  } cases[] = {{2, 0, 0}, {2, 1, 0}, {4, 0, 0}, {4, 1, 0}, {4, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.scratch << " " << c.shortcut);
    p.psfType = c.type;
    p.deconvUseScratchDisk = uint8_t(c.scratch);
    p.deconvShortcut = c.shortcut;
    Picture(24, 18);
    Image().mask.dim(24, 18).set(5, 5, true);
    const fpbuffer before(Image());
    // An earlier report that the command must clear as it begins.
    v.pixelInfoText = "L1 Errors of an earlier run";
    // A cancel at the first poll stops the run; then polling returns to normal for later cases.
    platform.CancelAtPoll(1);
    v.Dispatch(kDecon);
    platform.CancelAtPoll(0);
    ASSERT_EQ(Image().width, 24);
    EXPECT_EQ(Image().code, before.code);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Bytes(Image().plane[ch]), Bytes(before.plane[ch]));
    // The one mask bit survives the cancel.
    EXPECT_TRUE(Image().mask.get(5, 5));
    // The earlier report went as the command began; a cancelled run writes none.
    EXPECT_EQ(v.pixelInfoText, "");
    EXPECT_TRUE(ScratchFilesLeft().empty());
  }
}

TEST_F(DeconvTest, F2RunsWithoutDialogsCtrlSelectsAndProgramsReplayTheBlock) {
  LiveOptions().autoQuery = 1;  // any dialog would fail the test: none is expected
  DeconvParams& p = P();
  p.deconvMethod = 3;  // "Warning" under F2 runs LAD
  p.ladMaxIterations = 2;
  p.lsMaxIterations = 5;
  p.psfType = 2;
  for (bool f3 : {false, true}) {
    Picture(12, 10);
    (f3 ? Flags().F3Active : Flags().F2Active) = true;
    v.Dispatch(kDecon);
    EXPECT_FALSE(Flags().F2Active || Flags().F3Active);
    EXPECT_NE(v.pixelInfoText.find("L1 Errors: X = "), std::string::npos);
    EXPECT_NE(v.pixelInfoText, "L1 Errors: X = 0, Y = 0, Z = 0");
  }

  // Ctrl: the dialogs, then the command becomes the F2/F3 operation and nothing runs.
  p.deconvMethod = kLS;
  Picture(12, 10);
  const std::string before = Bytes(Image().plane[0]);
  Flags().CtrlHeld = true;
  // Least squares shows its two weight pages after the main page.
  ui.ExpectProperties(TypeAndOk(page::kDeconvolution))
      .ExpectProperties(TypeAndOk(page::kRegularizationWeights1));
  ui.ExpectProperties(TypeAndOk(page::kRegularizationWeights2));
  v.Dispatch(kDecon);
  ui.VerifyAllAnswered();
  Flags().CtrlHeld = false;
  // The command becomes the F2/F3 operation while the picture stays as it was.
  EXPECT_EQ(v.f2OperationId, int(kDecon));
  EXPECT_EQ(Bytes(Image().plane[0]), before);

  // Recording keeps the whole block (92 words); playing puts it back before the run.
  RecordedProgram& program = LiveBlock<RecordedProgram>();
  // The step is recorded after one existing step and replayed as PlayStep 1; Convolve at factor 2
  // halves 12 columns to 6.
  program.stepCount = 1;
  p.deconvMethod = kConvolve;
  p.psfType = 4;
  p.deconvScaleFactor = 2;
  Flags().F2Active = Flags().Recording = true;
  v.Dispatch(kDecon);
  Flags().Recording = false;
  EXPECT_EQ(Image().width, 6);
  // After the block is reset, only the replayed step can restore the method and the factor that
  // shrink the picture again.
  p.SetDefaults();
  Picture(12, 10);
  Flags().F2Active = Flags().Playing = true;
  Flags().PlayStep = 1;
  v.Dispatch(kDecon);
  Flags().Playing = false;
  EXPECT_EQ(Image().width, 6);
  EXPECT_EQ(p.deconvMethod, kConvolve);
  EXPECT_EQ(p.deconvScaleFactor, 2);
}

// Convolve blurs the picture with a Gaussian of 1.5 in both directions; then least squares with
// light slope weights must restore it by at least 5 dB of PSNR.
TEST_F(DeconvTest, LeastSquaresUndoesAGaussianBlur) {
  DeconvParams& p = P();
  p.psfType = 2;
  p.psfGaussianStdDevH = p.psfGaussianStdDevV = 1.5f;
  p.weightSlopesHV = p.weightSlopesDiagonal = 0.002f;
  p.lsMaxIterations = 300;
  p.lsMinIterations = 50;
  Picture(64, 48);
  const matrix original = Image().plane[0];
  p.deconvMethod = kConvolve;
  v.Dispatch(kDecon);
  const double blurred = Psnr(Image().plane[0], original);
  p.deconvMethod = kLS;
  v.Dispatch(kDecon);
  const double restored = Psnr(Image().plane[0], original);
  // Both figures go into the test report.
  RecordProperty("blurred_psnr", std::to_string(blurred));
  RecordProperty("restored_psnr", std::to_string(restored));
  EXPECT_GE(restored, blurred + 5.0) << blurred << " dB blurred, " << restored << " restored";
}

// Convolve with Lanczos3 and decimation halves 64 x 48 to 32 x 24; a plain Lanczos enlargement
// back is the baseline, and the least-squares enlargement must come within 0.5 dB of it or do
// better.
TEST_F(DeconvTest, EnlargementAgainstTheDecimationModelMatchesLanczos) {
  DeconvParams& p = P();
  p.psfType = 6;  // Lanczos3 + Decimate
  p.deconvScaleFactor = 2;
  p.deconvShortcut = 0;
  p.weightSlopesHV = p.weightSlopesDiagonal = 0.001f;
  p.lsMaxIterations = 200;
  Picture(64, 48);
  const matrix original = Image().plane[0];
  p.deconvMethod = kConvolve;
  v.Dispatch(kDecon);
  ASSERT_EQ(Image().width, 32);
  matrix kx, ky, lanczos;
  // Lanczos kernels of order 3 taking 32 columns to 64 and 24 rows to 48.
  BuildLanczosKernelForSizes(kx, 3, 32, 64, 0);
  BuildLanczosKernelForSizes(ky, 3, 24, 48, 0);
  ResampleSeparable(lanczos, Image().plane[0], kx, ky);
  p.deconvMethod = kLS;
  v.Dispatch(kDecon);
  ASSERT_EQ(Image().width, 64);
  const double plain = Psnr(lanczos, original), model = Psnr(Image().plane[0], original);
  RecordProperty("lanczos_psnr", std::to_string(plain));
  RecordProperty("ls_psnr", std::to_string(model));
  EXPECT_GE(model, plain - 0.5) << "Lanczos " << plain << " dB, LS " << model << " dB";
}
