// A command that refuses fails its step wherever it runs: a batch saves nothing for the
// file and leaves its input as it was, a program stops at the step, and F2 says so.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "fileio/batch.h"
#include "fileio/batch_user.h"
#include "fileio/imagefile.h"
#include "fileio/png.h"
#include "ops/filters/noise.h"
#include "ops/resize/enlarge.h"
#include "params/blocks/deconv.h"
#include "params/blocks/file.h"
#include "params/blocks/geometry.h"
#include "params/blocks/ifs.h"
#include "params/blocks/inpaint.h"
#include "params/blocks/resize.h"
#include "params/blocks/stack.h"
#include "params/commandids/blur.h"
#include "params/commandids/file.h"
#include "params/commandids/geometric.h"
#include "params/commandids/internal.h"
#include "params/commandids/layer.h"
#include "params/commandids/paint.h"
#include "params/commandids/program.h"
#include "params/commandids/resize.h"
#include "params/commandids/stack.h"
#include "params/commands.h"
#include "params/fields.h"
#include "params/opnames.h"
#include "params/program.h"
#include "params/record.h"
#include "params/recordoptions.h"
#include "params/worksettings.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "support/outcome.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;

namespace {
// A command made to refuse: what makes it refuse, how its message starts, and what the user
// answers before it (the prompts and file dialogs it shows first), when it asks anything.
struct Refusal {
  int command;
  std::function<void(CImageView&)> arrange;
  std::string message;
  std::function<void(ScriptedUi&, const fs::path& home)> answers = nullptr;
};

// A file that is not there, in a folder that is not there either: what the user picks in
// every file dialog a command shows in the property below, to open or to save.
fs::path MissingFile(const fs::path& home) { return home / "gone" / "missing.PRFL"; }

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
  for (CommandId id : {cmd::BoxNearestNeighbor, cmd::Bilinear, cmd::Bicubic, cmd::Lanczos,
                       cmd::Triangulation, cmd::StairInterpolation}) {
    list.push_back({int(id), enlargement, "Cannot resize to"});
  }
  for (const EnlargeCommand& c : EnlargeCommands()) {
    list.push_back({int(c.id), enlargement, "Cannot resize to"});
  }
  list.push_back({int(cmd::Presharpen),
                  [](CImageView&) { LiveBlock<ResizeParams>().presharpenReductionModel = 7; },
                  "Error.\nShrinkmode out of range."});
  list.push_back({int(cmd::CreateBlankImage),
                  [](CImageView&) { LiveBlock<GeometryParams>().blankWidth = 0; },
                  "Cannot create a blank image of 0 x"});
  list.push_back({int(cmd::CreateBlankImage),
                  [](CImageView&) {
                    GeometryParams& g = LiveBlock<GeometryParams>();
                    g.blankWidth = g.blankHeight = 4000;
                  },
                  "Not enough memory for a blank image of 4000 x 4000 pixels."});
  // Both sides at their largest: the size check must not overflow on the way.
  list.push_back({int(cmd::CreateBlankImage),
                  [](CImageView&) {
                    GeometryParams& g = LiveBlock<GeometryParams>();
                    g.blankWidth = g.blankHeight = INT32_MAX;
                  },
                  "Not enough memory for a blank image of 2147483647 x 2147483647 pixels."});
  // No template in the window.
  for (CommandId id : {cmd::FastTranslational, cmd::BlockAlign, cmd::Align2Pt}) {
    list.push_back({int(id), nullptr, "No alignment template in this window"});
  }
  list.push_back({int(cmd::Stacking), [](CImageView&) { LiveBlock<StackParams>().stackMode = 99; },
                  "The stacking mode 99 is not one of the list."});
  list.push_back({int(cmd::RegularizedDeconvolution),
                  [](CImageView&) { LiveBlock<DeconvParams>().deconvMethod = 1; },
                  "Not enough memory for a 161 x 121 estimate."});
  // A custom kernel to be normalised whose coefficients (zero, as they start) sum to 0.
  list.push_back({int(cmd::RegularizedDeconvolution),
                  [](CImageView&) {
                    DeconvParams& p = LiveBlock<DeconvParams>();
                    p.psfType = 10;
                    p.customKernelHCount = p.customKernelVCount = 3;
                  },
                  "The horizontal custom kernel cannot be normalised"});
  list.push_back({int(cmd::MaskEnlargementForTschumperle),
                  [](CImageView&) { LiveBlock<InpaintParams>().enlargementScale = 3; },
                  "This image was not enlarged by specified"});
  // The queued and the clicked points all coincide.
  list.push_back({int(cmd::ManualTwoPointRegistration), nullptr, "Try two other points."});
  // A noise profile's file must be there to be read, and its folder to be written.
  list.push_back({int(cmd::LoadNoiseProfile), nullptr, "PROBLEM OPENING FILE FOR READING!",
                  [](ScriptedUi& ui, const fs::path& home) {
                    ui.ExpectOpenDialog({true, MissingFile(home).string()});
                  }});
  list.push_back({int(cmd::SaveNoiseProfile), [](CImageView& v) { ProfileOf(v).levels = 3; },
                  "PROBLEM OPENING FILE FOR WRITING!",
                  [](ScriptedUi& ui, const fs::path& home) {
                    ui.ExpectSaveDialog({true, MissingFile(home).string(), 1, true});
                  }});
  // IFS codes cost memory by the error corrections asked for: the largest count accepted
  // asks for far more than there is.
  list.push_back({int(cmd::IteratedFunctionSystems),
                  [](CImageView&) { LiveBlock<IfsParams>().ifsYErrorCorrections = INT32_MAX; },
                  "Out of Memory"});
  return list;
}

class RefusalTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    LiveOptions().autoQuery = 0;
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
    char* field = LiveBlock<FileParams>().batchExtension;
    std::fill(field, field + sizeof LiveBlock<FileParams>().batchExtension, '\0');
    std::copy(text, text + std::strlen(text), field);
  }

  FakeHost host;
  CImageView view{&host};
};

TEST_F(RefusalTest, ARefusedStepInABatchSavesNothingAndCountsNothing) {
  LiveBlock<FileParams>().overwriteInputFile = 1;
  SetExtension("PNG");
  const std::string a = MakePng("a.png", 10), b = MakePng("b.png", 60);
  const std::string bytesA = ReadBytes(a), bytesB = ReadBytes(b);
  const std::set<std::string> files = Files();
  for (const Refusal& r : Refusals()) {
    const SettingsCopy defaults(LiveSettings());
    if (r.arrange) r.arrange(view);
    view.f2OperationId = r.command;
    ui.ExpectOpenFilesDialog({true, {a, b}});
    if (r.answers) r.answers(ui, home);
    ui.ExpectMessageStartingWith(r.message);
    view.Dispatch(cmd::BatchOperation);
    ui.VerifyAllAnswered();
    const std::string name = CommandIdName(r.command);
    EXPECT_TRUE(ReadBytes(a) == bytesA) << name << ": the first input changed";
    EXPECT_TRUE(ReadBytes(b) == bytesB) << name << ": the second input changed";
    EXPECT_EQ(Files(), files) << name;
    EXPECT_EQ(view.pixelInfoText.rfind("Processed 0 of 2, ", 0), 0u)
        << name << ": " << view.pixelInfoText;
    CopySettings(LiveSettings(), *defaults);
  }
}

