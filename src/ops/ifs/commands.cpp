// The IFS commands of the Resize menu and the .IFS row of the file formats.
#include <new>

#include "app/flags.h"
#include "app/imageview.h"
#include "fileio/formats.h"
#include "fileio/imagefile.h"
#include "fileio/picturememory.h"
#include "image/rgbbuffer.h"
#include "numeric/core/matrixfile.h"
#include "ops/ifs/handlers.h"
#include "ops/ifs/ifs.h"
#include "ops/resize/resize.h"
#include "params/blocks/file.h"
#include "params/blocks/ifs.h"
#include "params/dialog2.h"
#include "params/pageids/file.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/parallel.h"
#include "platform/programdir.h"
#include "platform/ui.h"

namespace {
constexpr const char* kWarning =
    "Depending on image size and settings, IFS can take hours and even days to process!  "
    "Remember, you can use Break Key to abort processing.  Please, read the online "
    "instructions.";
constexpr PageId kOpeningPage = page::kIfsOpening, kSavingPage = page::kIfsSaving,
                 kLumaPage = page::kIfsLuminance, kChromaPage = page::kIfsChroma;
constexpr const char* kTempIfs = "TEMP.IFS";
constexpr const char* kTempBgr = "temp.bgr";

bool PageOk(PageId page, int row, int mode) {
  return Dialog2(LiveSettings()).RunPage(page, row, mode) == DialogResult::Ok;
}

// The warning when on, then the coding pages: saving, and with custom settings the
// planes' own pages.
bool CodingPages(int mode) {
  if (LiveBlock<IfsParams>().ifsWarningMessage) {
    GetUi().MessageBox(kWarning, "WARNING", MessageStyle{});
  }
  if (!PageOk(kSavingPage, 1, mode)) return false;
  if (LiveBlock<IfsParams>().ifsUseCustomSettings &&
      (!PageOk(kLumaPage, 1, mode) || !PageOk(kChromaPage, 1, mode))) {
    return false;
  }
  return true;
}

std::string TempIfsPath() { return ScratchPath(kTempIfs).string(); }

// Decodes the file into a new image in the layer's colour space, which the layer takes
// only once it is complete.
void ReadIntoLayer(fpbuffer& layer, const std::string& path) {
  fpbuffer decoded;
  decoded.setcode(layer.code);
  readifs(decoded, path, IfsDecodingOf(LiveBlock<IfsParams>()));
  layer.swapwith(decoded);
}

// A refused file is said under its caption, and refuses the step: the layer as it was.
template <class F>
void SayingRefusals(F&& work) {
  try {
    work();
  } catch (const TextException& e) {
    throw TextException(e.text(), "ERROR", e.file(), e.line());
  }
}

// Decodes the file into the raw bitmap file and makes it the layer's bitmap, the float
// images let go; false (the window as it was) when cancelled; a decode or a bitmap that
// fails is refused (TextException), the window as it was.
bool DecodeToBitmap(const std::string& path, LoadedBitmap& loaded, int64_t& startClock,
                    CImageView* window) {
  struct RemoveBgr {
    ~RemoveBgr() { removefile(kTempBgr); }
  } remove;
  int w = 0, h = 0;
  try {
    ProcessTimer timer(startClock, window);
    SayingRefusals(
        [&] { DecodeIfsToBgrFile(path, kTempBgr, w, h, IfsDecodingOf(LiveBlock<IfsParams>())); });
  } catch (const Cancelled&) {
    return false;
  }
  try {
    loaded.bitmap = DisplayBitmap(w, h);
  } catch (const std::bad_alloc&) {
    throw TextException(
        "Failed to create bitmap!\n\nPossible cause is fragmented memory.\n\nPlease, read "
        "manual.");
  }
  rgbbuffer(loaded.bitmap.toprow(), w, h).read(kTempBgr);
  return true;
}

bool OpenIfs(ImageOpener& o) {
  CImageView& v = o.view();
  if (!PageOk(kOpeningPage, 1, o.mode())) return true;
  if (o.NoFloat()) {
    LoadedBitmap loaded;
    try {
      if (!DecodeToBitmap(o.path(), loaded, v.startClock, &v)) return true;
    } catch (const TextException& e) {
      ShowRefusal(e);
      return true;
    }
    return o.Commit(loaded);
  }
  try {
    ProcessTimer timer(v.startClock, &v);
    ReadIntoLayer(v.currentLayer(), o.path());
  } catch (const Cancelled&) {
    return true;
  } catch (const TextException& e) {
    GetUi().MessageBox(e.text(), "ERROR", MessageStyle{});
    return true;
  }
  return o.FloatEnding();
}

bool SaveIfs(CImageView& v, const std::string& path, int mode) {
  if (!v.HasFloat()) {
    ShowMessage("IFS not supported without floating point buffer.");
    return true;
  }
  if (!CodingPages(mode)) return true;
  const IfsParams& p = LiveBlock<IfsParams>();
  try {
    // The layer is coded from a converted copy and the file replaced only when complete:
    // a cancel keeps both the image and the file there was.
    ProcessTimer timer(v.startClock, &v);
    // The file is replaced only when complete: Escape may stop the coding.
    const WorkHearing hearing(true);
    writeifs(v.currentLayer(), path, IfsPlanesOf(p), p.ifsSharpeningFactor);
  } catch (const Cancelled&) {
    return true;
  } catch (const TextException& e) {
    GetUi().MessageBox(e.text(), "ERROR", MessageStyle{});
    return true;
  }
  return false;
}
}  // namespace

