// The sharpeners on a colour image: each processed channel sharpened in turn by the plane
// cores of the numeric library.
#include "ops/filters/fpsharpen.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/finiteimage.h"
#include "image/fpbuffer.h"
#include "image/opscope.h"
#include "numeric/core/finite.h"
#include "numeric/core/sort.h"
#include "numeric/filters/gaussrows.h"
#include "numeric/filters/orderstats.h"
#include "numeric/filters/periodic.h"
#include "numeric/solvers/sharpen.h"
#include "ops/filters/keptplanes.h"
#include "platform/progress.h"

namespace {
// Whether no sample the default response writes, nor any it computes on the way, can leave
// the float range on channels whose largest magnitude is m. The Gaussian's smoothed value
// is a weighted mean, within the channel's extremes; the detail d = x - s is then at most
// 2m, the change at most 2 a m (the amount a, or d itself when a exceeds 1), and the result
// at most m (1 + 2a). The detail bounds it first when a < 1/2. A small margin covers the
// rounding of the sums.
bool UnsharpStaysFinite(double m, float amount) {
  const double a = std::fabs(double(amount));
  return std::isfinite(m) &&
         m * std::max(2.0, 1.0 + 2.0 * a) * 1.001 <= double(std::numeric_limits<float>::max());
}

// The road without a copy cannot hear the cancel keys (nothing may stop it between the
// writes of its planes), so it takes only radii whose blur costs a few dozen taps a sample,
// a pass over the picture like a point operation's: the page's radii, 1 to 10. A wider
// radius takes the road that keeps its planes, which polls row by row.
constexpr int kUnheardRadius = 10;
}  // namespace

fpbuffer& unsharp(fpbuffer& fb, Smoother smoother, int radius, UnsharpResponseFn response,
                  float amount, float t1, float t2, float t3, bitmask* selection, bool cond,
                  int64_t* nonFinite) {
  fpixel4 lo, hi;
  fb.ranges(lo, hi);
  const float range[4] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, hi.w - lo.w};
  const OperationScope scope(fb, selection, cond);
  // The largest magnitude of the samples themselves (the ranges above are the colour
  // space's nominal ones).
  double largest = 0;
  for (int i = 0; i < fb.channels && i < 4; ++i) {
    if (!scope.processes(i)) continue;
    float low = 0, high = 0;
    fb.plane[i].minmax(low, high);
    largest = std::max({largest, std::fabs(double(low)), std::fabs(double(high))});
  }
  int64_t written = 0;
  // The command keeps no copy of the picture where nothing can fail once it writes: the
  // Gaussian on whole planes, its row blur made before the first write, a radius short
  // enough to need no poll, and a result that cannot overflow.
  if (smoother == UnsharpSmoother(0) && scope.mask() == nullptr && response == UnsharpResponse &&
      radius <= kUnheardRadius && UnsharpStaysFinite(largest, amount)) {
    GaussianRowBlur rows(fb.width, fb.height, float(radius), float(radius));
    if (rows.ready()) {
      for (int i = 0; i < fb.channels && i < 4; ++i) {
        if (!scope.processes(i)) continue;
        const double r = range[i];
        int64_t count = -1;
        unsharp(fb.plane[i], rows, response, amount, float(t1 * r), float(t2 * r), float(t3 * r),
                &count);
        written = written < 0 || count < 0 ? -1 : written + count;
      }
      if (nonFinite) *nonFinite = written;
      return fb;
    }
  }
  // Elsewhere the planes changed are kept until all are done, and put back when the result
  // of finite samples is not all numbers.
  KeptPlanes before(fb);
  try {
    for (int i = 0; i < fb.channels && i < 4; ++i) {
      if (!scope.processes(i)) continue;
      before.keep(i);
      const double r = range[i];
      unsharp(fb.plane[i], smoother, radius, response, amount, float(t1 * r), float(t2 * r),
              float(t3 * r), scope.mask());
    }
    // On this thread: the pass is rare, and a parallel one could fail where nothing may.
    for (const auto& [c, copy] : before.planes()) {
      if (CountNonFiniteHere(copy.x, copy.n) == 0 &&
          CountNonFiniteHere(fb.plane[c].x, fb.plane[c].n) > 0) {
        throw NonFiniteUndone();
      }
    }
  } catch (...) {
    before.restore();
    throw;
  }
  if (nonFinite) *nonFinite = -1;
  return fb;
}

fpbuffer& xsharpen(fpbuffer& fb, int w, float threshold, float amount, int iterations,
                   bitmask* selection, bool cond) {
  const OperationScope scope(fb, selection, cond);
  for (int i = 0; i < fb.channels; ++i) {
    if (!scope.processes(i)) continue;
    for (int pass = 0; pass < iterations; ++pass) {
      PollBetweenPasses();
      xsharpen(fb.plane[i], w, threshold, amount, scope.mask());
    }
  }
  return fb;
}

namespace {
float Median(matrix& v) { return median(v); }
float Wmmr(matrix& v) { return wmmr(v); }
float ShortHalfMean(matrix& v) { return shorthmean(v); }
float Mean(matrix& v) { return mean(v); }

// Neither filters a part of the picture: the Cond flag only picks channels.
constexpr ScopeRule kChannelsOnly{ScopeChannels::ByCond, false};
}  // namespace

fpbuffer& periodicsmooth(fpbuffer& fb, const int32_t* dx, const int32_t* dy, int count,
                         int function, int iterations, bool cond) {
  float (*statistic)(matrix&) = function == 1   ? Wmmr
                                : function == 2 ? ShortHalfMean
                                : function == 3 ? Mean
                                                : Median;
  const OperationScope scope(fb, nullptr, cond, kChannelsOnly);
  for (int i = 0; i < fb.channels; ++i) {
    if (scope.processes(i)) neighbourhood(fb.plane[i], dx, dy, count, statistic, iterations);
  }
  return fb;
}

fpbuffer& poissonsharpen(fpbuffer& fb, int iterations, float amount, float scale, bool cond) {
  if (iterations <= 0) return fb;
  const OperationScope scope(fb, nullptr, cond, kChannelsOnly);
  int selected = 0;
  for (int i = 0; i < fb.channels; ++i) selected += scope.processes(i);
  StartProgress(float(iterations) * float(selected));
  for (int i = 0; i < fb.channels; ++i) {
    if (scope.processes(i)) poissonsharpen(fb.plane[i], iterations, amount, scale);
  }
  return fb;
}