// What is not known to have run to completion is not saved: a command that is disabled, that
// returns without doing anything (also after the focus left the window for a page it
// showed), or whose real precondition fails (Block Align Layers with no other layer) fails
// its file as a refusal does, and F2 says it did not run. A step that runs is saved, as the
// control.
TEST_F(RefusalTest, AStepThatDidNotRunFailsItsFileToo) {
  LiveBlock<FileParams>().overwriteInputFile = 1;
  SetExtension("PNG");
  const std::string a = MakePng("a.png", 10), b = MakePng("b.png", 60);
  const std::string bytesA = ReadBytes(a), bytesB = ReadBytes(b);
  const std::set<std::string> files = Files();
  enum class Road { Disabled, ReturnsEarly, FocusLeftAndReturns, Runs };
  Road road = Road::Runs;
  constexpr CommandId kProbe = cmd::TopLayerEqualsBottomLayer;
  const CommandEntry rows[] = {
      {kProbe,
       [&](CImageView& v, int id) {
         if (road == Road::FocusLeftAndReturns) v.OnKillFocus();
         if (road == Road::ReturnsEarly || road == Road::FocusLeftAndReturns) return;
         v.RunFloatOperation(id, [](fpbuffer& f) { f.plane[0].fill(0.5f); });
       },
       [&](CImageView&, CommandState& state, int) {
         state.Require(road != Road::Disabled, "The probe is disabled");
       }}};
  CImageView::RegisterCommands(rows);
  struct Case {
    const char* what;
    CommandId command;
    Road road;
    std::string why;  // the line after the status: why it did not run, where that is known
  };
  for (const Case& c : {Case{"disabled", kProbe, Road::Disabled, "\nThe probe is disabled"},
                        Case{"returns early", kProbe, Road::ReturnsEarly, ""},
                        Case{"focus left, returns", kProbe, Road::FocusLeftAndReturns, ""},
                        Case{"no other layer", cmd::BlockAlignLayers, Road::Runs,
                             "\nThe other layer has no floating point buffer"}}) {
    road = c.road;
    view.f2OperationId = int(c.command);
    ui.ExpectOpenFilesDialog({true, {a, b}});
    view.Dispatch(cmd::BatchOperation);
    ui.VerifyAllAnswered();
    EXPECT_TRUE(ReadBytes(a) == bytesA) << c.what << ": the first input changed";
    EXPECT_TRUE(ReadBytes(b) == bytesB) << c.what << ": the second input changed";
    EXPECT_EQ(Files(), files) << c.what;
    EXPECT_EQ(view.pixelInfoText, std::string("Processed 0 of 2, ") +
                                      OperationName(uint32_t(c.command)) + " (F2) did not run" +
                                      c.why)
        << c.what;
  }
  road = Road::Runs;
  view.f2OperationId = int(kProbe);
  ui.ExpectOpenFilesDialog({true, {a, b}});
  view.Dispatch(cmd::BatchOperation);
  ui.VerifyAllAnswered();
  EXPECT_EQ(view.pixelInfoText.rfind("Processed 2 of 2", 0), 0u) << view.pixelInfoText;
  EXPECT_FALSE(ReadBytes(a) == bytesA);
  EXPECT_EQ(Files(), files);
}

// A refused step stops the program there, also when the focus left the window for the
// message; a cancelled one does not, as before.
TEST_F(RefusalTest, AProgramStopsAtARefusedStepOnly) {
  const std::string a = MakePng("a.png", 10);
  struct Case {
    const char* what;
    bool refuse;
    bool focusLeaves;
    int stepsRun;
    const char* status;
  };
  int ran = 0;
  bool refuse = false, focusLeaves = false;
  const CommandEntry rows[] = {{cmd::TopLayerEqualsBottomLayer,
                                [&](CImageView& v, int id) {
                                  v.RunFloatOperation(id, [&](fpbuffer&) {
                                    ++ran;
                                    if (ran == 1 && focusLeaves) v.OnKillFocus();
                                    if (ran == 1 && refuse) throw TextException("No.");
                                    if (ran == 1) throw Cancelled{};
                                  });
                                },
                                &CImageView::OnUpdateNeedsFloat}};
  CImageView::RegisterCommands(rows);
  for (const Case& c :
       {Case{"refused", true, false, 1, "Stopped at step 1 of 2: First (F2)"},
        Case{"refused, the focus gone", true, true, 1, "Stopped at step 1 of 2: First (F2)"},
        Case{"cancelled", false, false, 2, "Finished"}}) {
    ran = 0;
    refuse = c.refuse;
    focusLeaves = c.focusLeaves;
    view.operationName.clear();
    ASSERT_FALSE(OpenImageFile(view, a, 0, false));
    RecordedProgram& p = LiveBlock<RecordedProgram>();
    p.stepCount = 2;
    for (int k = 0; k < 2; ++k) {
      p.stepIds[k] = int(cmd::TopLayerEqualsBottomLayer);
      p.stepIsF3[k] = 0;
      std::snprintf(p.stepNames[k], RecordedProgram::kNameSize, "%s (F2)",
                    k == 0 ? "First" : "Second");
    }
    if (c.refuse) ui.ExpectMessage("No.");
    view.pixelInfoText.clear();
    const StepOutcome outcome = view.Dispatch(cmd::RunProgram);
    ui.VerifyAllAnswered();
    EXPECT_EQ(ran, c.stepsRun) << c.what;
    EXPECT_EQ(view.pixelInfoText, c.status) << c.what;
    EXPECT_EQ(outcome, c.refuse ? StepOutcome::Refused : StepOutcome::Done) << c.what;
  }
}

