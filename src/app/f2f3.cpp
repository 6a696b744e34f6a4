// F2/F3, the unit variants, the operation list, and recorded programs.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/imageview.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"
#include "params/commandids/mask.h"
#include "params/commandids/operationlist.h"
#include "params/commandids/program.h"
#include "params/dialog2.h"
#include "params/opnames.h"
#include "params/pageids/misc.h"
#include "params/program.h"
#include "params/record.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/programdir.h"
#include "platform/regularfile.h"
#include "platform/systemreason.h"
#include "platform/ui.h"

namespace {
// The whole record as it was when recording started; restored when it ends, keeping the
// recorded program.
std::optional<SettingsCopy>& RecordingBackup() {
  static std::optional<SettingsCopy> backup;
  return backup;
}

int ClampedIndex(const RecordOptions& s) {
  return std::clamp(s.operationIndex, 0, RecordOptions::kOperationSlots - 1);
}

int ListCount(const RecordOptions& s) {
  return std::clamp(s.operationCount, 1, RecordOptions::kOperationSlots);
}

bool IsProgramCommand(int id) {
  return id == cmd::RecordProgram || id == cmd::RunProgram || id == cmd::SaveProgram ||
         id == cmd::LoadProgram;
}

// The commands whose repeated presses are merged into one step while recording.
bool MergesRepeats(int id) { return id == cmd::MaskByEdgeDetection || id == cmd::MaskByColor; }
}  // namespace

double ApplyModifierScale(float x) {
  if (Flags().CtrlVariant) return double(x) * 0.1;
  if (Flags().ShiftVariant) return double(x) * 10.0;
  return x;
}

double ApplyModifierPower(float x) {
  if (Flags().CtrlVariant) return std::pow(double(x), 0.1);
  if (Flags().ShiftVariant) return std::pow(double(x), 10.0);
  return x;
}

double ApplyModifierInversePower(float x) {
  if (Flags().CtrlVariant) return std::pow(double(x), 10.0);
  if (Flags().ShiftVariant) return std::pow(double(x), 0.1);
  return x;
}

void CImageView::SelectOperation(int id, bool push) {
  CommandFlags& f = Flags();
  f.CtrlHeld = false;
  f.ShiftHeld = false;
  f2OperationId = f3OperationId = id;
  operationName = OperationName(uint32_t(id));
  if (push) {
    RecordOptions& s = LiveOptions();
    const int count = ListCount(s);
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i) {
      if (s.operationList[i] == id) found = i;
    }
    if (found >= 0) {
      s.operationIndex = found;  // already listed: only the check mark moves
    } else {
      for (int i = count - 1; i > 0; --i) s.operationList[i] = s.operationList[i - 1];
      s.operationList[0] = id;
      s.operationIndex = 0;
    }
  }
  UpdateStatus();
}

void CImageView::SelectListEntry(int n) {
  RecordOptions& s = LiveOptions();
  s.operationIndex = std::clamp(n - 1, 0, ListCount(s) - 1);
  f2OperationId = f3OperationId = s.operationList[s.operationIndex];
  operationName = OperationName(uint32_t(f2OperationId));
  UpdateStatus();
}

namespace {
std::string StepName(const RecordedProgram& p, int k) {
  return std::string(p.stepNames[k], strnlen(p.stepNames[k], RecordedProgram::kNameSize));
}
}  // namespace

std::string CImageView::StatusPrefix() const {
  return (!pixelInfoText.empty() && pixelInfoText[0] == 'P') ? pixelInfoText + ", " : "";
}

void CImageView::SendAndReport(int id, bool inverse) {
  const std::string before = pixelInfoText;
  const StepOutcome outcome = DispatchForStep(id);
  // A command that did not run to completion (refused, failed, disabled, a page cancelled,
  // returned early) leaves the status saying that the key did nothing, unless it was the
  // cancel key or the command said more there itself (a program names its step). A refusal
  // has shown why; any other road is named as not run, with its reason where it is known.
  if (outcome == StepOutcome::Done || outcome == StepOutcome::Cancelled || pixelInfoText != before)
    return;
  pixelInfoText =
      Format("%s%s (%s) %s", StatusPrefix().c_str(), OperationName(uint32_t(id)),
             inverse ? "F3" : "F2", outcome == StepOutcome::DidNotRun ? "did not run" : "refused") +
      NotRunLine();
  UpdateStatus();
}

