// A batch's output for a file is made from that file: whatever the step, each file the batch
// saves holds what the same step makes of that file alone in a fresh window, never another
// file's picture or what the step left of the one before.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "fileio/batch.h"
#include "fileio/batch_user.h"
#include "fileio/imagefile.h"
#include "fileio/imaging.h"
#include "fileio/png.h"
#include "fileio/tiff.h"
#include "fileio/tiffwrite.h"
#include "params/blocks/file.h"
#include "params/commandids/file.h"
#include "params/commandids/geometric.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"
#include "params/commandids/layer.h"
#include "params/commandids/program.h"
#include "params/commandids/resize.h"
#include "params/commands.h"
#include "params/opnames.h"
#include "params/program.h"
#include "params/record.h"
#include "params/recordoptions.h"
#include "support/outcome.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kSuffix = ".out";

void SetText(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  std::memcpy(field, text, std::strlen(text));
}

// The command as the one step of a recorded program, its snapshot taken from the settings as
// a recording would.
void OneStepProgram(int id) {
  RecordedProgram& p = LiveBlock<RecordedProgram>();
  p.SetDefaults();
  p.stepCount = 1;
  p.stepIds[0] = id;
  std::snprintf(p.stepNames[0], RecordedProgram::kNameSize, "%s (F2)", OperationName(uint32_t(id)));
  if (const StepSnapshotRange* range = StepSnapshotOf(id)) {
    const uint8_t* record = reinterpret_cast<const uint8_t*>(&LiveSettings());
    std::memcpy(p.steps[0].bytes + range->begin, record + range->blockOffset + range->begin,
                range->length);
  }
}

// The desktop's imaging library as far as a batch of bitmap-only pictures needs it: every
// file reads as a 5 x 4 picture, and a save writes a file of its own.
class BitmapImaging : public ImagingLibrary {
 public:
  ImagingLoad Load(const OpenedFile&, uint64_t) override {
    ImagingLoad r;
    r.depth = 24;
    r.bitmap = DisplayBitmap(5, 4);
    return r;
  }
  uint32_t Save(const std::string& path, const DisplayBitmap&) override {
    return std::ofstream(path, std::ios::binary) << "8 bits" ? kImagingOk : kImagingWriteFailed;
  }
};

class BatchSourceTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    fs::create_directories(home / "img");
  }
  // Three pictures unlike each other (and unlike a black layer), the same size.
  void MakeInputs(int width, int height) {
    inputs.clear();
    for (int i = 0; i < 3; ++i) {
      fpbuffer f(width, height, 0x17);
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < f.n; ++k) {
          f.plane[c].x[k] = float((40 + 70 * i + 13 * c + (k * (i + 3)) % 97) % 256);
        }
      }
      const std::string path = (home / "img" / ("in" + std::to_string(i) + ".png")).string();
      EXPECT_EQ(WritePng(f, path, 8, 6), nullptr);
      inputs.push_back(path);
    }
  }
  // The settings a run starts from: defaults, no pages, outputs beside the inputs.
  static void StartingSettings() {
    CopySettings(LiveSettings(), DefaultSettings());
    LiveOptions().autoQuery = 0;
    FileParams& p = LiveBlock<FileParams>();
    p.overwriteInputFile = 0;
    SetText(p.batchSuffix, sizeof p.batchSuffix, kSuffix);
    SetText(p.batchExtension, sizeof p.batchExtension, "PNG");
    Flags() = CommandFlags();
  }
  // F2 in a fresh window: the command itself, or a program of it alone.
  static void MakeF2(CImageView& w, int id, bool program) {
    if (program) OneStepProgram(id);
    w.f2OperationId = program ? int(cmd::RunProgram) : id;
  }
  // What the batch saves for the file, and what the same F2 saves from it alone.
  static std::string OutputOf(const std::string& input) {
    return BatchOutputPath(input, false, kSuffix, "PNG");
  }
  std::string Alone(int id, bool program, const std::string& input) {
    StartingSettings();
    FakeHost host;
    CImageView w{&host};
    BatchUser user;
    user.missing = (home / "gone" / "missing.PRFL").string();
    if (OpenImageFile(w, input, -1, false)) return "not opened";
    MakeF2(w, id, program);
    if (w.Dispatch(cmd::F2ProgrammedOperation) != StepOutcome::Done) return "not done";
    const std::string path = (home / "alone.png").string();
    if (SaveImageFile(w, path, -1)) return "not saved";
    std::string bytes = ReadBytes(path);
    fs::remove(path);
    return bytes;
  }

  std::vector<std::string> inputs;
};

