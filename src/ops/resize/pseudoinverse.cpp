// The pseudo-inverse enlargement of the float image and the test reduction that goes with
// it: the channels wait in scratch files while each is enlarged, so that only one low- and
// one high-resolution plane are in memory at a time.
#include "numeric/resample/pseudoinverse.h"
#include "numeric/core/matrix.h"
#include "numeric/resample/decimate.h"
#include "numeric/resample/downscale.h"
#include "numeric/resample/resample.h"
#include "numeric/resample/superrez.h"
#include "ops/resize/enlarge.h"
#include "ops/resize/resize.h"
#include "params/blocks/postprocess.h"
#include "platform/errors.h"

void CheckEnlargementKernels(int factor, int reductionType, int baseType) {
  if (factor < 1) throw TextException(kFactorMessage);
  if (!IsReductionType(reductionType)) throw TextException(kUnknownReductionMessage);
  if (!IsBaseType(baseType)) throw TextException(kUnknownBaseMessage);
}

CSpaceCode ShortcutSpace(int shortcut) {
  return shortcut == 1 ? cspace::kYCbCr : shortcut == 2 ? cspace::kYCbCr2 : 0;
}

matrix& SuperRez(matrix& plane, const matrix& low, matrix& cache, int a, int reductionType,
                 int baseType, const PostProcessParams& params, float radius, float amount) {
  return superrez(plane, low, cache, a, reductionType, baseType, params.edgeSharpeningParam1,
                  params.edgeSharpeningParam2, params.jaggyRemoval, params.superRezIters,
                  params.edgeSharpening, radius, amount);
}

fpbuffer& pseudoinverseenlarge(fpbuffer& fb, int a, int reductionType, int baseType, int shortcut,
                               float radius, float amount, const PostProcessParams& superRes,
                               RowWindow keep) {
  CheckEnlargementKernels(a, reductionType, baseType);
  if (fb.empty()) return fb;
  // Solved before anything changes, so that a singular model leaves the image as it was.
  matrix cache;
  pseudoinversekernel(cache, a, reductionType, baseType, radius, amount);
  const CSpaceCode entry = fb.code;
  const CSpaceCode space = ShortcutSpace(shortcut);
  if (space) fb.convert(space);
  if (fb.mask.present()) keep = {};
  int done = 0;
  ForEachChannel(fb, true, DominantFirst(1, fb.channels), [&](matrix& plane) {
    const matrix low = std::move(plane);
    pseudoinverseenlarge(plane, low, a, reductionType, baseType, cache, false, radius, amount,
                         false);
    // With a shortcut only the luminance is refined.
    if (done++ == 0 || !space) {
      SuperRez(plane, low, cache, a, reductionType, baseType, superRes, radius, amount);
    }
    KeepRows(plane, keep);
    return false;
  });
  if (space) fb.convert(entry);
  if (fb.mask.present()) resample(fb.mask, a, a, 0, 0);
  return fb;
}

fpbuffer& reducetest(fpbuffer& fb, int a, int reductionType, float radius, float amount) {
  CheckEnlargementKernels(a, reductionType, 0);
  if (fb.width % a != 0 || fb.height % a != 0)
    throw TextException(
        "The dimensions of the test image must be exactly divisible by the scale factor");
  matrix kernel;
  DownscaleKernel(kernel, a, reductionType, radius, amount);
  for (int c = 0; c < fb.channels; ++c) {
    matrix small(fb.width / a, fb.height / a);
    decimate(small, fb.plane[c], kernel, a);
    fb.plane[c] = std::move(small);
  }
  fb.syncviews();
  if (fb.mask.present()) resample(fb.mask, 1.0 / a, 1.0 / a, 0, 0);
  return fb;
}
