// A command that refuses fails its step wherever it runs: a batch saves nothing for the
// file and leaves its input as it was, a program stops at the step, and F2 says so.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "fileio/imagefile.h"
#include "fileio/png.h"
#include "ops/resize/enlarge.h"
#include "params/blocks/deconv.h"
#include "params/blocks/geometry.h"
#include "params/blocks/inpaint.h"
#include "params/blocks/resize.h"
#include "params/blocks/stack.h"
#include "params/commandids.h"
#include "params/commands.h"
#include "params/opnames.h"
#include "params/settings.h"
#include "platform/errors.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;

namespace {
// A command made to refuse: what makes it refuse, and how its message starts.
struct Refusal {
  int command;
  std::function<void(CImageView&)> arrange;
  std::string message;
};

void Scale(double factor) {
  ResizeParams& p = LiveBlock<ResizeParams>();
  p.horizontalScaleFactor = p.verticalScaleFactor = factor;
}

// Every command with a way to refuse, each with what triggers it. The pictures are 161 x 121
// and the memory available is 1 MB (what smaller than that asks is always allowed).
std::vector<Refusal> Refusals() {
  std::vector<Refusal> list;
  // Every resize to the scale factors: x1000 is beyond the memory.
  auto enlargement = [](CImageView&) { Scale(1000); };
  for (CommandId id :
       {CommandId::BoxNearestNeighbor, CommandId::Bilinear, CommandId::Bicubic, CommandId::Lanczos,
        CommandId::Triangulation, CommandId::StairInterpolation}) {
    list.push_back({int(id), enlargement, "Cannot resize to"});
  }
  for (const EnlargeCommand& c : EnlargeCommands()) {
    list.push_back({int(c.id), enlargement, "Cannot resize to"});
  }
  list.push_back({int(CommandId::Presharpen),
                  [](CImageView&) { LiveBlock<ResizeParams>().presharpenReductionModel = 7; },
                  "Error.\nShrinkmode out of range."});
  list.push_back({int(CommandId::CreateBlankImage),
                  [](CImageView&) { LiveBlock<GeometryParams>().blankWidth = 0; },
                  "Cannot create a blank image of 0 x"});
  list.push_back({int(CommandId::CreateBlankImage),
                  [](CImageView&) {
                    GeometryParams& g = LiveBlock<GeometryParams>();
                    g.blankWidth = g.blankHeight = 4000;
                  },
                  "Not enough memory for a blank image of 4000 x 4000 pixels."});
  // No template in the window.
  for (CommandId id : {CommandId::FastTranslational, CommandId::BlockAlign, CommandId::Align2Pt}) {
    list.push_back({int(id), nullptr, "No alignment template in this window"});
  }
  list.push_back({int(CommandId::Stacking),
                  [](CImageView&) { LiveBlock<StackParams>().stackMode = 99; },
                  "The stacking mode 99 is not one of the list."});
  list.push_back({int(CommandId::RegularizedDeconvolution),
                  [](CImageView&) { LiveSettings().deconv.deconvMethod = 1; },
                  "Not enough memory for a 161 x 121 estimate."});
  list.push_back({int(CommandId::MaskEnlargementForTschumperle),
                  [](CImageView&) { LiveBlock<InpaintParams>().enlargementScale = 3; },
                  "This image was not enlarged by specified"});
  // The queued and the clicked points all coincide.
  list.push_back({int(CommandId::ManualTwoPointRegistration), nullptr, "Try two other points."});
  return list;
}

class RefusalTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    LiveSettings().autoQuery = 0;
    platform.memory.availPhys = uint64_t{1} << 20;
    platform.memory.totalVirtual = 0;
    fs::create_directories(home / "img");
  }
  std::string MakePng(const std::string& name, float first) {
    fpbuffer f(161, 121, 0x17);
    for (int c = 0; c < 3; ++c) f.plane[c].ramp(first + float(10 * c), 0.01f);
    const std::string path = (home / "img" / name).string();
    EXPECT_EQ(WritePng(f, path, 8, 6), nullptr);
    return path;
  }
  std::set<std::string> Files() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(home / "img")) names.insert(e.path().string());
    return names;
  }
  void SetExtension(const char* text) {
    char* field = LiveSettings().file.batchExtension;
    std::fill(field, field + sizeof LiveSettings().file.batchExtension, '\0');
    std::copy(text, text + std::strlen(text), field);
  }

  FakeHost host;
  CImageView view{&host};
};

TEST_F(RefusalTest, ARefusedStepInABatchSavesNothingAndCountsNothing) {
  LiveSettings().file.overwriteInputFile = 1;
  SetExtension("PNG");
  const std::string a = MakePng("a.png", 10), b = MakePng("b.png", 60);
  const std::string bytesA = ReadBytes(a), bytesB = ReadBytes(b);
  const std::set<std::string> files = Files();
  for (const Refusal& r : Refusals()) {
    const Settings defaults = LiveSettings();
    if (r.arrange) r.arrange(view);
    view.f2OperationId = r.command;
    ui.ExpectOpenFilesDialog({true, {a, b}});
    ui.ExpectMessageStartingWith(r.message);
    view.Dispatch(CommandId::BatchOperation);
    ui.VerifyAllAnswered();
    const std::string name = CommandIdName(r.command);
    EXPECT_TRUE(ReadBytes(a) == bytesA) << name << ": the first input changed";
    EXPECT_TRUE(ReadBytes(b) == bytesB) << name << ": the second input changed";
    EXPECT_EQ(Files(), files) << name;
    EXPECT_EQ(view.pixelInfoText.rfind("Processed 0 of 2, ", 0), 0u)
        << name << ": " << view.pixelInfoText;
    LiveSettings() = defaults;
  }
}