bool& IfsReopenable() {
  static bool reopenable = false;
  return reopenable;
}

void OnIteratedFunctionSystems(CImageView& v, int id) {
  if (!v.PrepareOperation(id, [] { return CodingPages(0) && PageOk(kOpeningPage, 1, 0); })) {
    return;
  }
  const IfsParams& p = LiveBlock<IfsParams>();
  const IfsDecoding decoding = IfsDecodingOf(p);
  if (v.HasFloat()) {
    const std::string path = TempIfsPath();
    v.RunOnFloat(
        [&](fpbuffer& layer) {
          SayingRefusals([&] {
            GetUi().SetPaneText(4, "\tWriting temporary IFS file.");
            writeifs(layer, path, IfsPlanesOf(p), p.ifsSharpeningFactor);
            GetUi().SetPaneText(4, "\tReading temporary IFS file.");
            IfsReopenable() = true;
            ReadIntoLayer(layer, path);
          });
        },
        true, true);
    return;
  }
  if (!v.HasBitmap()) return;
  const DisplayBitmap& b = v.currentBitmap();
  const int64_t w = int64_t(b.width()) * decoding.scale, h = int64_t(b.height()) * decoding.scale;
  if (w > INT32_MAX || h > INT32_MAX) throw TextException(kOutOfMemoryText);
  // A scratch file that could not be written or read back refuses the step; the layer keeps
  // its bitmap.
  RunBitmapResize(
      v,
      [&] {
        return ReplaceBitmap(
            v, int(w), int(h),
            [&](rgbbuffer& target, const rgbbuffer& source) {
              try {
                IfsEnlarge(target, source, IfsPlanesOf(p), p.ifsSharpeningFactor, decoding,
                           p.ifsTileWidth, p.ifsTileHeight);
              } catch (const Cancelled&) {
                return true;
              }
              return false;
            },
            p.ifsUseScratchDisk != 0);
      },
      true);
}

void OnReopenIfs(CImageView& v, int id) {
  if (!v.PrepareOperation(id, [] { return PageOk(kOpeningPage, 1, 0); })) return;
  const std::string path = TempIfsPath();
  GetUi().SetPaneText(4, "\tReading temporary IFS file.");
  if (LiveBlock<FileParams>().noFloatBuffersOnRead) {
    LoadedBitmap loaded;
    const bool done = DecodeToBitmap(path, loaded, v.startClock, nullptr);
    Flags().F3Active = Flags().F2Active = Flags().CtrlHeld = false;
    if (done) {
      v.currentLayer().clear(true);
      v.currentBitmap() = std::move(loaded.bitmap);
      v.ReportCompletion(true);
    }
    if (v.host) v.host->Invalidate();
    v.UpdateStatus();
    return;
  }
  v.RunOnFloat([&](fpbuffer& layer) { SayingRefusals([&] { ReadIntoLayer(layer, path); }); }, false,
               true);
}

void RegisterIfsFormat() {
  RegisterImageFormat({"IFS", {".IFS"}, "ifs", true, kIfsOptionsPage, OpenIfs, SaveIfs, nullptr});
}
