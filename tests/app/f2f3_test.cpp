#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../params/file_size_limit.h"
#include "app/imageview.h"
#include "fake_host.h"
#include "image/colorspace.h"
#include "params/commandids/autoquery.h"
#include "params/commandids/blur.h"
#include "params/commandids/conditional.h"
#include "params/commandids/file.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"
#include "params/commandids/mask.h"
#include "params/commandids/operationlist.h"
#include "params/commandids/program.h"
#include "params/commandids/resize.h"
#include "params/commandids/stack.h"
#include "params/commands.h"
#include "params/opnames.h"
#include "params/pageids/misc.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "params/settings.h"
#include "platform/programdir.h"
#include "support/dialog_scripts.h"
#include "support/zep_test.h"

namespace {
class F2F3Test : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    v.currentLayer().dim(3, 3, 0x17);
    v.currentBitmap() = DisplayBitmap(3, 3);
  }
  std::string StepName(int i) { return LiveBlock<RecordedProgram>().stepNames[i]; }
  int Count(int pane, const std::string& text) {
    return int(std::count(ui.paneHistory.begin(), ui.paneHistory.end(),
                          std::pair<int, std::string>(pane, text)));
  }
  FakeHost host;
  CImageView v{&host};
};
}  // namespace

TEST_F(F2F3Test, OperationListPushesMovesAndDrops) {
  Settings& s = LiveSettings();
  for (int id = 5000; id < 5025; ++id) v.SelectOperation(id, true);
  EXPECT_EQ(s.operationList[0], 5024);
  EXPECT_EQ(s.operationList[24], 5000);
  v.SelectOperation(5010, true);  // listed: only the check mark moves
  EXPECT_EQ(s.operationIndex, 14);
  EXPECT_EQ(s.operationList[0], 5024);
  v.SelectOperation(6000, true);  // new: enters at the top, the oldest falls off
  EXPECT_EQ(s.operationList[0], 6000);
  EXPECT_EQ(s.operationList[24], 5001);
  EXPECT_EQ(s.operationIndex, 0);
  EXPECT_EQ(v.f2OperationId, 6000);

  v.Dispatch(cmd::NextOperation);  // Next on the newest stays
  EXPECT_EQ(s.operationIndex, 0);
  s.operationIndex = 24;
  v.Dispatch(cmd::PriorOperation);  // Prior on the oldest stays
  EXPECT_EQ(s.operationIndex, 24);
  EXPECT_EQ(v.f2OperationId, 5001);

  s.operationList[1] = int(cmd::DestroyBuffers);
  const CommandState entry = v.QueryCommand(cmd::OperationEntry2);
  EXPECT_EQ(entry.text, std::string(" 2. ") + OperationName(int(cmd::DestroyBuffers)));
  EXPECT_EQ(entry.checked, 0);
  v.Dispatch(cmd::OperationEntry2);
  EXPECT_EQ(s.operationIndex, 1);
  EXPECT_EQ(v.QueryCommand(cmd::OperationEntry2).checked, 1);
}

TEST_F(F2F3Test, DeletingEntries) {
  Settings& s = LiveSettings();
  for (int i = 0; i < 25; ++i) s.operationList[i] = int(cmd::NoOp);
  s.operationList[0] = int(cmd::DestroyBuffers);
  s.operationList[1] = int(cmd::CreateFloatingPointBuffer);
  s.operationIndex = 0;
  v.Dispatch(
      cmd::DeleteCheckedOp);  // the next older command takes its place, and the menu re-opens
  EXPECT_EQ(s.operationList[0], cmd::CreateFloatingPointBuffer);
  EXPECT_EQ(v.f2OperationId, cmd::CreateFloatingPointBuffer);
  EXPECT_EQ(host.popdowns.back(), 18);
  host.popdowns.clear();
  v.Dispatch(cmd::DeleteCheckedOp);  // the last one: NoOp, no re-opening
  EXPECT_EQ(s.operationList[0], cmd::NoOp);
  EXPECT_EQ(v.operationName, "NoOp");
  EXPECT_TRUE(host.popdowns.empty());
  s.operationList[3] = int(cmd::DestroyBuffers);
  v.Dispatch(cmd::DeleteAllOps);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(s.operationList[i], cmd::NoOp);
  v.Dispatch(cmd::F2ProgrammedOperation);  // F2 on NoOp does nothing
  EXPECT_EQ(v.currentLayer().n, 9);
}

