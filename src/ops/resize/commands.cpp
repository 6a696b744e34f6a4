// The resize commands of the image window: the linear four, Stair Interpolation, and the
// flow they share (pages, size dialog, Ctrl, F2/F3 and program replay, the float path and
// the path for a layer without float image).
#include <algorithm>
#include <cstdint>
#include <exception>

#include "app/imageview.h"
#include "ops/resize/handlers.h"
#include "ops/resize/resize.h"
#include "params/blocks/resize.h"
#include "params/dialog2.h"
#include "params/pageids/resize.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/progress.h"

// The bitmap replacement of the Resize menu's commands, with the menu's scratch disk flag
// (bitmap.cpp, which does the work, reads no setting).
bool ReplaceBitmap(
    CImageView& view, int newW, int newH,
    const std::function<bool(rgbbuffer& target, const rgbbuffer& source)>& resample) {
  return ReplaceBitmap(view, newW, newH, resample, LiveBlock<ResizeParams>().useScratchDisk != 0);
}

void RequireSize(int64_t tw, int64_t th, uint64_t bytes, bool valid) {
  const bool fits = tw > 0 && th > 0 && uint64_t(tw) * uint64_t(th) <= INT32_MAX &&
                    DibBytes(tw, th) <= INT32_MAX && MemoryAllows(bytes);
  if (valid && fits) return;
  throw TextException(Format(
      "Cannot resize to %d x %d pixels!\n\nThe scale factors must be above 0 "
      "and the new image at least 1 x 1 pixels and within the memory "
      "available.\n\nThe image is unchanged.",
      int(std::clamp<int64_t>(tw, 0, INT32_MAX)), int(std::clamp<int64_t>(th, 0, INT32_MAX))));
}

// A scale not above 0 (only a settings or program file can hold one), a size of 0 pixels
// or one beyond what memory or the image formats hold is refused before anything is
// released.
static void RequireTarget(CImageView& v, double sx, double sy) {
  const int w = v.BitmapWidth(), h = v.BitmapHeight();
  const int32_t tw = ResizedLength(w, sx), th = ResizedLength(h, sy);
  const uint64_t pixels = uint64_t(tw) * uint64_t(th);
  const uint64_t floatBytes = v.HasFloat() ? pixels * 4 * uint64_t(v.currentLayer().channels) : 0;
  RequireSize(tw, th, DibBytes(tw, th) + floatBytes, sx > 0 && sy > 0);
}

void EndOfCommand() {
  CommandFlags& f = Flags();
  f.F2Active = f.F3Active = f.CtrlHeld = false;
}

// The path without float image: the resize of the bitmap under the process timer; memory
// and file failures are reported, and after those or a cancel the layer keeps its bitmap.
void RunBitmapResize(CImageView& v, const std::function<bool()>& resize, bool monitor) {
  bool completed = false;
  bool cancelled = false;
  // A refusal is told by the command road, after the window is shown again.
  std::exception_ptr refusal;
  {
    ProcessTimer timer(v.startClock, monitor ? &v : nullptr);
    try {
      // The layer keeps its bitmap until the new one is whole: Escape may stop the work.
      const WorkHearing hearing(true);
      completed = resize();
      cancelled = !completed;
    } catch (const Cancelled&) {
      cancelled = true;
    } catch (const std::bad_alloc&) {
      refusal = std::make_exception_ptr(TextException("Out of Memory"));
    } catch (const TextException&) {
      refusal = std::current_exception();
    }
  }
  if (completed) {
    v.ReportCompletion(true);
  } else {
    if (cancelled) {
      v.MarkStepCancelled();
    } else {
      v.MarkStepFailed();
    }
  }
  if (v.host) v.host->Invalidate();
  v.UpdateStatus();
  EndOfCommand();
  if (refusal) std::rethrow_exception(refusal);
}

namespace {
// The current bitmap taken out of the window for a float resize. Around a selection the
// refresh repaints the selection alone and keeps the pixels it finds there, which are not
// the layer's to make again: that bitmap waits aside, to come back with the picture it was
// owed when the command leaves the image as it was. Destroyed, a cancel left black around
// the selection. Without a selection the refresh makes the whole picture again.
class BitmapAside {
 public:
  explicit BitmapAside(CImageView& v)
      : v_(v), owed_(v.bitmapStale && v.staleLayer == v.current), whole_(v.staleWhole) {
    DisplayBitmap& bitmap = v.ReplacedBitmap();
    if (v.selection.present()) kept_ = std::move(bitmap);
    bitmap = DisplayBitmap();
  }
  // Back in the window, unless the layer no longer has its size (an image lost to a
  // failure it could not be restored from).
  void PutBack() {
    const fpbuffer& layer = v_.currentLayer();
    if (kept_.empty() || layer.width != kept_.width() || layer.height != kept_.height()) return;
    v_.bitmaps[size_t(v_.current)] = std::move(kept_);
    if (owed_) {
      v_.bitmapStale = true;
      v_.staleLayer = v_.current;
      v_.staleWhole = whole_;
    }
  }

 private:
  CImageView& v_;
  bool owed_, whole_;
  DisplayBitmap kept_;
};
}  // namespace

bool RunFloatResize(CImageView& v, const std::function<void(fpbuffer&)>& work, bool monitor,
                    bool keepsImage) {
  BitmapAside aside(v);
  // Put back after the refresh, which has drawn the selection of the restored image on a
  // new bitmap: the old one shows the same there.
  const bool completed = v.RunOnFloat(work, monitor, keepsImage);
  if (!completed) aside.PutBack();
  return completed;
}

