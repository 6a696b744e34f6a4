// The local window filters on a colour image: each processed channel filtered in turn by
// the plane filters of the numeric library.
#include <algorithm>
#include <cmath>

#include "image/fpbuffer.h"
#include "image/fpfilters.h"
#include "image/opscope.h"
#include "numeric/filters/bilateral.h"
#include "numeric/filters/filter.h"
#include "numeric/filters/kernels.h"
#include "numeric/filters/localfilters.h"
#include "platform/errors.h"
#include "platform/platform.h"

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

namespace {
// Runs pass(plane, mask) `passes` times on every channel the scope processes.
template <class Pass>
void EachChannel(fpbuffer& image, bitmask* selection, bool cond, int passes, Pass pass) {
  const OperationScope scope(image, selection, cond);
  for (int i = 0; i < image.channels; ++i) {
    if (!scope.processes(i)) continue;
    for (int p = 0; p < passes; ++p) {
      // Escape ends any pass count, however large, between passes.
      if (GetPlatform().CancelRequested()) throw Cancelled{};
      pass(image.plane[i], scope.mask());
    }
  }
}
}  // namespace

fpbuffer& lensblur(fpbuffer& fb, int passes, int r, bool maskedInput, bitmask* selection,
                   bool cond) {
  EachChannel(fb, selection, cond, passes,
              [&](matrix& m, const bitmask* mask) { discmean(m, r, mask, maskedInput); });
  return fb;
}

fpbuffer& median(fpbuffer& fb, int passes, float radius, bool maskedInput, bitmask* selection,
                 bool cond, bool gaussian) {
  if (!gaussian) {
    // A radius too wide for any plane is left for the disc filter to refuse.
    const double wanted = std::trunc(double(radius) + 0.5);
    const int r = static_cast<int>(std::clamp(std::isnan(wanted) ? 1.0 : wanted, 1.0, 1e6));
    EachChannel(fb, selection, cond, passes,
                [&](matrix& m, const bitmask* mask) { discmedian(m, r, mask, maskedInput); });
    return fb;
  }
  matrix k, w;
  ::gaussian(k, radius, 3.0f);
  w.outer(k, k);
  w.mulscalar(static_cast<float>(1.0 / w.sum()));
  EachChannel(fb, selection, cond, passes, [&](matrix& m, const bitmask* mask) {
    weightedmedianfilter(m, w, mask, maskedInput);
  });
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