TEST_F(F2F3Test, F2RunsTheCurrentOperationWithoutItsPage) {
  v.SelectOperation(cmd::DestroyBuffers, true);  // Destroy Floating Point Buffers
  v.Dispatch(cmd::F2ProgrammedOperation);
  EXPECT_EQ(v.currentLayer().n, 0);
  EXPECT_FALSE(Flags().F2Active);
  EXPECT_FALSE(v.QueryCommand(cmd::F3ProgrammedOperation).enabled);  // F3 needs a float image
}

TEST_F(F2F3Test, UnitModifiers) {
  EXPECT_DOUBLE_EQ(ApplyModifierScale(5.0f), 5.0);
  Flags().CtrlVariant = true;
  EXPECT_DOUBLE_EQ(ApplyModifierScale(5.0f), 0.5);
  EXPECT_DOUBLE_EQ(ApplyModifierPower(2.0f), std::pow(2.0, 0.1));
  EXPECT_DOUBLE_EQ(ApplyModifierInversePower(2.0f), 1024.0);
  Flags().ShiftVariant = true;  // Ctrl wins
  EXPECT_DOUBLE_EQ(ApplyModifierScale(5.0f), 0.5);
  Flags().CtrlVariant = false;
  EXPECT_DOUBLE_EQ(ApplyModifierScale(5.0f), 50.0);
  EXPECT_DOUBLE_EQ(ApplyModifierPower(2.0f), 1024.0);
}

TEST_F(F2F3Test, RecordingAppendsStepsAndEndingRestoresTheSettings) {
  Settings& s = LiveSettings();
  s.scrollAmount = 11;
  v.Dispatch(cmd::RecordProgram);  // start recording
  EXPECT_TRUE(Flags().Recording);
  EXPECT_TRUE(v.QueryCommand(cmd::DeleteLastStep).enabled);
  EXPECT_FALSE(v.QueryCommand(cmd::RunProgram).enabled);  // no running while recording
  s.scrollAmount = 99;                                    // changed while recording

  v.SelectOperation(cmd::AutomaticQueryOfProperties,
                    true);  // Automatic Query, always enabled
  v.Dispatch(cmd::F2ProgrammedOperation);
  v.Dispatch(cmd::CtrlF2);  // Ctrl+F2
  EXPECT_EQ(s.program.stepCount, 2);
  EXPECT_EQ(StepName(0),
            std::string(OperationName(int(cmd::AutomaticQueryOfProperties))) + " (F2)");
  EXPECT_EQ(StepName(1),
            std::string(OperationName(int(cmd::AutomaticQueryOfProperties))) + " (Ctl+F2)");
  EXPECT_EQ(s.program.stepCtrl[1], 1);
  EXPECT_FALSE(Flags().CtrlVariant);

  v.SelectOperation(cmd::MaskByColor, true);  // Mask by Color: repeated presses are one step
  for (int i = 0; i < 3; ++i) v.Dispatch(cmd::F3ProgrammedOperation);
  EXPECT_EQ(s.program.stepCount, 3);
  EXPECT_EQ(StepName(2), std::string(OperationName(int(cmd::MaskByColor))) + " (F3)");
  EXPECT_EQ(s.program.stepIsF3[2], 1);

  v.Dispatch(cmd::DeleteLastStep);  // Delete Last Step
  EXPECT_EQ(s.program.stepCount, 2);
  EXPECT_EQ(StepName(2), "NoOp");

  ui.ExpectProperties(CancelOn(page::kSteps1To16));  // not ending: recording goes on
  v.Dispatch(cmd::RecordProgram);
  EXPECT_TRUE(Flags().Recording);
  ui.ExpectProperties(TypeAndOk(page::kSteps1To16));
  v.Dispatch(cmd::RecordProgram);
  EXPECT_FALSE(Flags().Recording);
  EXPECT_EQ(s.scrollAmount, 11);      // back to the value of before the recording
  EXPECT_EQ(s.program.stepCount, 2);  // the program stays
  EXPECT_EQ(v.f2OperationId, cmd::RunProgram);
}

