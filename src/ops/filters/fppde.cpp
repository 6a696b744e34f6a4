// The orientation-steered filters on a colour image: each processed channel evolved in
// turn by the plane steps of the numeric library.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "image/fpbuffer.h"
#include "image/opscope.h"
#include "numeric/core/border.h"
#include "numeric/filters/isophote.h"
#include "numeric/solvers/shock.h"
#include "numeric/solvers/tensor.h"
#include "numeric/solvers/tensorrows.h"
#include "ops/filters/fppde.h"
#include "platform/parallel.h"
#include "platform/progress.h"

namespace {
// The shock filter's window margin for a tensor sigma: 6 sigma rounded, at least 3 (also
// for NaN). A larger margin than the cap could never be allocated: its window fails with
// the plane's out-of-memory message.
int ShockReach(float sigma) {
  const double reach = 6.0 * double(sigma) + 0.5;
  if (!(reach > 3)) return 3;
  return int(std::min(reach, double(INT_MAX / 4)));
}

// The shock update reads its derivatives from central differences, which see no slope at
// the crest of a two-pixel zigzag: at any step size, repeated updates pushed such zigzags
// (and the knees of a soft edge) further apart each time, to hundreds of times the
// picture's range. A pixel is therefore never taken beyond the lowest and highest values of
// its 3 x 3 neighbourhood before the update (reflected at the plane's borders): an edge
// still steepens towards its two levels, and a picture keeps its range. A pixel the update
// leaves inside that range keeps its value bit for bit.
void KeepWithinNeighbours(matrix& plane, const matrix& before) {
  const int w = plane.nx, h = plane.ny;
  ParallelBlocks(h, BlockFor(12 * int64_t(w)), [&](int64_t y0, int64_t y1) {
    for (int y = int(y0); y < int(y1); ++y) {
      const float* rows[3] = {before.z[ReflectWhole(int64_t(y) - 1, h)], before.z[y],
                              before.z[ReflectWhole(int64_t(y) + 1, h)]};
      float* out = plane.z[y];
      for (int x = 0; x < w; ++x) {
        const int cols[3] = {ReflectWhole(int64_t(x) - 1, w), x, ReflectWhole(int64_t(x) + 1, w)};
        float lo = rows[1][x], hi = lo;
        for (const float* r : rows) {
          for (int c : cols) {
            lo = std::min(lo, r[c]);
            hi = std::max(hi, r[c]);
          }
        }
        out[x] = std::clamp(out[x], lo, hi);
      }
    }
  });
}

// The working planes of the iterations, kept from one iteration and one channel to the next.
struct ShockPlanes {
  matrix field, copy, xx, xy, yy;
};

// The iterations inside a selection's window.
void ShockIterations(matrix& channel, int iterations, float sigma, float edgeFactor, float step,
                     const bitmask* mask, ShockPlanes& p) {
  for (int t = 0; t < iterations; ++t) {
    PollBetweenPasses();
    // tensordirections in its two steps, on the kept planes; a wide sigma is heard.
    structuretensor(channel, p.xx, p.xy, p.yy, sigma, 1, 0);
    eigenfield(p.field, p.xx, p.xy, p.yy, 1, false);
    p.copy.assign(channel);
    shockupdate(channel, p.copy, p.field, edgeFactor, step, mask);
    KeepWithinNeighbours(channel, p.copy);
  }
}
}  // namespace

fpbuffer& shockfilter(fpbuffer& fb, int iterations, float sigma, float edgeFactor, float step,
                      bitmask* selection, bool cond) {
  if (iterations <= 0 || fb.width < 3 || fb.height < 3) return fb;
  ScopeRule rule;
  rule.maskWhateverCond = true;
  const OperationScope scope(fb, selection, cond, rule);
  const bitmask* mask = scope.mask();
  ShockPlanes planes;
  if (mask == nullptr) {
    const ShockScratch scratch{&planes.xx, &planes.xy, &planes.yy, &planes.copy};
    for (int c = 0; c < fb.channels && c < 4; ++c) {
      if (!scope.processes(c) || fb.plane[c].n != fb.n) continue;
      for (int t = 0; t < iterations; ++t) {
        PollBetweenPasses();
        ShockIteration(fb.plane[c], sigma, edgeFactor, step, scratch);
        // A step not above 0 changes nothing and leaves no copy.
        if (step > 0) KeepWithinNeighbours(fb.plane[c], planes.copy);
      }
    }
    return fb;
  }
  int count, x, y, w, h;
  mask->bounds(count, x, y, w, h);
  // No pixel selected: nothing would be written back.
  if (count == 0) return fb;
  const int reach = ShockReach(sigma);
  const int f = reach / 2;
  // Not clipped to the image: the part beyond it reads the image reflected.
  matrix window(w + reach, h + reach);
  bitmask windowMask;
  windowMask.dim(w + reach, h + reach);
  windowMask.extract(*mask, x - f, y - f);
  for (int c = 0; c < fb.channels && c < 4; ++c) {
    if (!scope.processes(c) || fb.plane[c].n != fb.n) continue;
    window.extract(fb.plane[c], x - f, y - f);
    ShockIterations(window, iterations, sigma, edgeFactor, step, &windowMask, planes);
    fb.plane[c].pasteinner(x, y, window, mask, f, f, f, f);
  }
  return fb;
}

fpbuffer& isophote(fpbuffer& fb, int iterations, float coefficient, int modulus, int offset,
                   int mode, bitmask* selection, bool cond) {
  const OperationScope scope(fb, selection, cond);
  for (int c = 0; c < fb.channels && c < 4; ++c) {
    if (!scope.processes(c) || fb.plane[c].n != fb.n) continue;
    isophotesmooth(fb.plane[c], iterations, coefficient, modulus, offset, mode, scope.mask());
  }
  return fb;
}
