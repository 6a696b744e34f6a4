#include "app/imageview.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "app/commandfailure.h"
#include "numeric/core/plane.h"
#include "params/commandids/colorspace.h"
#include "params/commandids/file.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"
#include "params/commandids/program.h"
#include "params/commandids/resize.h"
#include "params/commands.h"
#include "params/opnames.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/programdir.h"
#include "platform/progress.h"

CommandFlags& Flags() {
  static CommandFlags flags;
  return flags;
}

namespace {
// How deep commands are nested.
int& CommandDepth() {
  static int depth = 0;
  return depth;
}
}  // namespace

NestedCommand::NestedCommand() { ++CommandDepth(); }
NestedCommand::~NestedCommand() { --CommandDepth(); }
bool NestedCommand::Outermost() { return CommandDepth() == 0; }

CommandMemory::~CommandMemory() {
  if (outermost_) ReleaseFreedPlaneBlocksAbove(LivePictureBytes());
}

std::string& CommandLine() {
  static std::string line;
  return line;
}

std::array<CImageView*, CImageView::kMaxViews>& ViewTable() {
  static std::array<CImageView*, CImageView::kMaxViews> table{};
  return table;
}

namespace {
uint64_t PictureBytes(const fpbuffer& layer) {
  uint64_t bytes = uint64_t(layer.mask.words) * 4;
  for (int c = 0; c < layer.channels && c < 4; ++c) {
    if (!layer.plane[c].isview()) bytes += uint64_t(layer.plane[c].n) * sizeof(float);
  }
  return bytes;
}
uint64_t PictureBytes(const DisplayBitmap& b) { return b.empty() ? 0 : uint64_t(b.bytes()); }
}  // namespace

uint64_t LivePictureBytes() {
  uint64_t live = 0;
  for (const CImageView* view : ViewTable()) {
    if (!view) continue;
    for (size_t i = 0; i < 2; ++i) {
      live += PictureBytes(view->layers[i]) + PictureBytes(view->bitmaps[i]);
    }
    live +=
        PictureBytes(view->curveEditor.parkedImage) + PictureBytes(view->curveEditor.parkedBitmap);
  }
  return live;
}

namespace {
// The commands that put another picture in the window.
bool BringsNewPicture(int id) {
  return id == cmd::OpenImage || id == cmd::Refresh || id == cmd::CommandLineOpen;
}

int CurrentOperationId() {
  const RecordOptions& s = LiveOptions();
  if (s.operationIndex < 0 || s.operationIndex >= RecordOptions::kOperationSlots)
    return int(cmd::NoOp);
  return s.operationList[s.operationIndex];
}
}  // namespace

CImageView::CImageView(ViewHost* viewHost) : host(viewHost) {
  auto& table = ViewTable();
  for (int i = 0; i < kMaxViews; ++i) {
    if (!table[size_t(i)]) {
      table[size_t(i)] = this;
      slot_ = i;
      break;
    }
  }
  TakeCurrentOperation();
}

void CImageView::TakeCurrentOperation() {
  f2OperationId = f3OperationId = CurrentOperationId();
  operationName = OperationName(uint32_t(f2OperationId));
}

void CImageView::OnSetFocus() {
  TakeCurrentOperation();
  SendFocusCommand();
}

void CImageView::OnKillFocus() { SendFocusCommand(); }

void CImageView::SendFocusCommand() {
  // The focus goes and comes back as a step's page or message opens and closes, while the
  // step runs: the notification is a step of its own and leaves that one's outcome alone.
  Dispatch(cmd::FocusCommand);
}

CImageView::~CImageView() {
  if (slot_ >= 0) ViewTable()[size_t(slot_)] = nullptr;
  // The panes show their captions again once no window speaks through them.
  static const char* const kCaptions[6] = {
      "Dimensions",  "CSpace", "Channels", "Visible Layer", "Pixel Info (Left Click)",
      "Elapsed Time"};
  for (int i = 0; i < 6; ++i) SetStatusText(kCaptions[i], i);
}