TEST_F(F2F3Test, RunningAProgramReportsItsStepsAndRestoresEverything) {
  Settings& s = LiveSettings();
  RecordedProgram& p = s.program;
  p.stepCount = 2;
  p.stepIds[0] = p.stepIds[1] =
      int(cmd::AutomaticQueryOfProperties);  // each step toggles autoQuery
  const uint8_t autoQuery = s.autoQuery;
  v.Dispatch(cmd::RunProgram);
  const auto at = [&](const char* text) {
    return std::find(ui.paneHistory.begin(), ui.paneHistory.end(),
                     std::pair<int, std::string>(4, text)) -
           ui.paneHistory.begin();
  };
  EXPECT_LT(at("Processing step 1 of 2"), at("Processing step 2 of 2"));
  EXPECT_LT(at("Processing step 2 of 2"), at("Finished"));
  EXPECT_EQ(Count(4, "Processing step 3 of 2"), 0);
  EXPECT_EQ(v.pixelInfoText, "Finished");
  EXPECT_EQ(s.autoQuery, autoQuery);
  EXPECT_FALSE(Flags().Playing || Flags().F2Active || Flags().F3Active);

  {
    NestedCommand batch;
    v.pixelInfoText = "Processed 3 of 9";  // inside a batch the prefix stays
    v.Dispatch(cmd::RunProgram);
    EXPECT_EQ(v.pixelInfoText, "Processed 3 of 9, Finished");
  }

  Flags().CtrlHeld = true;  // Ctrl only selects
  v.Dispatch(cmd::RunProgram);
  EXPECT_EQ(v.f2OperationId, cmd::RunProgram);
}

TEST_F(F2F3Test, AFullProgramStopsRecording) {
  Settings& s = LiveSettings();
  v.Dispatch(cmd::RecordProgram);
  s.program.stepCount = 32;
  v.SelectOperation(cmd::AutomaticQueryOfProperties, true);
  ui.ExpectMessage("Number of operations (32) has been exceeded");
  ui.ExpectProperties(TypeAndOk(page::kSteps1To16));
  v.Dispatch(cmd::F2ProgrammedOperation);
  EXPECT_EQ(ui.messages.front().caption, "No Longer Recording");
  EXPECT_FALSE(Flags().Recording);
  EXPECT_EQ(s.program.stepCount, 32);
}

TEST_F(F2F3Test, ConditionalAndOtherDefaults) {
  Settings& s = LiveSettings();
  v.Dispatch(cmd::ConditionalOperations);
  EXPECT_EQ(s.conditional, 0);
  v.layers[1].dim(3, 3, 0x17);
  v.bitmaps[1] = DisplayBitmap(3, 3);
  v.current = 1;
  v.currentLayer().convert(0x200 | 7);
  v.Dispatch(cmd::SetOtherDefaults);  // Set Other Defaults
  EXPECT_FALSE(v.Layer2Exists());
  EXPECT_EQ(v.current, 0);
  EXPECT_EQ(s.conditional, 1);
  EXPECT_EQ(v.currentLayer().code, 0x17u);
  s.reserved = 7;
  s.scrollAmount = 3;
  v.Dispatch(cmd::SetPropertiesToDefault);
  EXPECT_EQ(s.scrollAmount, 50);
  EXPECT_EQ(s.reserved, 7u);
}

TEST_F(F2F3Test, StepsTakeTheirSnapshotAtThePress) {
  Settings& s = LiveSettings();
  v.Dispatch(cmd::RecordProgram);
  s.resize.outputWidth = 321;
  // Stair Interpolation is now disabled: its step is kept all the same.
  v.currentLayer().clear(false);
  v.SelectOperation(cmd::StairInterpolation, true);
  v.Dispatch(cmd::F2ProgrammedOperation);
  ASSERT_EQ(s.program.stepCount, 1);
  ResizeParams recorded;
  std::memcpy(&recorded, s.program.steps[0].bytes, sizeof recorded);
  EXPECT_EQ(recorded.outputWidth, 321);
  EXPECT_EQ(std::memcmp(&recorded, &s.resize, sizeof recorded), 0);
}