TEST_F(RefusalTest, F2SaysInTheStatusThatItsCommandRefused) {
  const std::string a = MakePng("a.png", 10);
  ASSERT_FALSE(OpenImageFile(view, a, 0, false));
  Scale(1000);
  view.f2OperationId = int(cmd::Lanczos);
  ui.ExpectMessageStartingWith("Cannot resize to 161000 x 121000 pixels!");
  const StepOutcome outcome = view.Dispatch(cmd::F2ProgrammedOperation);
  ui.VerifyAllAnswered();
  EXPECT_EQ(view.pixelInfoText,
            std::string(OperationName(uint32_t(cmd::Lanczos))) + " (F2) refused");
  EXPECT_EQ(view.currentLayer().width, 161);
  EXPECT_EQ(outcome, StepOutcome::Refused);
}

// --- Every command of the table, under everything that makes commands refuse ---

// The files a batch in the window has counted as done so far (0 before it says a count).
const CImageView* batchWindow = nullptr;
int Counted() {
  int counted = 0;
  if (batchWindow) std::sscanf(batchWindow->pixelInfoText.c_str(), "Processed %d of", &counted);
  return counted;
}

// The refusals shown while the watch is on: where each was raised, its text, and how many
// files the batch had counted when it was.
struct Raised {
  std::string file;
  int line;
  std::string text;
  int counted;
};
std::vector<Raised>* raised = nullptr;
void Watch(const TextException& e) {
  if (raised) raised->push_back({e.file(), e.line(), e.text(), Counted()});
}

// A place in the sources where a refusal is made: the file under src/, and the lines of the
// statement that makes it.
struct Site {
  std::string file;
  int first, last;
  std::string statement;
};

// Every construction of a refusal in the program's sources (comments and the class itself
// aside), found by reading them: a refusal added anywhere is in this list without anyone
// adding it.
std::vector<Site> RefusalSites() {
  std::vector<Site> sites;
  const fs::path src = fs::path(ZEP_SOURCE_DIR) / "src";
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line.substr(0, line.find("//")));
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      for (size_t at = lines[i].find("TextException("); at != std::string::npos;
           at = lines[i].find("TextException(", at + 1)) {
        const std::string before = lines[i].substr(0, at);
        if (before.find("explicit") != std::string::npos) continue;  // the constructor
        // A refusal passed on under another caption keeps the place it was made.
        if (lines[i].find(".file()", at) != std::string::npos) continue;
        Site site{fs::relative(path, src).generic_string(), int(i) + 1, int(i) + 1, ""};
        size_t j = i;
        while (j + 1 < lines.size() && lines[j].find(';', j == i ? at : 0) == std::string::npos) {
          ++j;
        }
        site.last = int(j) + 1;
        for (size_t k = i; k <= j; ++k) site.statement += lines[k];
        sites.push_back(site);
      }
    }
  }
  return sites;
}