namespace {
ResizeParams& Params() { return LiveBlock<ResizeParams>(); }

// The menu path's pages and then the dialogs (by default the size dialog alone; false:
// cancelled), or the replay copy under F2/F3; then Ctrl, the target size and its check.
// True when the resize runs.
bool PrepareResize(CImageView& v, int id, const std::function<bool()>& dialogs = nullptr) {
  ResizeParams& p = Params();
  const bool go =
      v.PrepareOperation(id, [&dialogs] { return dialogs ? dialogs() : !AskTargetSize(); });
  if (!go) return false;
  ComputeTargetSize(v);
  RequireTarget(v, p.horizontalScaleFactor, p.verticalScaleFactor);
  return true;
}

// The float path of a front that returns true when cancelled.
void RunFront(CImageView& v, const std::function<bool(fpbuffer&)>& front, bool keepsImage = false) {
  RunFloatResize(
      v,
      [&](fpbuffer& image) {
        if (front(image)) throw Cancelled{};
      },
      false, keepsImage);
}

void LinearResize(CImageView& v, int id, ResizeKernel (*kernelOf)(const ResizeParams&)) {
  if (!PrepareResize(v, id)) return EndOfCommand();
  const ResizeParams& p = Params();
  const ResizeKernel kernel = kernelOf(p);
  const double sx = p.horizontalScaleFactor, sy = p.verticalScaleFactor;
  const double dx = p.horizontalOffset, dy = p.verticalOffset;
  const bool scratch = p.useScratchDisk != 0, antialias = p.kernelExpansionForReductions != 0;
  if (v.HasFloat()) {
    RunFront(
        v,
        [&](fpbuffer& image) {
          switch (kernel.kind) {
            case ResizeKernel::Box:
              return resizebox(image, sx, sy, dx, dy, scratch, antialias);
            case ResizeKernel::Bilinear:
              return resizebilinear(image, sx, sy, dx, dy, scratch, antialias);
            case ResizeKernel::Bicubic:
              return resizebicubic(image, float(kernel.parameter), sx, sy, dx, dy, scratch,
                                   antialias);
            case ResizeKernel::Lanczos:
              break;
          }
          return resizelanczos(image, int(kernel.parameter), sx, sy, dx, dy, scratch, true,
                               antialias);
        },
        ResizeKeepsImage(kernel, sx, sy, dx, dy, scratch));
    return EndOfCommand();
  }
  RunBitmapResize(v, [&] { return ResizeBitmap(v, kernel, antialias, sx, sy, dx, dy); });
}

ResizeKernel BoxKernel(const ResizeParams&) { return {ResizeKernel::Box, 1}; }
ResizeKernel BilinearKernel(const ResizeParams&) { return {ResizeKernel::Bilinear, 1}; }
ResizeKernel BicubicKernel(const ResizeParams& p) {
  return {ResizeKernel::Bicubic, double(p.bicubicSharpeningFactor)};
}
ResizeKernel LanczosKernel(const ResizeParams& p) {
  return {ResizeKernel::Lanczos, double(p.lanczosOrder)};
}
}  // namespace

void OnBoxNearestNeighbor(CImageView& v, int id) { LinearResize(v, id, BoxKernel); }
void OnBilinear(CImageView& v, int id) { LinearResize(v, id, BilinearKernel); }
void OnBicubic(CImageView& v, int id) { LinearResize(v, id, BicubicKernel); }
void OnLanczos(CImageView& v, int id) { LinearResize(v, id, LanczosKernel); }

void OnTriangulation(CImageView& v, int id) {
  // The blur page only matters for a reduction, so it follows the size dialog.
  const ResizeParams& p = Params();
  const bool go = PrepareResize(v, id, [&p] {
    if (AskTargetSize()) return false;
    if (p.horizontalScaleFactor >= 1 && p.verticalScaleFactor >= 1) return true;
    return Dialog2(LiveSettings()).RunPage(page::kTriangulation, 1, 0) == DialogResult::Ok;
  });
  if (!go) return EndOfCommand();
  const double sx = p.horizontalScaleFactor, sy = p.verticalScaleFactor;
  const double dx = p.horizontalOffset, dy = p.verticalOffset;
  if (v.HasFloat()) {
    RunFront(v, [&](fpbuffer& image) {
      StartProgress(3.0f * float(image.height * sy));
      return triangulate(image, p.blurAmountForReductions, image.dominantchannel(p.dominantChannel),
                         sx, sy, dx, dy, p.useScratchDisk != 0);
    });
    return EndOfCommand();
  }
  // The bitmap path has no blur for reductions.
  const int w = v.BitmapWidth(), h = v.BitmapHeight();
  RunBitmapResize(v, [&] {
    return ReplaceBitmap(v, ResizedLength(w, sx), ResizedLength(h, sy),
                         [&](rgbbuffer& target, const rgbbuffer& source) {
                           StartProgress(float(target.height));
                           return target.triangulate(source, dx, dy);
                         });
  });
}

void OnStairInterpolation(CImageView& v, int id) {
  // The kernel's page follows the choice made on the first page.
  if (!PrepareResize(v, id, [] {
        const PageId page = Params().stairUsesLanczos ? page::kLanczos : page::kBicubic;
        return Dialog2(LiveSettings()).RunPage(page, 1, 0) == DialogResult::Ok && !AskTargetSize();
      })) {
    return EndOfCommand();
  }
  const ResizeParams& p = Params();
  if (v.HasFloat()) {
    RunFront(v, [&p](fpbuffer& image) {
      return stair(image, p.lanczosOrder, p.horizontalScaleFactor, p.verticalScaleFactor,
                   p.horizontalOffset, p.verticalOffset, p.useScratchDisk != 0,
                   p.stairScaleIncrement, p.bicubicSharpeningFactor, p.stairUsesLanczos != 0,
                   p.kernelExpansionForReductions != 0);
    });
  }
  EndOfCommand();
}