namespace {
// The innermost command an exception left, which the message names; 0 when none.
int thrownFrom = 0;

// The handler of an enabled command, nested in whatever command runs.
void RunHandler(CImageView& v, const CommandEntry& entry, int id) {
  // What pane 4 says belongs to the last command or the picture it was read from; the
  // focus notification only shows the window again.
  const bool outermost = NestedCommand::Outermost() && id != cmd::FocusCommand;
  if (outermost) v.ForgetStalePixelInfo(BringsNewPicture(id));
  // A picture owed from before the command is made before the command can change the
  // image, where the command's own picture may cover the selection alone.
  if (v.selection.present() && v.bitmapDeferrals == 0) v.RenderStaleBitmap();
  NestedCommand nested;
  // Ctrl makes such a command the current F2/F3 operation instead of running it. One that
  // keeps settings shows its pages first (PrepareOperation looks at Ctrl after them), so
  // Ctrl sets its parameters without running it.
  const CommandDescriptor* d = CommandDescriptorOf(id);
  if (Flags().CtrlHeld && d && d->ctrlSelects && d->snapshot.length == 0) {
    v.SelectOperation(id, true);
    return;
  }
  // Put back also when the handler throws, so that an outer command is named again.
  struct Running {
    int& slot;
    int outer;
    ~Running() { slot = outer; }
  } running{v.dispatching, std::exchange(v.dispatching, id)};
  try {
    entry.handler(v, id);
  } catch (...) {
    if (thrownFrom == 0) thrownFrom = id;
    throw;
  }
}
}  // namespace

namespace {
// Whether the command's enable rule asks nothing of the image (what is not known to be such
// a command is taken as one on the image, which must report its completion). The option
// read on opening and the entries of the operation list are settings: their rules give a
// check mark and a caption only.
bool NeedsNoImage(int id) {
  const CommandDescriptor* d = CommandDescriptorOf(id);
  if (!d) return false;
  switch (d->enable) {
    case EnableRule::Always:
    case EnableRule::Frame:
    case EnableRule::Option:
    case EnableRule::NoFloatOnRead:
    case EnableRule::OperationEntry:
      return true;
    default:
      return false;
  }
}
}  // namespace

bool CImageView::Handles(int id) {
  if (id == int(cmd::NoOp) || CommandDescriptorOf(id) == nullptr) return false;
  const CommandEntry* entry = FindCommand(id);
  return entry && entry->handler;
}

void CImageView::EndStep(StepOutcome outcome) {
  if (step_ && outcome != StepOutcome::DidNotRun) *step_ = outcome;
}

void CImageView::RefuseStep(const TextException& refusal) {
  ShowRefusal(refusal);
  EndStep(StepOutcome::Refused);
}

void CImageView::MarkStepCancelled() { EndStep(StepOutcome::Cancelled); }
void CImageView::MarkStepFailed() { EndStep(StepOutcome::Failed); }

StepOutcome CImageView::DispatchForStep(int id) {
  const StepOutcome outcome = Dispatch(id);
  EndStep(outcome);
  return outcome;
}

StepOutcome CImageView::Dispatch(int id) {
  // Nothing is known of the step until it ends; the functions that end a step write here
  // while it runs, and a step sent from inside it has its own.
  StepOutcome outcome = StepOutcome::DidNotRun;
  struct Step {
    StepOutcome*& slot;
    StepOutcome* outer;
    ~Step() { slot = outer; }
  } step{step_, std::exchange(step_, &outcome)};
  notRunReason = nullptr;
  // The empty operation (F2 set to nothing, or to a number that names no command: both are
  // "NoOp") runs by doing nothing: a batch with it converts its files, a program passes over
  // it and F2 with it stays quiet.
  if (id == int(cmd::NoOp) || CommandDescriptorOf(id) == nullptr) return StepOutcome::Done;
  const CommandEntry* entry = FindCommand(id);
  if (!entry) {
    notRunReason = "It is not a command of an image window";
    return outcome;
  }
  CommandState state;
  if (entry->update) entry->update(*this, state, id);
  if (!state.enabled) {
    // Dropped without a word (its preconditions failed); F2/F3 and a program say why.
    notRunReason = state.whyNot;
    return outcome;
  }
  if (!entry->handler) {
    notRunReason = "It is not built in this version";
    return outcome;
  }
  // The command road ends here: nothing a command throws may end the program, and a nested
  // one's exception ends the commands around it too (a program run, a batch). A refusal
  // (TextException) ends its own step only, at whatever depth: it is shown and the step
  // marked failed, which the F2 press, the program and the batch around it look at.
  const bool outermost = NestedCommand::Outermost();
  // A command whose handler ran has no reason not to have run: none a nested one left.
  struct RanHandler {
    const char*& reason;
    ~RanHandler() { reason = nullptr; }
  } ran{notRunReason};
  const CommandMemory memory;
  try {
    RunHandler(*this, *entry, id);
    // A window or settings command (one that needs no image: a toggle, a view, an option)
    // has run when its handler returns without failing; a command on the image has run only
    // when it reported its completion. F2/F3 and a program run stand for the commands they
    // send, whose own completion is what counts.
    if (outcome == StepOutcome::DidNotRun && NeedsNoImage(id) && !IsF2F3Command(id) &&
        id != cmd::RunProgram)
      MarkStepDone();
    return outcome;
  } catch (const TextException& e) {
    thrownFrom = 0;
    RefuseStep(e);
    if (!outermost) return outcome;
    CommandFlags& f = Flags();
    f.F2Active = f.F3Active = f.CtrlHeld = false;
    if (host) host->Invalidate();
    UpdateStatus();
    return outcome;
  } catch (...) {
    if (!outermost) throw;
    const int from = std::exchange(thrownFrom, 0);
    ReportCommandFailure(from != 0 ? from : id);
    // The cancel keys heard where no operation road caught them end the step cancelled (an
    // F2 press stays quiet), not failed.
    try {
      throw;
    } catch (const Cancelled&) {
      MarkStepCancelled();
    } catch (...) {
      MarkStepFailed();
    }
    CommandFlags& f = Flags();
    f.F2Active = f.F3Active = f.CtrlHeld = false;
    if (host) host->Invalidate();
    UpdateStatus();
    return outcome;
  }
}

