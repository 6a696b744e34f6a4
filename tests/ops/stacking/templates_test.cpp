// Brightness/contrast templates through the dispatcher: Create, Destroy and Set F2 for
// Adjustment, from the menu, under F2 and in a recorded program.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "fileio/png.h"
#include "image/fileinfo.h"
#include "numeric/stacking/bctemplate.h"
#include "ops/stacking/stacking.h"
#include "params/blocks/file.h"
#include "params/commandids/file.h"
#include "params/commandids/program.h"
#include "params/commandids/stack.h"
#include "params/opnames.h"
#include "params/pageids/misc.h"
#include "params/pageids/stack.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "support/dialog_scripts.h"
#include "support/zep_test.h"

namespace {

float Picture(int c, int x, int y) {
  return 110.0f + 40.0f * std::sin(0.3f * float(x) + float(c)) +
         25.0f * std::cos(0.21f * float(y) - 0.5f * float(c)) + float((x * 7 + y * 3 + c) % 5);
}

class TemplateTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    LiveOptions().autoQuery = 0;
  }
  // The current layer holds the picture times gain, and its bitmap.
  static void Draw(CImageView& w, float gain = 1.0f, int width = 24, int height = 20,
                   CSpaceCode code = cspace::kDefault) {
    fpbuffer& layer = w.currentLayer();
    layer.dim(width, height, code);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) layer.plane[c].z[y][x] = gain * Picture(c, x, y);
    w.currentBitmap() = DisplayBitmap(width, height);
    layer.todib(w.currentBitmap().toprow());
  }
  static float MaxDifference(const matrix& a, const matrix& b) {
    float worst = 0;
    for (int k = 0; k < a.n; ++k) worst = std::max(worst, std::fabs(a.x[k] - b.x[k]));
    return worst;
  }
  void PressF2() { v.Dispatch(cmd::F2ProgrammedOperation); }
  bool HasTemplate() { return ops::stacking::HasBrightnessTemplate(v); }
  ops::stacking::BrightnessTemplate& Template() {
    return v.FamilyState<ops::stacking::BrightnessTemplate>();
  }

  FakeHost host;
  CImageView v{&host};
};
}  // namespace

TEST_F(TemplateTest, CreateAsksForTheLevelCountAndRecordsAllThreeChannels) {
  EXPECT_FALSE(v.QueryCommand(cmd::CreateBrightnessContrastTemplate).enabled);
  Draw(v, 1.0f, 24, 20, cspace::kRGB | 1);
  EXPECT_TRUE(v.QueryCommand(cmd::CreateBrightnessContrastTemplate).enabled);
  EXPECT_FALSE(v.QueryCommand(cmd::Adjustment).enabled);
  EXPECT_FALSE(v.QueryCommand(cmd::DestroyBrightnessContrastTemplate).enabled);

  LiveOptions().autoQuery = 1;
  ui.ExpectProperties(CancelOn(page::kContrastBrightness));
  v.Dispatch(cmd::CreateBrightnessContrastTemplate);
  EXPECT_FALSE(HasTemplate());

  LiveOptions().conditional = 1;  // only channel 0 visible: Create still takes all three
  ui.ExpectProperties(TypeAndOk(page::kContrastBrightness, {{1, "1"}}));
  v.Dispatch(cmd::CreateBrightnessContrastTemplate);
  for (int c = 0; c < 3; ++c) {
    matrix levels;
    float mean = 0, rms = 0;
    bctemplate(v.currentLayer().plane[c], levels, mean, rms, 1);
    EXPECT_EQ(Template().levels[size_t(c)].n, 1);
    EXPECT_EQ(Template().levels[size_t(c)].x[0], levels.x[0]);
    EXPECT_EQ(Template().mean[size_t(c)], mean);
    EXPECT_EQ(Template().rms[size_t(c)], rms);
  }
  EXPECT_NE(Template().mean[0], Template().mean[1]);
  EXPECT_TRUE(v.QueryCommand(cmd::Adjustment).enabled);
  EXPECT_TRUE(v.QueryCommand(cmd::DestroyBrightnessContrastTemplate).enabled);
}