// For every command that keeps settings in its step, a press recorded under F2 holds the
// live bytes of its range at the range's own offset within the step, and nothing else: a
// word kept at a non-zero offset of its block (Add/Subtract Color) must not land at the
// block's start. The handlers run on a small two-layer picture, as a user's press does.
// The kept bytes are the live ones before the press or after it: a handler may move its
// value before it records it (Mask by Color's tolerance) or write a result into its block
// after (Box (Nearest Neighbor)'s size).
TEST_F(F2F3Test, EveryKeptRangeIsRecordedAtItsOffsetWithTheLiveBytes) {
  // What the handlers that refuse the small picture, or ask for files, show.
  const auto answer = [this](CommandId id) {
    if (id == cmd::NlMeans) {
      ui.ExpectMessage("Search and window radii must be smaller than half image dimensions.");
    } else if (id == cmd::SeamCarving) {
      ui.ExpectMessage("Width and height must be between half and twice that of original.");
    } else if (id == cmd::Stacking) {
      ui.ExpectOpenFilesDialog(FileListAnswer{});
    }
  };
  Settings& s = LiveSettings();
  bool offsetWords = false;
  for (const CommandDescriptor& d : CommandTable()) {
    const StepSnapshotRange& range = d.snapshot;
    if (range.length == 0) continue;
    SCOPED_TRACE(d.caption ? d.caption : "");
    s.SetDefaults();
    for (int k = 0; k < 2; ++k) {
      v.layers[size_t(k)].dim(12, 8, 0x17);
      for (int c = 0; c < 3; ++c) v.layers[size_t(k)].plane[c].fill(float(60 + 40 * k + 20 * c));
      v.bitmaps[size_t(k)] = DisplayBitmap(12, 8);
    }
    v.current = 0;
    v.Dispatch(cmd::RecordProgram);
    ASSERT_TRUE(Flags().Recording);
    std::memset(s.program.steps[0].bytes, 0xA5, sizeof s.program.steps[0].bytes);
    const auto live = [&s, &range] {
      const uint8_t* at = reinterpret_cast<const uint8_t*>(&s) + range.blockOffset + range.begin;
      return std::vector<uint8_t>(at, at + range.length);
    };
    const std::vector<uint8_t> before = live();
    v.SelectOperation(d.id, true);
    answer(d.id);
    v.Dispatch(cmd::F2ProgrammedOperation);
    ui.VerifyAllAnswered();
    ASSERT_EQ(s.program.stepIds[0], d.Id());
    const uint8_t* step = s.program.steps[0].bytes;
    const std::vector<uint8_t> kept(step + range.begin, step + range.begin + range.length);
    EXPECT_TRUE(kept == before || kept == live()) << "the kept bytes at " << range.begin;
    for (uint32_t i = 0; i < sizeof s.program.steps[0].bytes; ++i) {
      if (i < range.begin || i >= range.begin + range.length) {
        ASSERT_EQ(step[i], 0) << "byte " << i;
      }
    }
    Flags().Recording = false;
    offsetWords = offsetWords || range.begin > 0;
  }
  EXPECT_TRUE(offsetWords);  // the table has words at non-zero offsets to walk
}

TEST_F(F2F3Test, ASlotReusedByAShorterStepKeepsNothingOfTheEarlierRecording) {
  Settings& s = LiveSettings();
  std::memset(s.program.steps[0].bytes, 0xA5, sizeof s.program.steps[0].bytes);
  v.Dispatch(cmd::RecordProgram);
  // Automatic Query keeps no settings in its step: the whole slot must read as zeros, or
  // a saved program would carry the earlier recording's bytes.
  v.SelectOperation(cmd::AutomaticQueryOfProperties, true);
  v.Dispatch(cmd::F2ProgrammedOperation);
  ASSERT_EQ(s.program.stepCount, 1);
  const auto& bytes = s.program.steps[0].bytes;
  EXPECT_TRUE(std::all_of(std::begin(bytes), std::end(bytes), [](uint8_t b) { return b == 0; }));
}

