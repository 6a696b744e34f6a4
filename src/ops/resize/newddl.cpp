// The New DDL enlargement of the float image: the channels wait in scratch files while each
// is enlarged; the chrominance of a shortcut, and every channel without refinement, follow
// the direction maps of the first channel that decides them.
#include "numeric/resample/newddl.h"
#include "numeric/core/cvector.h"
#include "numeric/core/matrix.h"
#include "numeric/resample/ddl.h"
#include "numeric/resample/resample.h"
#include "ops/resize/enlarge.h"
#include "ops/resize/resize.h"
#include "params/blocks/postprocess.h"
#include "platform/errors.h"

fpbuffer& newddl(fpbuffer& fb, int k, int reductionMethod, int baseMethod, int order, int shortcut,
                 float radius, float amount, int backProjections, const PostProcessParams& params,
                 bool presharpen, RowWindow keep) {
  if (k < 0 || k > 30) throw TextException(kDoublingsMessage);
  if (order < 0 || order > 5) throw TextException(kOrderMessage);
  CheckEnlargementKernels(1, reductionMethod, baseMethod);
  if (fb.empty()) return fb;
  const CSpaceCode entry = fb.code;
  const CSpaceCode space = ShortcutSpace(shortcut);
  if (space) fb.convert(space);
  const bool refine = backProjections > 0 || presharpen;
  if (fb.mask.present()) keep = {};
  bytemaps shared;
  int done = 0;
  ForEachChannel(fb, true, DominantFirst(1, fb.channels), [&](matrix& plane) {
    matrix source = std::move(plane);
    if (refine && (done++ == 0 || !space)) {
      NewDdlChannel(plane, source, k, reductionMethod, baseMethod, order, radius, amount,
                    backProjections, params.edgeSharpeningParam1, params.edgeSharpeningParam2,
                    params.jaggyRemoval, params.superRezIters, params.edgeSharpening, presharpen);
    } else {
      // A list already holding k maps is used as it stands.
      DdlEnlarge(plane, source, order, k, true, true, false, false, shared, false);
    }
    KeepRows(plane, keep);
    return false;
  });
  if (space) fb.convert(entry);
  if (fb.mask.present() && k > 0) resample(fb.mask, 1 << k, 1 << k, 0, 0);
  return fb;
}
