// The sharpeners on a colour image: each processed channel sharpened in turn by the plane
// cores of the numeric library.
#include "ops/filters/fpsharpen.h"
#include "image/fpbuffer.h"
#include "image/opscope.h"
#include "numeric/core/sort.h"
#include "numeric/filters/orderstats.h"
#include "numeric/filters/periodic.h"
#include "numeric/solvers/sharpen.h"
#include "platform/progress.h"

fpbuffer& unsharp(fpbuffer& fb, Smoother smoother, int radius, UnsharpResponseFn response,
                  float amount, float t1, float t2, float t3, bitmask* selection, bool cond,
                  int64_t* nonFinite) {
  fpixel4 lo, hi;
  fb.ranges(lo, hi);
  const float range[4] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, hi.w - lo.w};
  const OperationScope scope(fb, selection, cond);
  int64_t written = 0;
  for (int i = 0; i < fb.channels && i < 4; ++i) {
    if (!scope.processes(i)) continue;
    const double r = range[i];
    int64_t count = -1;
    unsharp(fb.plane[i], smoother, radius, response, amount, float(t1 * r), float(t2 * r),
            float(t3 * r), scope.mask(), &count);
    written = written < 0 || count < 0 ? -1 : written + count;
  }
  if (nonFinite) *nonFinite = written;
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