void CImageView::SendProgrammedOperation(bool inverse) {
  CommandFlags& f = Flags();
  const int id = inverse ? f3OperationId : f2OperationId;
  // F2/F3 as the current operation would send itself again and again.
  if (IsF2F3Command(id)) return;
  // The direction holds for this one re-sent command, also when its handler throws.
  FlagScope forward(f.F2Active, !inverse);
  FlagScope backward(f.F3Active, inverse);
  RecordedProgram& program = LiveBlock<RecordedProgram>();
  if (!f.Recording || id == cmd::RunProgram) {
    if (!(f.Recording && id == cmd::RunProgram)) SendAndReport(id, inverse);
    return;
  }
  if (program.stepCount >= program.capacity || program.stepCount >= RecordedProgram::kSlots) {
    GetUi().MessageBox(Format("Number of operations (%d) has been exceeded", program.capacity),
                       "No Longer Recording", MessageStyle{});
    Dispatch(cmd::RecordProgram);  // asks whether to end the recording
    // The command runs unrecorded; with no free slot nothing is written anywhere.
    FlagScope notRecording(f.Recording, false);
    SendAndReport(id, inverse);
    return;
  }
  int i = std::clamp(program.stepCount, 0, RecordedProgram::kSlots - 1);
  if (i > 0 && MergesRepeats(id) && program.stepIds[i - 1] == id) {
    --i;
    program.stepCount = i;
  }
  program.stepIds[i] = id;
  program.stepIsF3[i] = inverse ? 1 : 0;
  program.stepShift[i] = f.ShiftVariant ? 1 : 0;
  program.stepCtrl[i] = f.CtrlVariant ? 1 : 0;
  const char* suffix = f.ShiftVariant  ? (inverse ? " (Shift+F3)" : " (Shift+F2)")
                       : f.CtrlVariant ? (inverse ? " (Ctl+F3)" : " (Ctl+F2)")
                                       : (inverse ? " (F3)" : " (F2)");
  const std::string name = operationName + suffix;
  std::memset(program.stepNames[i], 0, RecordedProgram::kNameSize);
  std::memcpy(program.stepNames[i], name.c_str(),
              std::min(name.size(), size_t(RecordedProgram::kNameSize - 1)));
  // The snapshot is taken from the block now, so a step whose command turns out to be
  // disabled never replays an earlier recording's bytes; the handler writes the same.
  // Bytes outside the snapshot are cleared so a slot reused by a shorter step saves no
  // leftovers of an earlier recording into the program file.
  std::memset(program.steps[i].bytes, 0, sizeof program.steps[i].bytes);
  if (const StepSnapshotRange* range = StepSnapshotOf(id)) {
    const uint8_t* record = reinterpret_cast<const uint8_t*>(&LiveSettings());
    std::memcpy(program.steps[i].bytes + range->begin, record + range->blockOffset + range->begin,
                range->length);
  }
  SendAndReport(id, inverse);
  program.stepCount = std::min(program.stepCount + 1, int32_t(RecordedProgram::kSlots));
  f.CtrlVariant = f.ShiftVariant = false;
}

void CImageView::OnF2ProgrammedOperation(int) { SendProgrammedOperation(false); }
void CImageView::OnF3ProgrammedOperation(int) { SendProgrammedOperation(true); }

void CImageView::OnVariantF2F3(int id) {
  if (!HasFloat()) return;
  CommandFlags& f = Flags();
  const bool ctrl = id == cmd::CtrlF2 || id == cmd::CtrlF3;
  (ctrl ? f.CtrlHeld : f.ShiftHeld) = false;
  FlagScope variant(ctrl ? f.CtrlVariant : f.ShiftVariant, true);
  SendProgrammedOperation(id == cmd::CtrlF3 || id == cmd::ShiftF3);
}

