/*
 * Handles the frame window's own commands: new image windows, resetting the properties, the legal
 * notice, the home page and manual, the about box, the memory report, the largest-bitmap estimate
 * and the scroll-lock toggle. RouteCommand sends a command to the current image view when there is
 * one, the id is not a frame command and the view handles it. Any other command goes to
 * FrameModel::Dispatch, whose false means the id is not one of its commands. An exception thrown
 * by a frame command is reported and counted as handled. Checked supplies only the scroll-lock
 * check mark.
 */
#include "app/framemodel.h"

#include <unistd.h>
#include <filesystem>

#include "app/commandfailure.h"
#include "app/imageview.h"
#include "app/menus.h"
#include "image/fpbuffer.h"
#include "params/commandids/autoquery.h"
#include "params/commandids/file.h"
#include "params/commandids/help.h"
#include "params/commandids/keys.h"
#include "params/commandids/options.h"
#include "params/dialog2.h"
#include "params/pageids/misc.h"
#include "params/record.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/programdir.h"

namespace {
const char* const kLegalNotice =
    "ZEP is provided \"as is\", without warranty of any kind, express or implied, including "
    "but not limited to the warranties of merchantability, fitness for a particular purpose "
    "and noninfringement.\n\nYou use it at your own risk. In no event shall the authors be "
    "liable for any claim, damages or other liability arising from the use of the software."
    "\n\nYou may use, copy and distribute it under the terms of its licence.";
}  // namespace

// Grows n one pixel at a time from 256 and returns the last side whose 24-bit n by n bitmap fits
// the available bytes. It returns 255 when even 256 does not fit, and 99999 when the cap is
// passed.
int64_t LargestSquareBitmap(uint64_t availableBytes) {
  int64_t n = 256;
  while (static_cast<uint64_t>(GetDibBytes24(static_cast<int>(n), static_cast<int>(n))) <=
         availableBytes) {
    if (++n > 99999) return 99999;
  }
  return n - 1;
}

std::string HomePageUrl() {
  // The README ships beside the program like the kernel file (and is gathered into the
  // build tree's data folder); without it the page is the executable's folder.
  const std::filesystem::path readme = ShippedFile("README.md");
  if (!readme.empty()) return "file://" + std::filesystem::weakly_canonical(readme).string();
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return "file://" + std::filesystem::weakly_canonical(exe.parent_path()).string();
}

// True for every id handled here, false for any other, so the caller can tell the command was not
// taken.
bool FrameModel::Dispatch(int id) {
  RecordOptions& s = LiveOptions();
  switch (id) {
    case int(cmd::New):
      OnFileNew();
      return true;
    case int(cmd::Properties):
      Dialog2(LiveSettings()).RunPage(page::kProperties, 1, 1);
      return true;
    case int(cmd::SetPropertiesToDefault):
      OnSetPropertiesToDefault();
      return true;
    case int(cmd::LegalDisclaimer):
      OnLegalDisclaimer();
      return true;
    case int(cmd::ZepHomePage):
    case int(cmd::OnlineManual):
      GetUi().OpenUrl(HomePageUrl());
      return true;
    case int(cmd::About):
      if (host_) host_->ShowAbout();
      return true;
    case int(cmd::CurrentMemoryStatus):
      OnCurrentMemoryStatus();
      return true;
    case int(cmd::MaximumDibSize):
      OnMaximumDibSize();
      return true;
    case int(cmd::ScrollLockMultipleWindows):
      // Toggles between 0 and 1 whatever nonzero value was stored.
      s.scrollLock = s.scrollLock ? 0 : 1;
      return true;
    case int(cmd::Nothing):
      return true;  // Space is consumed and does nothing
    default:
      return false;
  }
}

// The view's Dispatch is not wrapped in the try, so only the frame's commands are caught here.
bool RouteCommand(CImageView* view, FrameModel& frame, int id) {
  if (view && !IsFrameCommand(id) && CImageView::Handles(id)) {
    view->Dispatch(id);
    return true;
  }
  // The frame's commands end on the same road as a window's.
  try {
    return frame.Dispatch(id);
  } catch (...) {
    ReportCommandFailure(id);
    return true;
  }
}

// -1 means no check mark handling, as in CommandState.
int FrameModel::Checked(int id) const {
  if (id == cmd::ScrollLockMultipleWindows) return LiveOptions().scrollLock ? 1 : 0;
  return -1;
}

void FrameModel::OnFileNew() {
  if (host_ && host_->ImageWindowCount() >= kMaxWindows) {
    ShowMessage("Maximum Number of Windows is 10.");
    return;
  }
  if (host_) host_->OpenImageWindow();
}

void FrameModel::OnSetPropertiesToDefault() {
  ResetToDefaults(LiveSettings());
  if (host_) host_->Repaint();
}

void FrameModel::OnLegalDisclaimer() {
  GetUi().MessageBox(kLegalNotice, "Legal Notice", MessageStyle{.notice = true});
}

void FrameModel::OnCurrentMemoryStatus() {
  // The report asked for, not the one that comes with a failed allocation.
  GetUi().MessageBox(MemoryStatusText(""), "Memory Status",
                     MessageStyle{MessageButtons::Ok, MessageIcon::Information, true});
}

void FrameModel::OnMaximumDibSize() {
  GetUi().BeginWaitCursor();
  const uint64_t n = uint64_t(LargestSquareBitmap(GetPlatform().Memory().availPhys));
  GetUi().EndWaitCursor();
  // 3 bytes per pixel give the gigabytes; for example n = 99999 gives about 9999.8 megapixels and
  // 30.0 gigabytes.
  const uint64_t a = n * n;  // 64 bits: 99999 squared does not fit 32
  GetUi().MessageBox(Format("%llu X %llu Pixels\n\n%f Megapixels\n\n%f Gigabytes",
                            static_cast<unsigned long long>(n), static_cast<unsigned long long>(n),
                            double(a) * 1e-6, 3.0 * double(a) * 1e-9),
                     "Approximate Maximum Possible DIB Size",
                     MessageStyle{MessageButtons::Ok, MessageIcon::Information, true});
}