bool Reaches(const Raised& r, const Site& s) {
  const std::string tail = "src/" + s.file;
  return r.file.size() >= tail.size() &&
         r.file.compare(r.file.size() - tail.size(), tail.size(), tail) == 0 && r.line >= s.first &&
         r.line <= s.last;
}

// The refusals the runs below do not meet, each named by its file and a piece of its
// statement ("" for every one in the file), with why: either no batch step can meet it, or
// it needs a state of the window or of the system that the runs do not make yet. A refusal
// that is in neither the runs nor this table fails the test.
struct NotMet {
  const char* file;
  const char* statement;
  const char* why;
};
constexpr const char* kTyped = "typed text; a batch step confirms only texts the program wrote";
constexpr const char* kRefusedValue =
    "a value the settings refuse; the record and every replayed step are validated first";
constexpr const char* kSystem =
    "a scratch or program-folder file, or an allocation, that the system fails";
constexpr const char* kState = "needs a window state the runs do not make yet";
constexpr NotMet kNotMet[] = {
    {"numeric/core/numbertext.cpp", "", kTyped},
    {"ops/resize/strips.cpp", "", "a core that declines its own arguments"},
    {"numeric/resample/pseudoinverse.cpp", "kUnknownBaseMessage",
     "the command refuses the same base type before"},
    {"ops/resize/enlarge.cpp", "kFactorMessage", kRefusedValue},
    {"ops/resize/enlarge.cpp", "kOddFactorMessage", kRefusedValue},
    {"ops/resize/newddl.cpp", "", kRefusedValue},
    {"ops/resize/windowless.cpp", "kDoublingsMessage", kRefusedValue},
    {"ops/resize/presharpen.cpp", "Size out of range", kRefusedValue},
    {"ops/resize/pseudoinverse.cpp", "kFactorMessage", kRefusedValue},
    {"ops/resize/pseudoinverse.cpp", "kUnknownReductionMessage", kRefusedValue},
    {"ops/resize/pseudoinverse.cpp", "kUnknownBaseMessage", kRefusedValue},
    {"ops/filters/noise.cpp", "Selected area is too small",
     "the command is disabled until a drag of 50 x 50 pixels"},
    {"image/rgbbuffer.cpp", "", kSystem},
    {"numeric/core/matrixfile.cpp", "", kSystem},
    {"ops/ifs/codec.cpp", "FILE FOR", kSystem},
    {"ops/ifs/codec.cpp", "kOutOfMemoryText", kSystem},
    {"ops/ifs/image.cpp", "", kSystem},
    {"ops/ifs/commands.cpp", "", kSystem},
    {"ops/resize/backprojected.cpp", "", kSystem},
    {"ops/resize/jensen.cpp", "Problem Opening Temp File", kSystem},
    {"ops/resize/bitmap.cpp", "", kSystem},
    {"ops/resize/commands.cpp", "Out of Memory", kSystem},
    {"ops/resize/presharpen.cpp", "is missing", kSystem},
    {"numeric/core/linalg.cpp", "Singular Matrix", kState},
    {"ops/filters/deconv.cpp", "kNoRegularizer", kState},
    {"ops/filters/fpjensen.cpp", "Color space", kState},
    {"ops/filters/noiseprofile.cpp", "is not a noise profile", kState},
    {"ops/inpaint/texture.cpp", "texture sample", kState},
    {"ops/resize/pseudoinverse.cpp", "test image", kState},
    {"ops/resize/seamcarve.cpp", "unmarked image", kState},
    {"ops/stacking/align.cpp", "Improper dimensions", kState},
};