void CImageView::OnPriorOperation(int) {
  RecordOptions& s = LiveOptions();
  s.operationIndex = std::min(ClampedIndex(s) + 1, ListCount(s) - 1);
  SelectOperation(s.operationList[s.operationIndex], false);
}

void CImageView::OnNextOperation(int) {
  RecordOptions& s = LiveOptions();
  s.operationIndex = std::max(ClampedIndex(s) - 1, 0);
  SelectOperation(s.operationList[s.operationIndex], false);
}

void CImageView::OnDeleteCheckedOp(int) {
  RecordOptions& s = LiveOptions();
  const int count = ListCount(s);
  const int index = ClampedIndex(s);
  for (int i = index; i + 1 < count; ++i) s.operationList[i] = s.operationList[i + 1];
  s.operationList[count - 1] = int(cmd::NoOp);
  s.operationIndex = index;
  f2OperationId = f3OperationId = s.operationList[index];
  operationName = OperationName(uint32_t(f2OperationId));
  UpdateStatus();
  if (s.operationList[index] != cmd::NoOp) PopdownMenu(18);
}

void CImageView::OnDeleteAllOps(int) {
  RecordOptions& s = LiveOptions();
  for (int i = 0; i < ListCount(s); ++i) s.operationList[i] = int(cmd::NoOp);
  s.operationIndex = 0;
  f2OperationId = f3OperationId = int(cmd::NoOp);
  operationName = OperationName(int(cmd::NoOp));
  UpdateStatus();
}

void CImageView::OnOperationEntry(int id) { SelectListEntry(id - int(cmd::OperationEntry1) + 1); }

void CImageView::OnUpdateOperationEntry(CommandState& state, int id) {
  const RecordOptions& s = LiveOptions();
  const int n = id - int(cmd::OperationEntry1) + 1;
  state.text = Format("%2d. %s", n, OperationName(uint32_t(s.operationList[n - 1])));
  state.Check(n - 1 == s.operationIndex);
}

void CImageView::OnConditionalOperations(int) {
  RecordOptions& s = LiveOptions();
  s.conditional = s.conditional ? 0 : 1;
  UpdateStatus();
}

void CImageView::OnSetPropertiesToDefault(int) {
  ResetToDefaults(LiveSettings());
  if (host) host->Invalidate();
  UpdateStatus();
}

void CImageView::OnSetOtherDefaults(int) {
  if (Layer2Exists()) {
    // The second layer goes; layer 1 becomes current.
    layers[1].clear(false);
    bitmaps[1] = DisplayBitmap();
    current = 0;
  }
  if (HasFloat()) {
    for (fpbuffer& layer : layers) {
      if (layer.n > 0) layer.convert(cspace::kDefault);
    }
    currentLayer().mask.free();
    paintMode = false;
    LiveOptions().conditional = 1;
    RefreshDisplay(false);
    return;
  }
  UpdateStatus();
}

void CImageView::OnRecordProgram(int) {
  CommandFlags& f = Flags();
  Settings& s = LiveSettings();
  RecordedProgram& program = LiveBlock<RecordedProgram>();
  std::optional<SettingsCopy>& backup = RecordingBackup();
  if (!f.Recording) {
    backup.emplace(s);
    if (f.CtrlHeld) {
      f.CtrlHeld = false;  // append to the program there is
    } else {
      program.SetDefaults();
    }
    f.Recording = true;
    UpdateStatus();
    return MarkStepDone();
  }
  if (!backup) return;
  if (Dialog2(s).RunPage(page::kSteps1To16, 1, 1) != DialogResult::Ok) return;  // the steps page
  const RecordedProgram recorded = program;
  f.Recording = false;
  CopySettings(s, **backup);
  program = recorded;
  backup.reset();
  SelectOperation(cmd::RunProgram, true);
  MarkStepDone();  // the recording ended with its steps confirmed
}