std::string CImageView::NotRunLine() const {
  return notRunReason ? std::string("\n") + notRunReason : std::string();
}

CommandState CImageView::QueryCommand(int id) {
  CommandState state;
  const CommandEntry* entry = FindCommand(id);
  if (entry && entry->update) entry->update(*this, state, id);
  return state;
}

void CImageView::DestroyDisplayDib() { ReplacedBitmap() = DisplayBitmap(); }

bool SizeBitmap(DisplayBitmap& bitmap, int width, int height) {
  if (!bitmap.empty() && bitmap.width() == width && bitmap.height() == height) return true;
  try {
    bitmap = DisplayBitmap(width, height);
  } catch (const std::bad_alloc&) {
    GetUi().MessageBox(
        "Failed to create bitmap!\n\nPossible cause is fragmented memory.\n\nPlease, read "
        "manual.",
        "", MessageStyle{MessageButtons::Ok, MessageIcon::Error});
    return false;
  }
  return true;
}

void CImageView::RefreshDisplay(bool sound, bool report) {
  CommandFlags& f = Flags();
  f.F3Active = f.F2Active = f.CtrlHeld = false;
  fpbuffer& layer = currentLayer();
  const bool selected = selection.present();
  // A picture of the selection alone goes over the one still owed.
  if (selected && bitmapDeferrals == 0) RenderStaleBitmap();
  const bool owedWhole = bitmapStale && staleLayer == current && staleWhole;
  bitmapStale = false;
  DisplayBitmap& bitmap = bitmaps[size_t(current)];
  if (!SizeBitmap(bitmap, layer.width, layer.height)) {
    // The result stays, to be saved or worked on: the window says its size and has no
    // bitmap, since one of another size would show and save another picture.
    bitmap = DisplayBitmap();
    if (host) host->Invalidate();
    UpdateStatus();
    if (host) host->SetFrameTitle(frameTitle);
    return;
  }
  if (bitmapDeferrals > 0 || !selected) {
    bitmapStale = true;
    staleLayer = current;
    staleWhole = owedWhole || !selected;
  } else if (!bitmap.empty()) {
    layer.todib(bitmap.toprow(), &selection);
  }
  if (host && host->HistogramVisible()) host->RefreshHistogram();
  if (report) ReportCompletion(sound);
  if (host) host->Invalidate();
  UpdateStatus();
  if (host) host->SetFrameTitle(frameTitle);
}

void CImageView::RenderStaleBitmap() {
  if (!bitmapStale) return;
  bitmapStale = false;
  const fpbuffer& layer = layers[size_t(staleLayer)];
  DisplayBitmap& bitmap = bitmaps[size_t(staleLayer)];
  // Only a bitmap still of its layer's size is owed a picture; anything else replaced it.
  if (!bitmap.empty() && bitmap.width() == layer.width && bitmap.height() == layer.height) {
    const bool masked = !staleWhole && staleLayer == current && selection.present();
    layer.todib(bitmap.toprow(), masked ? &selection : nullptr);
  }
}