// The window's commands that are enabled in a window holding a batch's picture and yet, at
// their defaults with every page confirmed, rightly end their step without running and
// without a word, by the names of their rows, with why. A command that does its work and
// forgets to end its step done (ReportCompletion, or MarkStepDone where it makes no report)
// would join them unlisted and fail the test: F2 would say it did not run, a program stop at
// it and a batch save nothing.
struct QuietlyNotRun {
  const char* names;  // separated by spaces
  const char* why;
};
constexpr QuietlyNotRun kQuietlyNotRun[] = {
    {"TopLayerEqualsBottomLayer", "the other layer is empty: nothing to copy, rightly not run"},
};
// The same in a window of two layers with masks (below).
constexpr QuietlyNotRun kQuietlyNotRunOnTwoLayers[] = {
    {"TilingTopIntoBottom", "F2 places the next tile only after the menu started a tiling"},
    {"F2ProgrammedOperation F3ProgrammedOperation CtrlF2 CtrlF3 ShiftF2 ShiftF3",
     "the keys that send the current operation never send themselves"},
};

// Whether the list names the command.
bool Names(const char* names, const std::string& name) {
  std::istringstream words(names);
  for (std::string word; words >> word;)
    if (word == name) return true;
  return false;
}

class RefusalPropertyTest : public RefusalTest {
 protected:
  struct Run {
    std::string what;
    int processed = -1;
    std::vector<Raised> refusals;
    std::vector<std::string> failures;
    int countedAtFailure = 0;  // the files counted when the first failure was said
    bool said = false;         // a box or a question was shown, or a dialog cancelled
    bool enabled = false;      // the window's command, enabled in the window the batch leaves
    std::string status;        // pane 4 at the end
  };

  // One batch whose F2 is the command, over the two files, the settings at their defaults
  // and then arranged, Escape pressed from the given poll on (0: never), the memory
  // available 1 MB. Checks the rule and puts the inputs back for the next run.
  Run Batch(int command, const std::function<void(CImageView&)>& arrange, int cancelAt,
            const std::string& what) {
    CopySettings(LiveSettings(), DefaultSettings());
    LiveOptions().autoQuery = 0;
    LiveBlock<FileParams>().overwriteInputFile = 1;
    SetExtension("PNG");
    Flags() = CommandFlags();
    FakeHost windowHost;
    CImageView window{&windowHost};
    if (arrange) arrange(window);
    window.f2OperationId = command;
    BatchUser user;
    user.counted = Counted;
    user.files = {inputs[0], inputs[1]};
    user.missing = MissingFile(home).string();
    Run run;
    run.what = what;
    raised = &run.refusals;
    batchWindow = &window;
    platform.CancelAtPoll(cancelAt);
    window.Dispatch(cmd::BatchOperation);
    platform.CancelAtPoll(0);
    raised = nullptr;
    batchWindow = nullptr;
    run.failures = user.failures;
    run.countedAtFailure = user.countedAtFailure;
    run.said = user.said > 0;
    const CommandEntry* entry = CImageView::FindCommand(command);
    run.enabled = entry && entry->handler && window.QueryCommand(command).enabled;
    run.status = window.pixelInfoText;
    std::sscanf(window.pixelInfoText.c_str(), "Processed %d of 2", &run.processed);

    // A step is saved, and counted, only when it ran to completion: a file after the count
    // is as it was, and nothing is written beside the inputs.
    EXPECT_TRUE(run.processed >= 0 && run.processed <= 2) << what << ": " << window.pixelInfoText;
    EXPECT_EQ(Files(), files) << what;
    const std::vector<std::string> order = ProcessingOrder({inputs[0], inputs[1]});
    for (int k = std::max(run.processed, 0); k < 2; ++k) {
      EXPECT_TRUE(ReadBytes(order[size_t(k)]) == Original(order[size_t(k)]))
          << what << ": file " << k + 1 << " changed without being counted";
    }
    // Nor is a file saved once a refusal or a failure was said: the step it ended counted
    // nothing (a failure may come after a file that was done, as an open that fails once a
    // toggle of the first step has changed how files are read).
    if (!run.refusals.empty() || !run.failures.empty()) {
      int counted = run.failures.empty() ? 2 : run.countedAtFailure;
      for (const Raised& r : run.refusals) counted = std::min(counted, r.counted);
      const std::string said =
          run.refusals.empty() ? run.failures.front() : run.refusals.front().text;
      EXPECT_LE(run.processed, counted)
          << what << " said \"" << said << "\" yet was saved: " << window.pixelInfoText;
    }
    for (const std::string& input : inputs) {
      if (ReadBytes(input) != Original(input)) {
        std::ofstream(input, std::ios::binary | std::ios::trunc) << Original(input);
      }
    }
    for (const std::string& name : Files()) {
      if (!files.count(name)) fs::remove(name);
    }
    return run;
  }
  const std::string& Original(const std::string& input) {
    return input == inputs[0] ? originals[0] : originals[1];
  }
  void Prepare(int width, int height) {
    fs::remove_all(home / "img");
    fs::create_directories(home / "img");
    inputs.clear();
    originals.clear();
    for (const float first : {10.0f, 60.0f}) {
      fpbuffer f(width, height, 0x17);
      for (int c = 0; c < 3; ++c) f.plane[c].ramp(first + float(10 * c), 0.01f);
      const std::string path =
          (home / "img" / ("in" + std::to_string(int(first)) + ".png")).string();
      EXPECT_EQ(WritePng(f, path, 8, 6), nullptr);
      inputs.push_back(path);
      originals.push_back(ReadBytes(path));
    }
    files = Files();
  }

