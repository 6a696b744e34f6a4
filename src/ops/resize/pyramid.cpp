// Pyramid simulation: an enlargement in many small triangulation steps.
#include <algorithm>
#include <cmath>

#include "numeric/filters/gaussblur.h"
#include "numeric/resample/resample.h"
#include "numeric/resample/triangulate.h"
#include "ops/resize/resize.h"
#include "platform/parallel.h"

int PyramidSteps(double s, double q) {
  // The settings page refuses an increment not above 1; a direct call gets the default.
  if (!(q > 1.0)) q = 1.25;
  const double steps = std::trunc(std::log(s) / std::log(q) + 0.5);
  return int(std::clamp(steps, 5.0, 10000.0));
}

namespace {
// The rows [lo, hi) of a picture of `height` rows that a strip's tile holds.
struct Span {
  int lo, hi;
};

// The rows of the next grid (`next` rows, a step by ey from `height` with the offset d) that
// a tile holding the span can make as the whole picture does: those whose cells it knows
// (the diagonal of a cell looks one row beyond it, so the tile's first and last cells do
// not count, except at the picture's own edges).
Span NextSpan(const Span& span, int height, int next, double ey, double d) {
  // Row y of the next grid samples the picture at (y + 1/2 + d) / ey - 1/2, in the cell
  // that starts at that position's whole part. The first row at or past position v:
  const auto from = [&](double v) {
    int y = int(std::clamp(std::ceil(ey * (v + 0.5) - 0.5 - d) - 1, 0.0, double(next)));
    while (y < next && (y + 0.5 + d) / ey - 0.5 < v) ++y;
    return y;
  };
  const int lo = span.lo > 0 ? from(span.lo + 1) : 0;
  const int hi = std::max(span.hi < height ? from(span.hi - 2) : next, std::min(lo + 1, next));
  return {lo, hi};
}

int NextHeight(int height, double ey) {
  return int(std::min(std::trunc(height * ey + 0.5), double(INT32_MAX)));
}

// The tile's part of one step by (ex, ey) with the offsets (dx, dy) of a picture of
// `height` rows, sampled where the whole picture samples it; the span and the height move
// on to the new grid. True when cancelled.
bool StripStep(fpbuffer& image, double ex, double ey, double dx, double dy, bool scratch,
               Span& span, int& height) {
  const int next = NextHeight(height, ey);
  const Span made = NextSpan(span, height, next, ey, dy);
  const int lo = made.lo, rows = made.hi - made.lo;
  bitmask diagonals;
  ChooseTriangleDiagonals(diagonals, image.plane[0]);
  // Shifted so that the tile's first new row is the picture's row lo.
  const double shift = lo + dy - ey * span.lo;
  const bool cancelled = ForEachChannel(image, scratch, [&](matrix& plane) {
    const matrix source = plane;
    return ResampleTriangulation(plane, source, diagonals, ex, ey, dx, shift, true, rows);
  });
  span = made;
  height = next;
  return cancelled;
}

// The tile's rows of the enlarged picture, first onwards, `rows` of them, the picture's
// last row repeated below its end as on the whole picture.
void TakeRows(fpbuffer& image, const Span& span, int height, int first, int rows) {
  for (int c = 0; c < image.channels; ++c) {
    const matrix old = image.plane[c];
    matrix& p = image.plane[c].dim(old.nx, rows);
    if (p.n == 0 || old.n == 0) continue;
    for (int j = 0; j < rows; ++j) {
      const int y = std::clamp(std::min(first + j, height - 1), span.lo, span.hi - 1);
      std::copy_n(old.z[y - span.lo], old.nx, p.z[j]);
    }
  }
  image.syncviews();
}
}  // namespace

double PyramidStripRows(int rows, double sx, double sy, double dy, double q,
                        const PyramidStrip& strip) {
  const int count = PyramidSteps(std::max(sx, sy), q);
  const double e = std::pow(sy, 1.0 / count);
  Span span{strip.first, strip.first + rows};
  int height = strip.rows;
  double made = 0;
  for (int i = 0; i < count; ++i) {
    const int next = NextHeight(height, e);
    span = NextSpan(span, height, next, e, i == count - 1 ? dy : 0);
    height = next;
    made += span.hi - span.lo;
  }
  return made;
}

bool pyramidsim(fpbuffer& image, double sx, double sy, double dx, double dy, bool scratch, double q,
                float sharpness, float haloWidth, const PyramidStrip* strip) {
  if (!(sx >= 1) || !(sy >= 1) || image.n == 0) return false;
  const int targetW = ResizedLength(image.width, sx);
  const int keptFirst = strip ? ResizedLength(strip->keep, sy) : 0;
  const int targetH = strip ? ResizedLength(strip->keep + strip->count, sy) - keptFirst
                            : ResizedLength(image.height, sy);
  const int count = PyramidSteps(std::max(sx, sy), q);
  const double ex = std::pow(sx, 1.0 / count), ey = std::pow(sy, 1.0 / count);
  const CSpaceCode kept = image.code;
  // The mask is resampled once, at the end, by the whole scales: cut back to bits after
  // every small step, as the steps did, its outline wandered off the picture's by a pixel
  // and more at x1.1.
  bitmask mask = std::move(image.mask);
  image.mask.free();
  image.convert(cspace::kYCbCr);
  Span span{strip ? strip->first : 0, strip ? strip->first + image.height : image.height};
  int height = strip ? strip->rows : image.height;
  for (int i = 0; i < count; ++i) {
    const bool last = i == count - 1;
    const double ox = last ? dx : 0, oy = last ? dy : 0;
    const bool cancelled = strip ? StripStep(image, ex, ey, ox, oy, scratch, span, height)
                                 : triangulate(image, 0, 1, ex, ey, ox, oy, scratch);
    if (cancelled) {
      image.mask = std::move(mask);
      return true;
    }
  }
  if (sharpness > 0) {
    matrix& y = image.plane[0];
    matrix blurred = y;
    gaussblur(blurred, float(sx * haloWidth), float(sy * haloWidth), nullptr);
    const double g = 1.2 * double(sharpness);
    ParallelBlocks(y.n, BlockFor(3), [&](int64_t k0, int64_t k1) {
      for (int64_t k = k0; k < k1; ++k) y.x[k] = float((g + 1) * y.x[k] - g * blurred.x[k]);
    });
  }
  if (strip) TakeRows(image, span, height, keptFirst, targetH);
  RepeatEdgesTo(image, targetW, targetH);
  if (mask.present()) {
    resample(mask, sx, sy, dx, dy);
    image.mask = std::move(mask);
  }
  image.convert(kept);
  return false;
}