bool CImageView::OwesWholePicture() {
  const fpbuffer& layer = currentLayer();
  const DisplayBitmap& bitmap = bitmaps[size_t(current)];
  return bitmapStale && staleLayer == current && staleWhole && !bitmap.empty() &&
         bitmap.width() == layer.width && bitmap.height() == layer.height;
}

void CImageView::HandleOutOfMemory() {
  bitmapStale = false;
  for (fpbuffer& layer : layers) layer.clear(false);
  for (DisplayBitmap& b : bitmaps) b = DisplayBitmap();
  ShowMessage("Try using \"Destroy Floating Point Buffer\" option!");
  UpdateStatus();
  if (host) host->Invalidate();
}

void CImageView::OnDestroyFloatingPointBuffers(int id) {
  if (layers[0].n == 0 && layers[1].n == 0) return;
  // The menu item's Ctrl selects the list's own entry (DestroyBuffers selects itself on
  // the way in).
  if (Flags().CtrlHeld) {
    SelectOperation(cmd::DestroyBuffers, true);
    return;
  }
  if (host && host->HistogramVisible()) host->HideHistogram();
  // The bitmap goes on showing the image: a picture still owed is made from it first.
  RenderStaleBitmap();
  for (fpbuffer& layer : layers) layer.clear(true);
  pixelInfoText.clear();
  UpdateStatus();
  if (id == cmd::DestroyFloatingPointBuffers) PopdownMenu(6);
  MarkStepDone();
}

void CImageView::OnCreateFloatingPointBuffer(int) {
  {
    ProcessTimer timer(startClock, nullptr);
    DisplayBitmap& bitmap = currentBitmap();
    fpbuffer& layer = currentLayer();
    try {
      layer.dim(bitmap.width(), bitmap.height(), layer.code);
      layer.fromdib(bitmap.toprow());
    } catch (const std::bad_alloc&) {
      // The planes' own message has told the user; the bitmap and the other layer stay,
      // so the window keeps showing the image.
      layer.clear(false);
      UpdateStatus();
      return;
    }
    if (host && host->HistogramVisible()) host->RefreshHistogram();
  }
  RefreshDisplay(true);
}

void CImageView::OnReopenDialogBox(int) {
  const int id = CurrentOperationId();
  if (id == cmd::RunProgram) return;  // Run Program has no page of its own
  // An operation list read from a settings file can name this command itself: it would
  // send itself without end, so it does nothing, as for Run Program.
  if (id == cmd::ReopenDialogBox) return;
  RecordOptions& s = LiveOptions();
  const uint8_t autoQuery = s.autoQuery;
  {
    // The page shows whatever autoQuery says, and OK only selects the operation again.
    HeldModifiers keys({.ctrl = true, .shift = Flags().ShiftHeld});
    s.autoQuery = 1;
    try {
      DispatchForStep(id);
    } catch (...) {
      s.autoQuery = autoQuery;
      throw;
    }
  }
  s.autoQuery = autoQuery;
}

void CImageView::OnFocusCommand(int) {
  if (host && host->HistogramVisible()) host->RefreshHistogram();
  if (host) host->SetFrameTitle(frameTitle);
  UpdateStatus();
}

void CImageView::PopdownMenu(int n) {
  CommandFlags& f = Flags();
  if (f.SkipPopdown) {
    f.SkipPopdown = false;
    return;
  }
  if (f.F2Active || f.F3Active) return;
  if (host) host->PopdownMenu(n);
}

void CImageView::OnAutomaticQuery(int) {
  RecordOptions& s = LiveOptions();
  s.autoQuery = s.autoQuery ? 0 : 1;
  UpdateStatus();
}

void CImageView::OnAutomaticPopdown(int) {
  RecordOptions& s = LiveOptions();
  s.autoMenu = s.autoMenu ? 0 : 1;
}

void CImageView::OnKeypadChannel(int id) {
  // Keypad 1, 5 and 9 toggle channels X, Y and Z without opening the CSpace menu.
  Flags().SkipPopdown = true;
  DispatchForStep(int(cmd::XChannel) + id - int(cmd::KeypadChannelX));
}