  std::vector<std::string> inputs, originals;
  std::set<std::string> files;
};

// The same rule where the batch's window cannot reach: a picture with an image mask and a
// second layer of its size (their commands are disabled without them), each command sent
// once as F2 sends it, its pages confirmed. One that is enabled and ends neither done, nor
// cancelled, refused or failed, and without a word, did its work unseen or should have said
// why it did not.
TEST_F(RefusalPropertyTest, EveryCommandOnMasksAndTwoLayersThatRunsEndsItsStep) {
  for (const CommandDescriptor& d : CommandTable()) {
    CopySettings(LiveSettings(), DefaultSettings());
    LiveOptions().autoQuery = 0;
    Flags() = CommandFlags();
    FakeHost windowHost;
    CImageView window{&windowHost};
    for (int k = 0; k < 2; ++k) {
      fpbuffer& layer = window.layers[size_t(k)];
      layer.dim(48, 36, 0x17);
      for (int c = 0; c < 3; ++c) layer.plane[c].ramp(float(10 + 40 * k + 10 * c), 0.01f);
      layer.clearmask();
      for (int x = 10; x < 20; ++x) layer.mask.setbit(x + 48 * 12, true);
      window.bitmaps[size_t(k)] = DisplayBitmap(48, 36);
    }
    BatchUser user;
    user.missing = MissingFile(home).string();
    const CommandEntry* entry = CImageView::FindCommand(d.Id());
    const bool enabled = entry && entry->handler && window.QueryCommand(d.Id()).enabled;
    if (!enabled) continue;
    window.f2OperationId = d.Id();
    const StepOutcome outcome = window.Dispatch(cmd::F2ProgrammedOperation);
    const std::string name = CommandIdName(d.Id());
    const bool isQuiet = outcome == StepOutcome::DidNotRun && user.said == 0;
    bool listed = false;
    for (const QuietlyNotRun& q : kQuietlyNotRunOnTwoLayers)
      listed = listed || Names(q.names, name);
    if (isQuiet && !listed)
      ADD_FAILURE() << name << " is enabled, yet ended without completing or a word: "
                    << window.pixelInfoText;
    if (!isQuiet && listed) ADD_FAILURE() << name << " is no longer quiet: take it out of the list";
  }
}