TEST_F(F2F3Test, ProgramCommandsInsideAProgramAreSkipped) {
  RecordedProgram& p = LiveBlock<RecordedProgram>();
  p.stepCount = 3;
  p.stepIds[0] = int(cmd::AutomaticQueryOfProperties);
  p.stepIds[1] = int(cmd::RunProgram);  // Run Program inside a program: never recursed into
  std::strcpy(p.stepNames[1], "Run Prog (F2)");
  p.stepIds[2] = int(cmd::AutomaticQueryOfProperties);
  const uint8_t autoQuery = LiveOptions().autoQuery;
  v.Dispatch(cmd::RunProgram);
  EXPECT_EQ(Count(4, "Skipped step 2: Run Prog (F2)"), 1);
  EXPECT_EQ(v.pixelInfoText, "Finished");
  EXPECT_EQ(LiveOptions().autoQuery, autoQuery);
}

namespace {
FileDialogAnswer Chosen(const std::string& path) {
  FileDialogAnswer a;
  a.ok = true;
  a.path = path;
  a.extensionTyped = true;
  return a;
}
}  // namespace

TEST_F(F2F3Test, ProgramFilesRoundTripAndHostileOnesAreRefused) {
  Settings& s = LiveSettings();
  RecordedProgram& p = s.program;
  p.stepCount = 2;
  p.stepIds[0] = int(cmd::AutomaticQueryOfProperties);
  p.stepIds[1] = int(cmd::Bilinear);
  std::strcpy(p.stepNames[1], "Bilinear (F2)");
  const std::string first = (home / "a.ZEP").string();
  ui.ExpectSaveDialog(Chosen(first));
  v.Dispatch(cmd::SaveProgram);
  EXPECT_EQ(std::filesystem::file_size(first), RecordedProgram::kSize);
  EXPECT_EQ(v.programFileName, first);

  const std::string good = ReadBytes(first);
  p.stepCount = 0;
  s.autoQuery = 0;
  ui.ExpectOpenDialog(Chosen(first));
  v.Dispatch(cmd::LoadProgram);
  EXPECT_EQ(p.stepCount, 2);
  EXPECT_EQ(v.f2OperationId, cmd::RunProgram);
  const std::string second = (home / "b").string();
  FileDialogAnswer noExtension = Chosen(second);
  noExtension.extensionTyped = false;
  ui.ExpectSaveDialog(noExtension);
  v.Dispatch(cmd::SaveProgram);
  EXPECT_TRUE(ReadBytes(second + ".ZEP") == good);  // save, load, save: the same bytes

  struct Case {
    const char* name;
    size_t offset;
    std::string bytes;
    const char* reason;
  };
  auto word = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const Case cases[] = {
      {"step count 99", 4, word(99), "Its capacity or step count is out of range"},
      {"capacity 31", 0, word(31), "Its capacity or step count is out of range"},
      {"unterminated name", 8, std::string(50, 'x'), "The name of step 1 has no end"},
      {"unknown command", 1608 + 4, word(123456), "Step 2 is no command a program can run"},
      {"flag 7", 1736, std::string(1, '\7'), "A flag of step 1 is neither 0 nor 1"},
  };
  const auto refused = [&](const std::string& path, const std::string& reason,
                           const std::string& what) {
    ui.ExpectOpenDialog(Chosen(path));
    ui.ExpectMessage("Problem Reading File!\n" + reason);
    v.Dispatch(cmd::LoadProgram);
    EXPECT_EQ(ui.messages.back().caption, path) << what;
    EXPECT_EQ(p.stepCount, 2) << what;  // the old program stays
    EXPECT_EQ(p.stepIds[1], cmd::Bilinear) << what;
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    bytes.replace(c.offset, c.bytes.size(), c.bytes);
    const std::string path = (home / "bad.ZEP").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    refused(path, c.reason, c.name);
  }
  // Files that hold no program at all, and names that are no file: each says what it is.
  std::ofstream(home / "short.ZEP", std::ios::binary) << good.substr(0, 100);
  std::ofstream(home / "empty.ZEP", std::ios::binary);
  std::ofstream(home / "long.ZEP", std::ios::binary) << good << 'x';
  ASSERT_EQ(mkfifo((home / "fifo.ZEP").c_str(), 0600), 0);
  std::filesystem::create_directory(home / "folder.ZEP");
  const struct {
    const char* name;
    const char* reason;
  } files[] = {
      {"short.ZEP", "The file is 100 bytes long; a program file is 16680 bytes"},
      {"empty.ZEP", "The file is 0 bytes long; a program file is 16680 bytes"},
      {"long.ZEP", "The file is 16681 bytes long; a program file is 16680 bytes"},
      {"fifo.ZEP", "Not a regular file"},
      {"folder.ZEP", "Not a regular file"},
      {"missing.ZEP", "No such file or directory"},
  };
  for (const auto& f : files) refused((home / f.name).string(), f.reason, f.name);
}

