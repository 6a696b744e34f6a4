// Batches, sequences and animation. All three run inside their command handler on the
// user-interface thread; the batch and the animation keep Quiet set so that the per-file
// commands show no wait cursor and make no completion report.
#include "fileio/batch.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/imageview.h"
#include "fileio/handlers.h"
#include "fileio/imagefile.h"
#include "params/blocks/file.h"
#include "params/commandids/file.h"
#include "params/commandids/layer.h"
#include "params/commandids/program.h"
#include "params/commandids/stack.h"
#include "params/dialog2.h"
#include "params/fields.h"
#include "params/pageids/file.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/ui.h"

namespace fs = std::filesystem;
using V = CImageView;

namespace {
std::string Text(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// The completion-sound option, off for the length of a batch and back on every exit.
class SoundOff {
 public:
  SoundOff() : saved_(LiveOptions().soundOnCompletion) { LiveOptions().soundOnCompletion = 0; }
  ~SoundOff() { Restore(); }
  SoundOff(const SoundOff&) = delete;
  SoundOff& operator=(const SoundOff&) = delete;
  void Restore() { LiveOptions().soundOnCompletion = saved_; }

 private:
  uint8_t saved_;
};

// Wraps the platform while a batch step runs and remembers whether the cancel keys were
// seen, whoever polled them: a step cancelled inside its algorithm must not be saved.
class CancelWatch : public Platform {
 public:
  CancelWatch() : inner_(GetPlatform()), previous_(SetPlatform(this)) {}
  ~CancelWatch() override { SetPlatform(previous_); }
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;
  bool CancelRequested() override {
    const bool cancel = inner_.CancelRequested();
    seen = seen || cancel;
    return cancel;
  }
  int64_t ClockMs() override { return inner_.ClockMs(); }
  MemoryFigures Memory() override { return inner_.Memory(); }
  bool seen = false;

 private:
  Platform& inner_;
  Platform* previous_;  // null when the system platform was the one in use
};

// Whether the F2 operation prints or tiles, which makes a batch that saves nothing.
bool SavesNothing(const CImageView& v) {
  auto prints = [](int id) { return id == cmd::PrintImage || id == cmd::TilingTopIntoBottom; };
  if (prints(v.f2OperationId)) return true;
  if (v.f2OperationId != cmd::RunProgram) return false;
  const RecordedProgram& program = LiveBlock<RecordedProgram>();
  const int count = std::min(program.stepCount, int32_t(RecordedProgram::kSlots));
  return count > 0 && prints(program.stepIds[count - 1]);
}

// The properties page of a batch's output format; page::kNone for none. Only the extension as the
// table spells it (upper case) asks for the page: a batch to "jpg" never has.
PageId FormatPage(const std::string& extension) {
  const std::string dotted = "." + extension;
  const ImageFormat& row = FindImageFormat(dotted);
  const std::vector<std::string>& spelled = row.extensions;
  return std::find(spelled.begin(), spelled.end(), dotted) != spelled.end() ? row.optionsPage
                                                                            : page::kNone;
}

// Why the picture the window holds after a file's step is not made from that file, or null
// when it is: the layer the file was opened into is still the current one, and nothing was
// opened into the window since. (What the step reads besides is the window's state before
// the batch, the settings and the templates, which a batch carries from file to file.)
const char* MadeElsewhere(CImageView& v, int layer, uint64_t opened) {
  if (v.current != layer)
    return "Its step made the other layer current, which does not hold this file's picture.";
  if (Openings(v).count != opened) return "Its step opened another file into the window.";
  return nullptr;
}

// The status once files are counted: the count, and the outputs written with 8 bits per
// channel where the format's setting asks more.
std::string CountText(int done, int count, const std::vector<std::string>& shallow) {
  std::string text = Format("Processed %d of %d", done, count);
  if (shallow.empty()) return text;
  constexpr size_t kNamed = 3;
  text += ", saved 8-bit: ";
  for (size_t k = 0; k < std::min(shallow.size(), kNamed); ++k)
    text += (k ? ", " : "") + shallow[k];
  if (shallow.size() > kNamed) text += Format(" and %d more", int(shallow.size() - kNamed));
  return text;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}
}  // namespace

std::optional<std::vector<std::string>> PickFiles(const std::string& filter) {
  const FileParams& p = LiveBlock<FileParams>();
  FileDialogRequest request;
  request.filter = filter;
  const FileListAnswer answer = AskFilesToOpen(DocumentKind::Picture, request);
  if (!answer.ok) return std::nullopt;
  if (answer.paths.size() < 2) {
    ShowMessage("At least two files must be selected.");
    return std::nullopt;
  }
  // The names have always been collected in a buffer of that many characters: the folder
  // and every name, each ended by a NUL, and one NUL more.
  size_t characters = fs::path(answer.paths.front()).parent_path().string().size() + 2;
  for (const std::string& path : answer.paths) {
    characters += fs::path(path).filename().string().size() + 1;
  }
  if (characters > size_t(std::max(p.maximumCharacters, 0))) {
    ShowMessage(
        Format("The names of the %d files picked need more than %d characters. "
               "Pick fewer files or raise \"Maximum Characters\".",
               int(answer.paths.size()), p.maximumCharacters));
    return std::nullopt;
  }
  return ProcessingOrder(answer.paths);
}

std::vector<std::string> ProcessingOrder(std::vector<std::string> picked) {
  if (picked.size() > 1) std::rotate(picked.begin(), picked.begin() + 1, picked.end());
  return picked;
}

std::string BatchOutputPath(const std::string& input, bool overwrite, const std::string& suffix,
                            const std::string& extension) {
  if (overwrite) return input;
  const fs::path in(input);
  return (in.parent_path() / (in.stem().string() + suffix + "." + extension)).string();
}

void OnBatchOperation(CImageView& v, int) {
  FileParams& file = LiveBlock<FileParams>();
  const bool noSave = SavesNothing(v);
  if (!noSave) {
    if (Dialog2(LiveSettings()).RunPage(page::kBatchOperations, 1, 0) != DialogResult::Ok) return;
    const PageId page = FormatPage(Text(file.batchExtension, sizeof file.batchExtension));
    if (page != page::kNone && Dialog2(LiveSettings()).RunPage(page, 1, 0) != DialogResult::Ok)
      return;
  }
  const std::optional<std::vector<std::string>> files =
      PickFiles(DialogFilter(file.noFloatBuffersOnRead == 0));
  if (!files) return;
  const int count = int(files->size());

  // The names of the outputs are fixed now, and no output may land on an input (its own
  // or one still to come) unless overwriting was asked for: stop before touching anything.
  const bool overwrite = file.overwriteInputFile != 0;
  const std::string suffix = Text(file.batchSuffix, sizeof file.batchSuffix);
  const std::string extension = Text(file.batchExtension, sizeof file.batchExtension);
  std::vector<std::string> outputs;
  if (!noSave) {
    if (!IsValidBatchSuffix(suffix) || !IsValidBatchSuffix(extension) || extension.empty()) {
      ShowMessage("The batch suffix and extension must not contain a folder.");
      return;
    }
    for (const std::string& input : *files) {
      outputs.push_back(BatchOutputPath(input, overwrite, suffix, extension));
      if (overwrite) continue;
      for (const std::string& other : *files) {
        if (SameFile(outputs.back(), other)) {
          ShowMessage(
              Format("The batch would write over %s.\n\nTurn \"Overwrite Input File\" on "
                     "to replace input files, or change the suffix or extension.",
                     other.c_str()));
          return;
        }
      }
    }
  }

  SoundOff sound;
  // The steps run quietly and time nothing: the report at the end counts from here, not
  // from whatever command the window timed before the batch's dialogs.
  v.startClock = GetPlatform().ClockMs();
  v.pixelInfoText = CountText(0, count, {});
  v.UpdateStatus();
  // Every file's step sends the operation the batch started with: one that a step changes
  // (Ctrl+R makes Rotate 90 Degrees the current operation) never decides what the next file
  // gets.
  const int operation = v.f2OperationId;
  const RecordedProgram program = LiveBlock<RecordedProgram>();
  std::vector<std::string> shallow;  // outputs saved with fewer bits than asked
  {
    FlagScope quiet(Flags().Quiet, true);
    for (int i = 0; i < count; ++i) {
      const std::string& input = (*files)[size_t(i)];
      // Only the first file may ask for a page on opening.
      // A batch that stops before its last file has failed (what it stopped on said why, or
      // it was cancelled): a batch or program run around it must not count it as done.
      if (OpenImageFile(v, input, i == 0 ? 0 : -1, false)) return v.MarkStepFailed();
      if (v.host) v.host->Invalidate();
      const int layer = v.current;
      const uint64_t opened = Openings(v).count;
      // Why this file's output would be made from something else than the file: then it is
      // refused, and nothing is saved for it.
      const char* elsewhere = nullptr;
      bool cancelled = false;
      StepOutcome outcome = StepOutcome::DidNotRun;
      if (v.f2OperationId != operation ||
          (operation == cmd::RunProgram &&
           std::memcmp(&program, &LiveBlock<RecordedProgram>(), sizeof program) != 0)) {
        elsewhere = "The step of the file before it changed the operation the batch runs.";
      } else {
        CancelWatch watch;
        outcome = v.Dispatch(cmd::F2ProgrammedOperation);
        cancelled = watch.seen;
      }
      if (v.host) v.host->Invalidate();
      if (outcome == StepOutcome::Done && !cancelled) elsewhere = MadeElsewhere(v, layer, opened);
      const std::string& output = noSave ? input : outputs[size_t(i)];
      const bool eightBit = !noSave && SavesBelowAskedDepth(v, output);
      // Only a step that positively ran to completion is saved: one that was refused,
      // failed, disabled, had a page cancelled or returned early is never saved over
      // anything, and the count stays where it was.
      if (elsewhere || cancelled || outcome != StepOutcome::Done ||
          (!noSave && SaveImageFile(v, output, -1))) {
        if (elsewhere) {
          v.RefuseStep(
              TextException(Format("Nothing was saved for %s, and the batch stopped there.\n%s",
                                   input.c_str(), elsewhere)));
        } else if (cancelled) {
          v.MarkStepCancelled();
        } else {
          v.MarkStepFailed();
        }
        // The count stays in the status also when the step wrote its own text there.
        const std::string counted = CountText(i, count, shallow);
        if (v.pixelInfoText.rfind(counted, 0) != 0) {
          v.pixelInfoText = counted + (v.pixelInfoText.empty() ? "" : ", " + v.pixelInfoText);
          v.UpdateStatus();
        }
        return;
      }
      if (eightBit) shallow.push_back(fs::path(output).filename().string());
      v.pixelInfoText = CountText(i + 1, count, shallow);
      v.UpdateStatus();
      if (GetPlatform().CancelRequested()) return v.MarkStepCancelled();
    }
    sound.Restore();
    if (file.destroyAlignmentTemplateAtEnd) v.Dispatch(cmd::DestroyAlignmentTemplate);
    if (file.destroyContrastTemplateAtEnd) v.Dispatch(cmd::DestroyBrightnessContrastTemplate);
  }
  v.ReportCompletion(true);
}

// --- Sequences ---

void OnSequentialLoad(CImageView& v, int) {
  CommandFlags& f = Flags();
  const int count = int(v.sequence.size());
  if (count == 0 || f.CtrlHeld) {
    f.CtrlHeld = false;
    v.sequence.clear();
    v.sequenceIndex = -1;
    if (Dialog2(LiveSettings()).RunPage(page::kBatchOperations, 6, 0) != DialogResult::Ok) return;
    std::optional<std::vector<std::string>> files =
        PickFiles(DialogFilter(LiveBlock<FileParams>().noFloatBuffersOnRead == 0));
    if (!files) return;
    v.sequence = std::move(*files);
  }
  if (f.ShiftHeld) {
    v.sequenceIndex = std::max(v.sequenceIndex - 1, 0);
    f.ShiftHeld = false;
  } else if (++v.sequenceIndex >= int(v.sequence.size())) {
    v.sequence.clear();
    v.sequenceIndex = -1;
    v.pixelInfoText = "Sequence Completed";
    v.UpdateStatus();
    return;
  }
  if (OpenImageFile(v, v.sequence[size_t(v.sequenceIndex)], 0, true)) {
    // A failed step too: a batch or a program run around it must not go on as if it showed
    // the next picture.
    v.MarkStepFailed();
    v.filePresent = false;
    v.pixelInfoText = "Missing File, Sequence Aborted";
    v.sequence.clear();
    v.sequenceIndex = -1;
  } else {
    v.filePresent = true;
    v.pixelInfoText = Format("Showing %d of %d", v.sequenceIndex + 1, int(v.sequence.size()));
  }
  v.UpdateStatus();
  if (v.host) v.host->Invalidate();
}

// Ctrl+F9 and Shift+F9: Sequential Load with the key.
void OnSequentialLoadNew(CImageView& v, int id) {
  HeldModifiers keys({.ctrl = true, .shift = Flags().ShiftHeld});
  OnSequentialLoad(v, id);
}

void OnSequentialLoadBack(CImageView& v, int id) {
  HeldModifiers keys({.ctrl = Flags().CtrlHeld, .shift = true});
  OnSequentialLoad(v, id);
}

AnimationOrder::AnimationOrder(int count, int mode)
    : last_(std::max(count, 1) - 1),
      mode_(mode),
      forward_(mode != 1),
      index_(forward_ ? 0 : last_) {}

int AnimationOrder::Next() {
  int frame;
  if (forward_) {
    if (index_ > last_ && mode_ == 2 && previous_ >= 0) {
      // The turn shows the end frame once more before the way back.
      forward_ = false;
      index_ = last_;
      frame = previous_;
    } else {
      if (index_ > last_) index_ = 0;
      frame = index_++;
    }
  } else if (index_ < 0 && mode_ == 2 && previous_ >= 0) {
    forward_ = true;
    index_ = 0;
    frame = previous_;
  } else {
    if (index_ < 0) index_ = last_;
    frame = index_--;
  }
  previous_ = frame;
  return frame;
}

void OnAnimateSequence(CImageView& v, int) {
  if (v.sequence.empty()) return;
  const FileParams& p = LiveBlock<FileParams>();
  const auto delay = std::chrono::milliseconds(std::max(p.animationDelay, 0));
  // The list may not change while it plays: the frames are opened from a copy.
  const std::vector<std::string> files = v.sequence;
  AnimationOrder order(int(files.size()), p.animationMode);
  FlagScope quiet(Flags().Quiet, true);
  while (!GetPlatform().CancelRequested()) {
    const int frame = order.Next();
    // A missing file ends the animation: its message is said once, not once a frame.
    if (OpenImageFile(v, files[size_t(frame)], 0, false)) return;
    if (v.host) v.host->Invalidate();
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
  }
}
