// Gaussian Blur and Motion Blur of the image window: the common operation pattern on the
// current layer, with the painted selection when there is one.
#include "ops/filters/blur.h"
#include "numeric/filters/gaussblur.h"
#include "ops/filters/keptplanes.h"
#include "ops/filters/selection.h"

#include <utility>
#include <vector>

#include "app/imageview.h"
#include "image/finiteimage.h"
#include "image/opscope.h"
#include "numeric/core/bitmask.h"
#include "numeric/core/planecopy.h"
#include "numeric/filters/gaussrows.h"
#include "numeric/filters/motionblur.h"
#include "ops/filters/handlers.h"
#include "params/blocks/blur.h"
#include "platform/progress.h"

namespace {
BlurParams& Params() { return LiveBlock<BlurParams>(); }
bool Cond() { return LiveConditional(); }
}  // namespace

int64_t gaussblur(fpbuffer& image, float sx, float sy, bitmask* selection, bool cond) {
  const OperationScope scope(image, selection, cond);
  // Unmasked, the row-at-a-time blur makes the buffers of every plane before it writes the
  // first, so nothing fails half-way and the command keeps no copy of the picture. It counts
  // the non-finite samples as it writes them.
  if (scope.mask() == nullptr) {
    GaussianRowBlur rows(image.width, image.height, sx, sy);
    if (rows.ready()) {
      int64_t written = 0;
      for (int c = 0; c < scope.channels(); ++c) {
        if (!scope.processes(c)) continue;
        int64_t count = 0;
        rows.run(image.plane[c], &count);
        written += count;
      }
      return written;
    }
  }
  // The other blurs allocate as they go: the planes they change are kept until all are
  // done.
  KeptPlanes before(image);
  int64_t written = 0;
  try {
    for (int c = 0; c < scope.channels(); ++c) {
      if (!scope.processes(c)) continue;
      before.keep(c);
      int64_t count = -1;
      // The planes are kept: a wide sigma's long passes can hear the cancel keys.
      gaussblur(image.plane[c], sx, sy, scope.mask(), &count);
      written = written < 0 || count < 0 ? -1 : written + count;
    }
  } catch (...) {
    before.restore();
    throw;
  }
  return written;
}

void motionblur(fpbuffer& image, int passes, float length, float angle, bool maskedInput,
                bitmask* selection, bool cond) {
  const OperationScope scope(image, selection, cond);
  for (int c = 0; c < scope.channels(); ++c) {
    if (!scope.processes(c)) continue;
    for (int i = 0; i < passes; ++i) {
      PollBetweenPasses();
      motionblur(image.plane[c], length, angle, scope.mask(), maskedInput);
    }
  }
}

void OnGaussianBlur(CImageView& v, int id) {
  v.RunFloatOperation(id, [&v](fpbuffer& image) {
    ReportNonFinite(image, gaussblur(image, Params().gaussianSx, Params().gaussianSy,
                                     PaintedSelection(v), Cond()));
  });
}

void OnMotionBlur(CImageView& v, int id) {
  // The page opens on the motion rows.
  v.RunFloatOperation(
      id,
      [&v](fpbuffer& image) {
        const BlurParams& p = Params();
        motionblur(image, p.lensBlurIterations, p.motionBlurDistance, p.motionBlurAngle,
                   p.lensBlurMaskedInput != 0, PaintedSelection(v), Cond());
      },
      4);
}