void CImageView::OnDeleteLastStep(int) {
  RecordedProgram& p = LiveBlock<RecordedProgram>();
  if (p.stepCount <= 0) return;
  p.stepCount = std::min(p.stepCount - 1, int32_t(RecordedProgram::kSlots - 1));
  const int i = p.stepCount;
  p.stepCtrl[i] = p.stepShift[i] = p.stepIsF3[i] = 0;
  p.stepIds[i] = RecordedProgram::kEmptyId;
  std::memset(p.stepNames[i], 0, RecordedProgram::kNameSize);
  std::memcpy(p.stepNames[i], "NoOp", 5);
  MarkStepDone();
}

void CImageView::OnRunProgram(int) {
  CommandFlags& f = Flags();
  if (f.CtrlHeld) {
    f.CtrlHeld = false;
    SelectOperation(cmd::RunProgram, true);
    return;
  }
  Settings& s = LiveSettings();
  const RecordedProgram& p = LiveBlock<RecordedProgram>();
  // The whole record comes back after the run, also when a step throws.
  struct Restore {
    Settings& live;
    const SettingsCopy saved;
    ~Restore() { CopySettings(live, *saved); }
  } restore{s, SettingsCopy(s)};
  const uint8_t sound = LiveOptions().soundOnCompletion;
  LiveOptions().soundOnCompletion = 0;
  f.ShiftHeld = false;
  const std::string prefix = StatusPrefix();
  for (int k = 0; k < std::min(p.stepCount, int32_t(RecordedProgram::kSlots)); ++k) {
    f.PlayStep = k;
    FlagScope inverse(f.F3Active, p.stepIsF3[k] != 0);
    FlagScope forward(f.F2Active, p.stepIsF3[k] == 0);
    FlagScope shift(f.ShiftVariant, p.stepShift[k] != 0);
    FlagScope ctrl(f.CtrlVariant, p.stepCtrl[k] != 0);
    FlagScope playing(f.Playing, true);
    pixelInfoText = Format("%sProcessing step %d of %d", prefix.c_str(), k + 1, p.stepCount);
    UpdateStatus();
    if (p.stepIds[k] == RecordedProgram::kEmptyId) continue;  // an emptied slot (NoOp)
    if (IsProgramCommand(p.stepIds[k]) || IsF2F3Command(p.stepIds[k])) {
      // A program never runs, records, loads or saves a program from inside a run, and
      // never presses F2/F3, which would send the step again.
      pixelInfoText =
          Format("%sSkipped step %d: %s", prefix.c_str(), k + 1, StepName(p, k).c_str());
      UpdateStatus();
      continue;
    }
    const StepOutcome outcome = Dispatch(p.stepIds[k]);
    // A step that did not run to completion (refused, failed, disabled, returned early)
    // ends the run there (the settings come back all the same), and the run as it did: the
    // steps after it were recorded to work on its result. A cancelled one does not.
    if (outcome != StepOutcome::Done && outcome != StepOutcome::Cancelled) {
      EndStep(outcome);
      pixelInfoText = Format("%sStopped at step %d of %d: %s", prefix.c_str(), k + 1, p.stepCount,
                             StepName(p, k).c_str()) +
                      NotRunLine();
      UpdateStatus();
      return;
    }
  }
  CopySettings(s, *restore.saved);
  pixelInfoText = prefix + "Finished";
  UpdateStatus();
  MarkStepDone();  // every step ran, was cancelled or was one a run skips
  if (sound) GetUi().PlaySoundFile(ProgramPath("zep.wav").string());
}

void CImageView::OnUpdateDeleteLastStep(CommandState& state, int) {
  state.Require(Flags().Recording, "No program is being recorded");
}

void CImageView::OnUpdateRunProgram(CommandState& state, int) {
  state.Require(HasFloat(), why_not::kNoFloat);
  state.Require(LiveBlock<RecordedProgram>().stepCount != 0, "The program has no steps");
  state.Require(!Flags().Recording, why_not::kRecording);
}

void CImageView::OnUpdateSaveProgram(CommandState& state, int) {
  state.Require(!Flags().Recording, why_not::kRecording);
}