TEST_F(TemplateTest, CreateTwiceDropsTheStackingMenuOnce) {
  Draw(v);
  v.Dispatch(cmd::CreateBrightnessContrastTemplate);
  v.Dispatch(cmd::CreateBrightnessContrastTemplate);
  EXPECT_EQ(host.popdowns, std::vector<int>{8});
  EXPECT_TRUE(HasTemplate());
}

TEST_F(TemplateTest, DestroyWithCtrlOnlySelects) {
  Draw(v);
  v.Dispatch(cmd::CreateBrightnessContrastTemplate);
  Flags().CtrlHeld = true;
  v.Dispatch(cmd::DestroyBrightnessContrastTemplate);
  EXPECT_TRUE(HasTemplate());
  EXPECT_EQ(v.f2OperationId, int(cmd::DestroyBrightnessContrastTemplate));
  EXPECT_EQ(v.operationName, "DestroyContrast");
  EXPECT_FALSE(Flags().CtrlHeld);

  PressF2();  // F2 destroys, Ctrl or not
  EXPECT_FALSE(HasTemplate());
  EXPECT_FALSE(v.QueryCommand(cmd::Adjustment).enabled);
  EXPECT_FALSE(v.QueryCommand(cmd::DestroyBrightnessContrastTemplate).enabled);
}

TEST_F(TemplateTest, AdjustmentSelectsItselfAndRunsUnderF2) {
  Draw(v);
  v.Dispatch(cmd::CreateBrightnessContrastTemplate);
  const fpbuffer reference(v.currentLayer());
  Draw(v, 2.0f);
  Flags().CtrlHeld = true;  // irrelevant
  v.Dispatch(cmd::Adjustment);
  EXPECT_EQ(v.f2OperationId, int(cmd::Adjustment));
  EXPECT_EQ(v.operationName, "Contrast");
  EXPECT_EQ(v.currentLayer().plane[0].x[5], 2.0f * reference.plane[0].x[5]);  // not run

  PressF2();  // the doubled picture is brought back
  for (int c = 0; c < 3; ++c)
    EXPECT_LT(MaxDifference(v.currentLayer().plane[c], reference.plane[c]), 2e-3f);

  // With Cond on and channel 0 alone visible, channel 0 alone changes.
  Draw(v, 2.0f, 24, 20, cspace::kRGB | 1);
  LiveOptions().conditional = 1;
  Flags().F3Active = true;  // F3 does the same
  v.Dispatch(cmd::Adjustment);
  EXPECT_LT(MaxDifference(v.currentLayer().plane[0], reference.plane[0]), 2e-3f);
  for (int c = 1; c < 3; ++c)
    EXPECT_EQ(v.currentLayer().plane[c].x[7], 2.0f * reference.plane[c].x[7]);
}

TEST_F(TemplateTest, ALayerWithoutFloatImageKeepsItsBitmap) {
  Draw(v);
  v.Dispatch(cmd::CreateBrightnessContrastTemplate);
  v.currentLayer().clear(true);  // the bitmap alone
  const std::vector<uint8_t> bitmap(v.currentBitmap().data(),
                                    v.currentBitmap().data() + v.currentBitmap().bytes());
  v.Dispatch(cmd::Adjustment);
  PressF2();
  v.Dispatch(cmd::DestroyBrightnessContrastTemplate);
  EXPECT_FALSE(HasTemplate());
  ASSERT_EQ(v.currentBitmap().width(), 24);
  EXPECT_EQ(std::vector<uint8_t>(v.currentBitmap().data(),
                                 v.currentBitmap().data() + v.currentBitmap().bytes()),
            bitmap);
}