// A program that cannot be saved says so once, with the reason: a full disk, a folder that
// is not there, a file that may not be replaced.
TEST_F(F2F3Test, AFailedProgramSaveSaysWhyInOneMessage) {
  const std::string kept = (home / "kept.ZEP").string();
  std::ofstream(kept) << "old";
  chmod(kept.c_str(), 0444);
  const std::string missing = (home / "gone" / "p.ZEP").string();
  const std::string full = (home / "full.ZEP").string();
  const struct {
    std::string path, reason;
  } cases[] = {
      {kept, kept + " is write-protected; it was not replaced."},
      {missing, "No such file or directory"},
      {full, "File too large"},
  };
  for (const auto& c : cases) {
    ui.ExpectSaveDialog(Chosen(c.path));
    ui.ExpectMessage("Problem Writing File!\n" + c.reason);
    const size_t shown = ui.messages.size();
    {
      std::optional<FileSizeLimit> limit;
      if (c.path == full) limit.emplace(100);
      v.Dispatch(cmd::SaveProgram);
    }
    EXPECT_EQ(ui.messages.size(), shown + 1) << c.path;
    EXPECT_EQ(ui.messages.back().caption, c.path);
  }
  EXPECT_EQ(ReadBytes(kept), "old");
  EXPECT_FALSE(std::filesystem::exists(full));
}

namespace {
// Little-endian words into a file image, at the offsets of the record layouts.
void PutWord(std::string& bytes, size_t at, int32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = char(uint32_t(value) >> (8 * i) & 0xFF);
}

// A program file of three steps: Automatic Query, the given step, Automatic Query.
std::string ProgramFileWithStep(int32_t id, const char* name) {
  std::string bytes(RecordedProgram::kSize, '\0');
  PutWord(bytes, 0, 32);  // capacity
  PutWord(bytes, 4, 3);   // step count
  for (int k = 0; k < RecordedProgram::kSlots; ++k) {
    bytes.replace(8 + 50 * size_t(k), 4, "NoOp");
    PutWord(bytes, 1608 + 4 * size_t(k), int(cmd::NoOp));
  }
  const std::string aq = "AQ (F2)";
  for (size_t k : {0u, 2u}) {
    bytes.replace(8 + 50 * k, aq.size(), aq);
    PutWord(bytes, 1608 + 4 * k, int(cmd::AutomaticQueryOfProperties));
  }
  bytes.replace(8 + 50, std::strlen(name) + 1, std::string(name) + '\0');
  PutWord(bytes, 1608 + 4, id);
  return bytes;
}
}  // namespace