namespace {
const char* const kProgramFilter = "(*.ZEP)|*.ZEP|";

// A program file is the program block byte for byte; it is taken only when it is exactly
// that long and every field a run reads is sound: capacity 32, a step count of 0 to 32,
// terminated names, flags of 0 or 1, and command ids of the image window (or empty) other
// than F2/F3. Anything else is refused whole rather than half used. Returns why the file
// was refused, or empty when out holds it.
std::string ReadProgramFile(const std::string& path, RecordedProgram& out) {
  FileKind kind;
  int err = 0;
  std::FILE* f = OpenRegularFile(path, &kind, &err);
  if (!f) return kind == FileKind::NotRegular ? "Not a regular file" : SystemReason(err);
  RecordedProgram program;
  const size_t got = std::fread(&program, 1, RecordedProgram::kSize, f);
  const bool longer = got == RecordedProgram::kSize && std::fgetc(f) != EOF;
  const int readError = std::ferror(f) ? (errno ? errno : EIO) : 0;
  std::fclose(f);
  if (readError) return SystemReason(readError);
  if (got != RecordedProgram::kSize || longer) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return Format("The file is %llu bytes long; a program file is %u bytes",
                  ec ? static_cast<unsigned long long>(got) : static_cast<unsigned long long>(size),
                  RecordedProgram::kSize);
  }
  if (program.capacity != RecordedProgram::kSlots || program.stepCount < 0 ||
      program.stepCount > RecordedProgram::kSlots) {
    return "Its capacity or step count is out of range";
  }
  for (int k = 0; k < RecordedProgram::kSlots; ++k) {
    if (!std::memchr(program.stepNames[k], 0, RecordedProgram::kNameSize)) {
      return Format("The name of step %d has no end", k + 1);
    }
    if (program.stepIsF3[k] > 1 || program.stepShift[k] > 1 || program.stepCtrl[k] > 1) {
      return Format("A flag of step %d is neither 0 nor 1", k + 1);
    }
    const int id = program.stepIds[k];
    if (k < program.stepCount && id != RecordedProgram::kEmptyId && id != 0 &&
        (!CImageView::FindCommand(id) || IsF2F3Command(id))) {
      return Format("Step %d is no command a program can run", k + 1);
    }
  }
  out = program;
  return {};
}
}  // namespace

void CImageView::OnSaveProgram(int) {
  FileDialogRequest request;
  request.filter = kProgramFilter;
  request.filterIndex = 1;
  request.initialPath = programFileName;
  request.defaultExtension = "ZEP";
  const FileDialogAnswer answer = AskFileToSave(DocumentKind::Program, request);
  if (!answer.ok) return;
  std::string path = answer.path;
  if (!answer.extensionTyped) path += ".ZEP";
  programFileName = path;
  // One message says that the file was not written and why, a refused target too.
  const RefusalInWriteReason oneMessage;
  if (LiveBlock<RecordedProgram>().Save(path)) {
    GetUi().MessageBox(WithWriteReason("Problem Writing File!"), path, MessageStyle{});
    MarkStepFailed();  // a batch or program run around it must not count it done
  }
}

void CImageView::OnLoadProgram(int) {
  FileDialogRequest request;
  request.filter = kProgramFilter;
  request.filterIndex = 1;
  request.initialPath = programFileName;
  const FileDialogAnswer answer = AskFileToOpen(DocumentKind::Program, request);
  if (!answer.ok) return;
  if (const std::string why = ReadProgramFile(answer.path, LiveBlock<RecordedProgram>());
      !why.empty()) {
    GetUi().MessageBox(WithReason("Problem Reading File!", why), answer.path, MessageStyle{});
    MarkStepFailed();  // a batch or program run around it must not count it done
    return;
  }
  // Only a file read as a program is the window's program: a refused one (a picture picked
  // by mistake) would be offered by the next Save Program, and written over.
  programFileName = answer.path;
  SelectOperation(cmd::RunProgram, true);
  Dialog2(LiveSettings())
      .RunPage(page::kSteps1To16, 1, 0);  // shows the steps when automatic query is on
}