// What is not known to have run to completion is not saved: a command that is disabled, that
// returns without doing anything, or whose real precondition fails (Block Align Layers with
// no other layer) fails its file as a refusal does, and F2 says it did not run. A step that
// runs is saved, as the control.
TEST_F(RefusalTest, AStepThatDidNotRunFailsItsFileToo) {
  LiveSettings().file.overwriteInputFile = 1;
  SetExtension("PNG");
  const std::string a = MakePng("a.png", 10), b = MakePng("b.png", 60);
  const std::string bytesA = ReadBytes(a), bytesB = ReadBytes(b);
  const std::set<std::string> files = Files();
  enum class Road { Disabled, ReturnsEarly, Runs };
  Road road = Road::Runs;
  constexpr CommandId kProbe = CommandId::TopLayerEqualsBottomLayer;
  const CommandEntry rows[] = {
      {kProbe,
       [&](CImageView& v, int id) {
         if (road == Road::ReturnsEarly) return;
         v.RunFloatOperation(id, [](fpbuffer& f) { f.plane[0].fill(0.5f); });
       },
       [&](CImageView&, CommandState& state, int) { state.Enable(road != Road::Disabled); }}};
  CImageView::RegisterCommands(rows);
  struct Case {
    const char* what;
    CommandId command;
    Road road;
  };
  for (const Case& c :
       {Case{"disabled", kProbe, Road::Disabled}, Case{"returns early", kProbe, Road::ReturnsEarly},
        Case{"no other layer", CommandId::BlockAlignLayers, Road::Runs}}) {
    road = c.road;
    view.f2OperationId = int(c.command);
    ui.ExpectOpenFilesDialog({true, {a, b}});
    view.Dispatch(CommandId::BatchOperation);
    ui.VerifyAllAnswered();
    EXPECT_TRUE(ReadBytes(a) == bytesA) << c.what << ": the first input changed";
    EXPECT_TRUE(ReadBytes(b) == bytesB) << c.what << ": the second input changed";
    EXPECT_EQ(Files(), files) << c.what;
    EXPECT_EQ(view.pixelInfoText, std::string("Processed 0 of 2, ") +
                                      OperationName(uint32_t(c.command)) + " (F2) did not run")
        << c.what;
  }
  road = Road::Runs;
  view.f2OperationId = int(kProbe);
  ui.ExpectOpenFilesDialog({true, {a, b}});
  view.Dispatch(CommandId::BatchOperation);
  ui.VerifyAllAnswered();
  EXPECT_EQ(view.pixelInfoText.rfind("Processed 2 of 2", 0), 0u) << view.pixelInfoText;
  EXPECT_FALSE(ReadBytes(a) == bytesA);
  EXPECT_EQ(Files(), files);
}

// A refused step stops the program there; a cancelled one does not, as before.
TEST_F(RefusalTest, AProgramStopsAtARefusedStepOnly) {
  const std::string a = MakePng("a.png", 10);
  struct Case {
    const char* what;
    bool refuse;
    int stepsRun;
    const char* status;
  };
  int ran = 0;
  bool refuse = false;
  const CommandEntry rows[] = {{CommandId::TopLayerEqualsBottomLayer,
                                [&](CImageView& v, int id) {
                                  v.RunFloatOperation(id, [&](fpbuffer&) {
                                    ++ran;
                                    if (ran == 1 && refuse) throw TextException("No.");
                                    if (ran == 1) throw Cancelled{};
                                  });
                                },
                                &CImageView::OnUpdateNeedsFloat}};
  CImageView::RegisterCommands(rows);
  for (const Case& c : {Case{"refused", true, 1, "Stopped at step 1 of 2: First (F2)"},
                        Case{"cancelled", false, 2, "Finished"}}) {
    ran = 0;
    refuse = c.refuse;
    view.operationName.clear();
    ASSERT_FALSE(OpenImageFile(view, a, 0, false));
    RecordedProgram& p = LiveSettings().program;
    p.stepCount = 2;
    for (int k = 0; k < 2; ++k) {
      p.stepIds[k] = int(CommandId::TopLayerEqualsBottomLayer);
      p.stepIsF3[k] = 0;
      std::snprintf(p.stepNames[k], RecordedProgram::kNameSize, "%s (F2)",
                    k == 0 ? "First" : "Second");
    }
    if (c.refuse) ui.ExpectMessage("No.");
    view.pixelInfoText.clear();
    view.Dispatch(CommandId::RunProgram);
    ui.VerifyAllAnswered();
    EXPECT_EQ(ran, c.stepsRun) << c.what;
    EXPECT_EQ(view.pixelInfoText, c.status) << c.what;
    EXPECT_EQ(view.operationFailed, c.refuse) << c.what;
  }
}

TEST_F(RefusalTest, F2SaysInTheStatusThatItsCommandRefused) {
  const std::string a = MakePng("a.png", 10);
  ASSERT_FALSE(OpenImageFile(view, a, 0, false));
  Scale(1000);
  view.f2OperationId = int(CommandId::Lanczos);
  ui.ExpectMessageStartingWith("Cannot resize to 161000 x 121000 pixels!");
  view.Dispatch(CommandId::F2ProgrammedOperation);
  ui.VerifyAllAnswered();
  EXPECT_EQ(view.pixelInfoText,
            std::string(OperationName(uint32_t(CommandId::Lanczos))) + " (F2) refused");
  EXPECT_EQ(view.currentLayer().width, 161);
  EXPECT_TRUE(view.operationFailed);
}
}  // namespace