// Every command of the table, run as a batch's F2 over two files with overwrite on, under
// every condition that makes commands refuse: a memory budget of 1 MB, each of its settings
// at the largest and at the smallest value the settings accept, no template, no other
// layer, no profile, and every file it asks for missing. Whatever it does, a step that
// refused or reported a failure saved nothing and counted nothing, and a step that was not
// counted left its input byte for byte. Then every refusal in the sources must have been met
// by some run (or be one no batch step can meet, named with its reason), so that a command
// given a new refusal is either covered here or fails this test. And a command that is
// enabled and returns at its defaults without completing must have said why.
TEST_F(RefusalPropertyTest, EveryCommandSavesOnlyStepsThatRanToCompletion) {
  refusalWatch = Watch;
  struct Reset {
    ~Reset() { refusalWatch = nullptr; }
  } reset;
  std::vector<Run> runs;
  Prepare(48, 36);
  for (const CommandDescriptor& d : CommandTable()) {
    const std::string name = CommandIdName(d.Id());
    runs.push_back(Batch(d.Id(), nullptr, 0, name + " at its defaults"));
    // Enabled, it completes, refuses, fails or asks: one that runs and returns without its
    // completion report is "did not run" to F2, a program and the batch.
    const Run& run = runs.back();
    const bool quiet = run.enabled && run.processed == 0 && !run.said &&
                       run.status.find("(F2) did not run") != std::string::npos;
    bool listed = false;
    for (const QuietlyNotRun& q : kQuietlyNotRun) listed = listed || Names(q.names, name);
    if (quiet && !listed)
      ADD_FAILURE() << name
                    << " is enabled, yet ended without completing or a word: " << run.status;
    if (!quiet && listed) ADD_FAILURE() << name << " is no longer quiet: take it out of the list";
    for (const Field* f : CommandMembers(d)) {
      for (const int direction : {+1, -1}) {
        const double value = AcceptedFrom(*f, direction * HUGE_VAL, -direction);
        if (std::isnan(value) || value == ReadNumber(DefaultSettings(), *f)) continue;
        // Escape from the first poll on: a step that accepts the value works for as long as
        // it says, and the rule is about the steps that refuse it.
        runs.push_back(Batch(
            d.Id(), [&](CImageView&) { WriteNumber(LiveSettings(), *f, value); }, 1,
            name + " with " + f->name + " " + std::to_string(value)));
      }
    }
  }
  // The cases that need more than extreme settings to refuse, on the pictures they name.
  Prepare(161, 121);
  for (const Refusal& r : Refusals()) {
    runs.push_back(Batch(r.command, r.arrange, 0,
                         std::string(CommandIdName(r.command)) + " arranged to refuse"));
    EXPECT_FALSE(runs.back().refusals.empty() && runs.back().failures.empty())
        << runs.back().what << " did not refuse";
  }

  const std::vector<Site> sites = RefusalSites();
  std::vector<Site> unmet;
  size_t seen = 0;
  for (const Site& site : sites) {
    bool met = false;
    for (const Run& run : runs) {
      for (const Raised& r : run.refusals) met = met || Reaches(r, site);
    }
    seen += met;
    for (const NotMet& u : kNotMet) {
      met = met || (site.file == u.file && site.statement.find(u.statement) != std::string::npos);
    }
    if (!met) unmet.push_back(site);
  }
  // An entry of the table that names no refusal any more is left over: take it out.
  for (const NotMet& u : kNotMet) {
    bool names = false;
    for (const Site& site : sites) {
      names =
          names || (site.file == u.file && site.statement.find(u.statement) != std::string::npos);
    }
    EXPECT_TRUE(names) << "src/" << u.file << " makes no refusal \"" << u.statement << "\"";
  }
  for (const Site& site : unmet) {
    ADD_FAILURE() << "no command was seen to make the refusal at src/" << site.file << ":"
                  << site.first << ": " << site.statement;
  }
  std::set<std::string> refused;
  for (const Run& run : runs) {
    if (!run.refusals.empty() || !run.failures.empty())
      refused.insert(run.what.substr(0, run.what.find(' ')));
  }
  std::printf(
      "%zu batch runs, %zu commands refused, %zu refusals in the sources, %zu of them met\n",
      runs.size(), refused.size(), sites.size(), seen);
}
}  // namespace