// As the current operation, F2 and F3 would send themselves without end.
TEST_F(F2F3Test, F2AndF3NeverSendThemselves) {
  Settings& s = LiveSettings();
  for (int self : {int(cmd::F2ProgrammedOperation), int(cmd::F3ProgrammedOperation),
                   int(cmd::ShiftF2), int(cmd::CtrlF2), int(cmd::ShiftF3), int(cmd::CtrlF3)}) {
    s.operationList[0] = self;  // as a file that was not checked would leave it
    v.SelectListEntry(1);
    for (int press : {int(cmd::F2ProgrammedOperation), int(cmd::F3ProgrammedOperation),
                      int(cmd::ShiftF2), int(cmd::CtrlF2), int(cmd::ShiftF3), int(cmd::CtrlF3)}) {
      v.Dispatch(press);
      EXPECT_FALSE(Flags().F2Active || Flags().F3Active || Flags().CtrlVariant ||
                   Flags().ShiftVariant)
          << self << " " << press;
    }
    v.Dispatch(cmd::ReopenDialogBox);  // Reopen Dialog Box sends the current operation too
    // Nor is such a press recorded as a step.
    v.Dispatch(cmd::RecordProgram);
    v.Dispatch(cmd::F2ProgrammedOperation);
    v.Dispatch(cmd::CtrlF3);
    EXPECT_EQ(s.program.stepCount, 0) << self;
    ui.ExpectProperties(TypeAndOk(page::kSteps1To16));
    v.Dispatch(cmd::RecordProgram);
  }
  EXPECT_EQ(v.currentLayer().n, 9);
}

TEST_F(F2F3Test, AProgramFileWithAnF2StepIsRefusedOrRunsWithoutIt) {
  Settings& s = LiveSettings();
  s.autoQuery = 0;
  v.SelectOperation(cmd::RunProgram,
                    true);  // F2 would run the program, which would press F2 ...
  const std::string path = (home / "f2.ZEP").string();
  std::ofstream(path, std::ios::binary)
      << ProgramFileWithStep(int(cmd::F2ProgrammedOperation), "F2 (F2)");
  ui.ExpectOpenDialog(Chosen(path));
  ui.ExpectMessage("Problem Reading File!\nStep 2 is no command a program can run");
  v.Dispatch(cmd::LoadProgram);  // Load Program takes a program whole or not at all
  EXPECT_EQ(s.program.stepCount, 0);

  // The settings record's reader puts the step back to the empty command.
  ASSERT_FALSE(s.program.Load(path));
  EXPECT_EQ(s.program.stepCount, 3);
  EXPECT_EQ(s.program.stepIds[1], RecordedProgram::kEmptyId);
  v.Dispatch(cmd::RunProgram);
  const int lastStepShown = Count(4, "Processing step 3 of 3");
  EXPECT_GT(lastStepShown, 0);
  EXPECT_EQ(v.pixelInfoText, "Finished");

  // A step held in memory is skipped like the program commands.
  s.program.stepIds[1] = int(cmd::ShiftF3);
  v.Dispatch(cmd::F2ProgrammedOperation);
  EXPECT_GT(Count(4, "Skipped step 2: F2 (F2)"), 0);
  EXPECT_EQ(Count(4, "Processing step 3 of 3"), 2 * lastStepShown);
  EXPECT_EQ(v.pixelInfoText, "Finished");
}

TEST_F(F2F3Test, ASettingsFileListingF3LosesTheEntryAndF3DoesNothing) {
  std::string bytes(reinterpret_cast<const char*>(&DefaultSettings()), Settings::kSize);
  PutWord(bytes, 16, int(cmd::F3ProgrammedOperation));           // operationList[0]
  PutWord(bytes, 20, int(cmd::AutomaticQueryOfProperties));      // operationList[1]
  PutWord(bytes, 24, int(cmd::ShiftF2));                         // operationList[2]
  PutWord(bytes, 1784 + 1608, int(cmd::F2ProgrammedOperation));  // program step 0
  PutWord(bytes, 1784 + 4, 1);                                   // one step
  std::ofstream(ProgramPath(kSettingsFileName), std::ios::binary) << bytes;
  Settings& s = LiveSettings();
  LoadSettingsAtStartUp(s);
  EXPECT_EQ(s.operationList[0], 0);
  EXPECT_EQ(s.operationList[1], cmd::AutomaticQueryOfProperties);
  EXPECT_EQ(s.operationList[2], 0);
  EXPECT_EQ(s.program.stepIds[0], RecordedProgram::kEmptyId);
  CImageView fresh{&host};
  fresh.currentLayer().dim(3, 3, 0x17);
  fresh.currentBitmap() = DisplayBitmap(3, 3);
  for (int press :
       {int(cmd::F2ProgrammedOperation), int(cmd::F3ProgrammedOperation), int(cmd::CtrlF2)})
    fresh.Dispatch(press);
  fresh.Dispatch(cmd::RunProgram);
  EXPECT_EQ(fresh.pixelInfoText, "Finished");
  EXPECT_GT(Count(4, "Processing step 1 of 1"), 0);
  EXPECT_EQ(s.operationList[0], 0);
}

