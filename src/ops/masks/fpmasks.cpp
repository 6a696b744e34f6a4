// The image mask built from the image: by colour and by gradient edges.
#include <utility>

#include "image/fpbuffer.h"
#include "numeric/core/bitmaskops.h"
#include "numeric/solvers/sharpen.h"
#include "ops/masks/fpmasks.h"

namespace {
void EnsureMask(fpbuffer& f) {
  if (!f.mask.covers(f.width, f.height)) f.clearmask();
}

float Channel(const fpixel4& p, int i) { return i == 0 ? p.x : i == 1 ? p.y : i == 2 ? p.z : p.w; }
}  // namespace

fpbuffer& maskbycolor(fpbuffer& fb, const fpixel4& c, float t, int norm) {
  if (fb.n == 0) return fb;
  EnsureMask(fb);
  fpixel4 lo, hi;
  fb.ranges(lo, hi);
  const matrix* planes[4];
  float cs[4], ws[4];
  int m = 0;
  for (int i = 0; i < fb.channels && i < 4; ++i) {
    if (!((fb.code >> i) & 1u)) continue;
    const float range = Channel(hi, i) - Channel(lo, i);
    planes[m] = &fb.plane[i];
    cs[m] = Channel(c, i);
    ws[m] = range > 0 ? 1.0f / range : 1e16f;
    ++m;
  }
  switch (m) {
    case 1:
      fb.mask.bycolor1(*planes[0], cs[0], ws[0], t);
      break;
    case 2:
      fb.mask.bycolor2(*planes[0], cs[0], ws[0], *planes[1], cs[1], ws[1], t, norm);
      break;
    case 3:
      fb.mask.bycolor3(planes, cs, ws, t, norm);
      break;
    case 4:
      fb.mask.bycolor4(planes, cs, ws, t, norm);
      break;
    default:
      break;
  }
  return fb;
}

fpbuffer& edgemask(fpbuffer& fb, float t, bool cond, int type, float sigma, bool zeroMean) {
  if (fb.n == 0) return fb;
  // The marks go into a fresh mask that replaces the old one at the end, so a failure keeps
  // the old mask; with a mask as target the gradients never overwrite the planes.
  bitmask marks(fb.width, fb.height);
  if (type == 0 || type == 1 || type == 2) {
    for (int i = 0; i < fb.channels && i < 4; ++i) {
      if (cond && !((fb.code >> i) & 1u)) continue;
      if (type == 0) {
        sobel(fb.plane[i], t, &marks);
      } else if (type == 1) {
        prewitt(fb.plane[i], t, &marks);
      } else {
        edgemask(fb.plane[i], sigma, t, &marks, zeroMean);
      }
    }
  }
  fb.mask = std::move(marks);
  return fb;
}
