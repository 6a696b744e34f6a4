// The median filter on a colour image, each processed channel filtered in turn by the plane
// filters of the numeric library: the Median command's and the outlier smoothing's of
// Scale and Shift to [0,255].
#include <algorithm>
#include <cmath>

#include "image/fpbuffer.h"
#include "image/fpfilters.h"
#include "image/opscope.h"
#include "numeric/filters/filter.h"
#include "numeric/filters/kernels.h"
#include "numeric/filters/localfilters.h"
#include "platform/errors.h"
#include "platform/platform.h"

using opscope::EachChannel;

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
  // The square of weights, which the radius alone sizes, is asked for first: one that can
  // never fit is refused at once, not after minutes and gigabytes of making its taps.
  const int taps = GaussianLength(radius, 3.0f);
  w.dim(taps, taps);
  // Made before any plane is written: a huge radius's 2^30 taps can hear the cancel keys.
  ::gaussian(k, radius, 3.0f, 0, GaussianScale::UnitSum);
  w.outer(k, k);
  w.mulscalar(static_cast<float>(1.0 / w.sum()));
  EachChannel(fb, selection, cond, passes, [&](matrix& m, const bitmask* mask) {
    weightedmedianfilter(m, w, mask, maskedInput);
  });
  return fb;
}
