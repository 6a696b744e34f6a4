// The local window filters of the Blur/Sharpen menu on a colour image: each processed
// channel filtered in turn by the plane filters of the numeric library.
#include "ops/filters/fplocal.h"

#include "image/fpbuffer.h"
#include "image/opscope.h"
#include "numeric/filters/bilateral.h"
#include "numeric/filters/kernels.h"
#include "numeric/filters/localfilters.h"

using opscope::EachChannel;

fpbuffer& average3x3(fpbuffer& fb) {
  const OperationScope scope(fb, nullptr, false, ScopeRule{ScopeChannels::Visible, false});
  matrix work;
  for (int i = 0; i < fb.channels; ++i) {
    if (!scope.processes(i)) continue;
    smooth3y(work, fb.plane[i]);
    smooth3x(fb.plane[i], work);
  }
  return fb;
}

fpbuffer& lensblur(fpbuffer& fb, int passes, int r, bool maskedInput, bitmask* selection,
                   bool cond) {
  EachChannel(fb, selection, cond, passes,
              [&](matrix& m, const bitmask* mask) { discmean(m, r, mask, maskedInput); });
  return fb;
}

fpbuffer& wmmr(fpbuffer& fb, int passes, int r, bool maskedInput, bitmask* selection, bool cond) {
  EachChannel(fb, selection, cond, passes,
              [&](matrix& m, const bitmask* mask) { discwmmr(m, r, mask, maskedInput); });
  return fb;
}

fpbuffer& bilateral(fpbuffer& fb, float spread, int passes, int size, int distribution,
                    bitmask* selection, bool cond, bool useMedian) {
  double (*weight)(float) = WeightGaussian;  // "None" has always weighed as the Gaussian
  if (distribution == 1) weight = WeightInverseQuadratic;
  if (distribution == 2) weight = WeightExpAbs;
  if (distribution == 4) weight = WeightBox;
  // The passes run inside the plane filter, which keeps one copy for all of them.
  EachChannel(fb, selection, cond, 1, [&](matrix& m, const bitmask* mask) {
    if (useMedian) {
      bilateralmedian(m, spread, passes, size, weight, mask);
    } else {
      bilateral(m, spread, passes, size, weight, mask);
    }
  });
  return fb;
}