// Every command of the table, as F2 and as a one-step program, over three different
// pictures: each file the batch saves equals the same command run on that file alone in a
// fresh window (open, F2, save); a file it does not save is one it stopped at, and nothing is
// saved after it.
TEST_F(BatchSourceTest, EveryOutputEqualsItsFileAloneInAFreshWindow) {
  MakeInputs(24, 18);
  const std::vector<std::string> order = ProcessingOrder(inputs);
  int compared = 0;
  for (const CommandDescriptor& d : CommandTable()) {
    for (const bool program : {false, true}) {
      const std::string what =
          std::string(CommandIdName(d.Id())) + (program ? " as a program" : " as F2");
      SCOPED_TRACE(what);
      StartingSettings();
      int processed = 0;
      {
        FakeHost host;
        CImageView w{&host};
        MakeF2(w, d.Id(), program);
        BatchUser user;
        user.files = inputs;
        user.missing = (home / "gone" / "missing.PRFL").string();
        w.Dispatch(cmd::BatchOperation);
        std::sscanf(w.pixelInfoText.c_str(), "Processed %d of", &processed);
      }
      std::vector<std::string> saved;
      for (const std::string& input : order) {
        const std::string output = OutputOf(input);
        saved.push_back(fs::exists(output) ? ReadBytes(output) : std::string());
        fs::remove(output);
      }
      for (int k = 0; k < 3; ++k) {
        if (saved[size_t(k)].empty()) {
          EXPECT_GE(k, processed) << "file " << k + 1 << " counted, yet nothing saved";
          continue;
        }
        ASSERT_LT(k, processed) << "file " << k + 1 << " saved, yet not counted";
        const std::string alone = Alone(d.Id(), program, order[size_t(k)]);
        EXPECT_TRUE(saved[size_t(k)] == alone)
            << "file " << k + 1 << " of the batch is not what the step makes of it alone ("
            << (alone.size() < 20 ? alone : "other bytes") << ")";
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 0);
  std::printf("%d batch outputs compared with their files alone\n", compared);
}

// The roads by which a step would make a file's output from something else, each stopping
// the batch at the file with its reason, nothing saved for it (with Overwrite Input File on,
// its input untouched).
TEST_F(BatchSourceTest, AStepThatWouldMakeTheOutputFromElsewhereIsRefused) {
  MakeInputs(6, 4);
  const std::string other = (home / "img" / "other.png").string();
  // Another picture than any input, where Sequential Load goes next.
  ASSERT_EQ(WritePng(fpbuffer(6, 4, 0x17), other, 8, 6), nullptr);
  struct Case {
    CommandId f2;
    std::function<void(CImageView&)> arrange;
    int processed;
    const char* reason;  // null: every file done
  };
  const Case cases[] = {
      {cmd::ExchangeLayers, nullptr, 0, "made the other layer current"},
      {cmd::SelectRotate90, nullptr, 1, "changed the operation the batch runs"},
      {cmd::SequentialLoad,
       [&](CImageView& w) {
         w.sequence = {other, other};
       },
       0, "opened another file into the window"},
      {cmd::HorizontalFlip, nullptr, 3, nullptr},
  };
  for (const Case& c : cases) {
    for (const bool program : {false, true}) {
      SCOPED_TRACE(std::string(CommandIdName(int(c.f2))) + (program ? " as a program" : ""));
      StartingSettings();
      LiveBlock<FileParams>().overwriteInputFile = 1;
      std::vector<std::string> before;
      for (const std::string& input : inputs) before.push_back(ReadBytes(input));
      FakeHost host;
      CImageView w{&host};
      if (c.arrange) c.arrange(w);
      MakeF2(w, int(c.f2), program);
      ui.ExpectOpenFilesDialog(FileListAnswer{true, inputs});
      if (c.reason) ui.ExpectMessageStartingWith("Nothing was saved for ");
      const StepOutcome outcome = w.Dispatch(cmd::BatchOperation);
      ui.VerifyAllAnswered();
      EXPECT_EQ(outcome, c.reason ? StepOutcome::Refused : StepOutcome::Done);
      if (c.reason) {
        EXPECT_NE(ui.messages.back().text.find(c.reason), std::string::npos);
      }
      int processed = -1;
      std::sscanf(w.pixelInfoText.c_str(), "Processed %d of 3", &processed);
      EXPECT_EQ(processed, c.processed) << w.pixelInfoText;
      const std::vector<std::string> order = ProcessingOrder(inputs);
      for (size_t k = size_t(c.processed); k < order.size(); ++k) {
        const size_t at =
            size_t(std::find(inputs.begin(), inputs.end(), order[k]) - inputs.begin());
        EXPECT_TRUE(ReadBytes(order[k]) == before[at]) << "file " << k + 1 << " was written";
      }
      for (size_t k = 0; k < inputs.size(); ++k)
        std::ofstream(inputs[k], std::ios::binary | std::ios::trunc) << before[k];
    }
  }
}

// A save that cannot keep the depth the format's setting asks (the float image gone, so the
// picture is written from its 8-bit bitmap) is said in the status, file by file; where the
// float image is there, nothing is said.
TEST_F(BatchSourceTest, ABatchSaysWhichFilesItSavedWithEightBits) {
  BitmapImaging imaging;
  ImagingLibrary* const previous = SetImaging(&imaging);
  struct Restore {
    ImagingLibrary* previous;
    ~Restore() { SetImaging(previous); }
  } restore{previous};
  std::vector<std::string> tiffs;
  for (int i = 0; i < 3; ++i) {
    fpbuffer f(5, 4, 0x17);
    for (int c = 0; c < 3; ++c) f.plane[c].ramp(float(20 * i + c) + 0.25f, 0.5f);
    tiffs.push_back((home / "img" / ("deep" + std::to_string(i) + ".tif")).string());
    ASSERT_EQ(WriteTiffFloat(f, tiffs.back(), false), nullptr);
  }
  const std::vector<std::string> order = ProcessingOrder(tiffs);
  const auto name = [&](int k) {
    return fs::path(BatchOutputPath(order[size_t(k)], false, kSuffix, "TIF")).filename().string();
  };
  struct Case {
    CommandId f2;
    int depth;
    std::string status;
  };
  const Case cases[] = {
      {cmd::DestroyFloatingPointBuffers, 16,
       "Processed 3 of 3, saved 8-bit: " + name(0) + ", " + name(1) + ", " + name(2)},
      // Toggled on by the first file's step, the option reads the second without its float
      // image; the second's step turns it off again.
      {cmd::NoFloatingPointBuffersOnRead, 16, "Processed 3 of 3, saved 8-bit: " + name(1)},
      {cmd::DestroyFloatingPointBuffers, 8, "Processed 3 of 3"},
      {cmd::NoOp, 16, "Processed 3 of 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CommandIdName(int(c.f2))) + " at " + std::to_string(c.depth));
    StartingSettings();
    FileParams& p = LiveBlock<FileParams>();
    p.tiffBitDepth = c.depth;
    SetText(p.batchExtension, sizeof p.batchExtension, "TIF");
    FakeHost host;
    CImageView w{&host};
    MakeF2(w, int(c.f2), false);
    ui.ExpectOpenFilesDialog(FileListAnswer{true, tiffs});
    EXPECT_EQ(w.Dispatch(cmd::BatchOperation), StepOutcome::Done);
    ui.VerifyAllAnswered();
    EXPECT_EQ(w.pixelInfoText, c.status);
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(fs::remove(BatchOutputPath(order[size_t(k)], false, kSuffix, "TIF")));
  }
}
}  // namespace
