// Stair interpolation: an arbitrary scale reached by equal small steps.
#include <algorithm>
#include <cmath>

#include "numeric/resample/resample.h"
#include "ops/resize/resize.h"

void RepeatEdgesTo(fpbuffer& image, int w, int h) {
  if (image.n == 0 || (image.width == w && image.height == h)) return;
  for (int c = 0; c < image.channels; ++c) {
    const matrix old = image.plane[c];
    matrix& p = image.plane[c].dim(w, h);
    if (p.n == 0) continue;  // a target without columns or rows has nothing to repeat
    const int keepW = std::min(w, old.nx), keepH = std::min(h, old.ny);
    for (int j = 0; j < keepH; ++j) std::copy_n(old.z[j], keepW, p.z[j]);
    for (int j = keepH; j < h; ++j) std::copy_n(p.z[j - 1], keepW, p.z[j]);
    for (int j = 0; j < h; ++j) std::fill(p.z[j] + keepW, p.z[j] + w, p.z[j][keepW - 1]);
  }
  // The mask is cut or extended as the planes are: scaled, it would slide off them.
  if (image.mask.present() && image.mask.width > 0 && image.mask.height > 0) {
    const bitmask old = image.mask;
    image.mask.dim(w, h);
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        image.mask.set(i, j, old.get(std::min(i, old.width - 1), std::min(j, old.height - 1)));
      }
    }
  }
  image.syncviews();
}

bool stair(fpbuffer& image, int order, double sx, double sy, double dx, double dy, bool scratch,
           double q, float p, bool lanczos, bool antialias) {
  if (!(sx > 0) || !(sy > 0) || image.width == 0 || image.height == 0) return false;
  const int targetW = ResizedLength(image.width, sx), targetH = ResizedLength(image.height, sy);
  // A settings or program file may hold an increment the page refuses; its default serves.
  if (!(q > 1.0)) q = 1.1;
  const double steps = sx < 1 && sy < 1
                           ? std::trunc(0.5 - std::log(std::min(sx, sy)) / std::log(q))
                           : std::trunc(std::log(std::max(sx, sy)) / std::log(q) + 0.5);
  const int count = int(std::clamp(steps, 0.0, 10000.0));
  // The mask is resampled once, at the end: cut back to bits after every small step, its
  // outline would wander off the picture's by up to half a pixel a step. Without steps it
  // is only cut or extended with the planes.
  bitmask mask;
  if (count > 0) {
    mask = std::move(image.mask);
    image.mask.free();
    const double ex = std::pow(sx, 1.0 / count), ey = std::pow(sy, 1.0 / count);
    for (int i = 0; i < count; ++i) {
      const double ox = i == count - 1 ? dx : 0, oy = i == count - 1 ? dy : 0;
      const bool failed =
          lanczos ? resizelanczos(image, order, ex, ey, ox, oy, scratch, true, antialias)
                  : resizebicubic(image, p, ex, ey, ox, oy, scratch, antialias);
      if (failed) {
        image.mask = std::move(mask);
        return true;
      }
    }
  }
  RepeatEdgesTo(image, targetW, targetH);
  if (mask.present()) {
    resample(mask, sx, sy, dx, dy);
    image.mask = std::move(mask);
  }
  return false;
}