// Every command that its update handler keeps from running, pressed under F2 in windows that
// lack what commands ask for: nothing is shown, and the status says that it did not run and,
// on the line below, the reason the handler gave. F3 and a program stopped at such a step
// say the same reason.
TEST_F(F2F3Test, ACommandThatCannotRunUnderF2SaysWhy) {
  struct Window {
    const char* what;
    std::function<void(CImageView&)> make;
  };
  const Window windows[] = {
      {"a picture without a floating point buffer", [](CImageView&) {}},
      {"a float picture", [](CImageView& w) { w.currentLayer().dim(8, 6, 0x17); }},
      {"two layers of two sizes with masks of two sizes",
       [](CImageView& w) {
         w.layers[0].dim(8, 6, 0x17);
         w.layers[1].dim(5, 4, 0x17);
         w.bitmaps[1] = DisplayBitmap(5, 4);
         w.layers[0].mask.dim(8, 6);
         w.layers[1].mask.dim(5, 4);
       }},
      {"a float picture in HSV",
       [](CImageView& w) { w.currentLayer().dim(8, 6, cspace::kHSV | 7); }},
  };
  int said = 0;
  for (const Window& window : windows) {
    FakeHost windowHost;
    CImageView w{&windowHost};
    window.make(w);
    w.currentBitmap() = DisplayBitmap(8, 6);
    ASSERT_TRUE(w.QueryCommand(cmd::F2ProgrammedOperation).enabled) << window.what;
    for (const CommandDescriptor& d : CommandTable()) {
      const CommandEntry* entry = CImageView::FindCommand(d.Id());
      if (!entry || !entry->handler || IsF2F3Command(d.Id())) continue;
      CommandState state;
      {
        FlagScope f2(Flags().F2Active, true);
        state = w.QueryCommand(d.Id());
      }
      if (state.enabled) continue;
      SCOPED_TRACE(std::string(CommandIdName(d.Id())) + " in " + window.what);
      ASSERT_NE(state.whyNot, nullptr);
      ASSERT_NE(*state.whyNot, '\0');
      w.f2OperationId = w.f3OperationId = d.Id();
      w.pixelInfoText.clear();
      w.Dispatch(cmd::F2ProgrammedOperation);
      EXPECT_EQ(w.pixelInfoText, std::string(OperationName(uint32_t(d.Id()))) +
                                     " (F2) did not run\n" + state.whyNot);
      ++said;
    }
  }
  EXPECT_GT(said, 0);

  // The case the user met: Denoise without a noise profile, by F2, F3 and in a program.
  v.f2OperationId = v.f3OperationId = int(cmd::FastNoiseRemoval);
  v.Dispatch(cmd::F2ProgrammedOperation);
  EXPECT_EQ(v.pixelInfoText, "Denoise (F2) did not run\nNo noise profile in this window");
  v.Dispatch(cmd::F3ProgrammedOperation);
  EXPECT_EQ(v.pixelInfoText, "Denoise (F3) did not run\nNo noise profile in this window");
  RecordedProgram& p = LiveBlock<RecordedProgram>();
  p.stepCount = 1;
  p.stepIds[0] = int(cmd::FastNoiseRemoval);
  std::snprintf(p.stepNames[0], RecordedProgram::kNameSize, "Denoise (F2)");
  v.Dispatch(cmd::RunProgram);
  EXPECT_EQ(v.pixelInfoText,
            "Stopped at step 1 of 1: Denoise (F2)\nNo noise profile in this window");

  // An operation that no image window runs (a frame command, from a settings file) too.
  v.f2OperationId = int(cmd::New);
  v.Dispatch(cmd::F2ProgrammedOperation);
  EXPECT_EQ(v.pixelInfoText, "NoOp (F2) did not run\nIt is not a command of an image window");
}