TEST_F(TemplateTest, AWideTemplateOnATinyImage) {
  // 640 x 480 gives six levels, holes up to 32 apart, imposed on 7 x 5.
  Draw(v, 1.0f, 640, 480);
  v.Dispatch(cmd::CreateBrightnessContrastTemplate);
  ASSERT_EQ(Template().levels[0].n, 6);
  Draw(v, 1.0f, 7, 5);
  v.Dispatch(cmd::Adjustment);
  PressF2();
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 35; ++k) ASSERT_TRUE(std::isfinite(v.currentLayer().plane[c].x[k]));
}

// A recorded step keeps no settings: it plays with the Cond flag and the template of the
// moment of playback.
TEST_F(TemplateTest, ARecordedAdjustmentPlaysWithTheSettingsOfPlayback) {
  Draw(v);
  v.Dispatch(cmd::CreateBrightnessContrastTemplate);
  const fpbuffer reference(v.currentLayer());
  v.Dispatch(cmd::RecordProgram);
  // No settings, and no leftovers of an earlier recording in the slot either.
  const std::vector<uint8_t> nothing(sizeof(StepParams), 0);
  v.Dispatch(cmd::Adjustment);
  Draw(v, 2.0f);
  PressF2();  // recorded with Cond off: every channel
  ui.ExpectProperties(TypeAndOk(page::kSteps1To16));
  v.Dispatch(cmd::RecordProgram);
  ASSERT_EQ(LiveBlock<RecordedProgram>().stepCount, 1);
  EXPECT_EQ(LiveBlock<RecordedProgram>().stepIds[0], int(cmd::Adjustment));
  EXPECT_EQ(std::vector<uint8_t>(LiveBlock<RecordedProgram>().steps[0].bytes,
                                 LiveBlock<RecordedProgram>().steps[0].bytes + sizeof(StepParams)),
            nothing);

  Draw(v, 2.0f, 24, 20, cspace::kRGB | 1);
  LiveOptions().conditional = 1;
  v.Dispatch(cmd::RunProgram);
  EXPECT_LT(MaxDifference(v.currentLayer().plane[0], reference.plane[0]), 2e-3f);
  for (int c = 1; c < 3; ++c)
    EXPECT_EQ(v.currentLayer().plane[c].x[7], 2.0f * reference.plane[c].x[7]);
}

// A batch imposes the template on every file under F2 and, asked to, destroys it at the
// end: two copies of the picture at half its levels come back to the picture.
TEST_F(TemplateTest, ABatchImposesTheTemplateOnEveryFile) {
  Draw(v, 1.0f);
  for (int c = 0; c < 3; ++c) {  // whole levels, as a PNG holds them
    for (int k = 0; k < v.currentLayer().n; ++k) {
      v.currentLayer().plane[c].x[k] = std::round(v.currentLayer().plane[c].x[k]);
    }
  }
  v.Dispatch(cmd::CreateBrightnessContrastTemplate);
  const fpbuffer reference(v.currentLayer());
  std::vector<std::string> inputs;
  for (const char* name : {"a.png", "b.png"}) {
    fpbuffer half(reference);
    for (int c = 0; c < 3; ++c) half.plane[c].mulscalar(0.5f);
    inputs.push_back((home / name).string());
    ASSERT_EQ(WritePng(half, inputs.back(), 8, 6), nullptr);
  }
  FileParams& file = LiveBlock<FileParams>();
  std::memcpy(file.batchSuffix, ".0", 3);
  std::memcpy(file.batchExtension, "PNG", 4);
  file.destroyContrastTemplateAtEnd = 1;
  v.Dispatch(cmd::Adjustment);  // the F2 operation
  ui.ExpectOpenFilesDialog({true, inputs});
  v.Dispatch(cmd::BatchOperation);
  EXPECT_FALSE(HasTemplate());
  for (const char* name : {"a.0.PNG", "b.0.PNG"}) {
    SCOPED_TRACE(name);
    fpbuffer out;
    ImageFileInfo info;
    LoadPng(out, (home / name).string(), info);
    ASSERT_EQ(out.n, reference.n);
    for (int c = 0; c < 3; ++c) EXPECT_LE(MaxDifference(out.plane[c], reference.plane[c]), 2.0f);
  }
}
