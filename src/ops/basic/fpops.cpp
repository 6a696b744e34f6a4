// The point and colour operations of the float image: every processed channel of the
// operation scope goes through one plane operation of its own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "image/colorspace.h"
#include "image/fpbuffer.h"
#include "image/fpfilters.h"
#include "image/opscope.h"
#include "numeric/core/dmatrix.h"
#include "numeric/core/matrix.h"
#include "numeric/core/planecopy.h"
#include "numeric/filters/orderstats.h"
#include "numeric/filters/pointops.h"
#include "numeric/stacking/luminance.h"
#include "ops/basic/basic.h"
#include "platform/parallel.h"
#include "platform/progress.h"

namespace {
float Component(const fpixel4& p, int i) {
  const float c[4] = {p.x, p.y, p.z, p.w};
  return c[i & 3];
}

// f(channel, plane, pixel mask or null) for every channel the scope processes.
template <class F>
void EachChannel(fpbuffer& image, bitmask* selection, bool cond, ScopeRule rule, F f) {
  if (image.n == 0) return;
  const OperationScope scope(image, selection, cond, rule);
  for (int i = 0; i < scope.channels(); ++i) {
    if (scope.processes(i)) f(i, image.plane[i], scope.mask());
  }
}

// Channel i's nominal range.
void Range(const fpbuffer& image, int i, float& lo, float& hi) {
  fpixel4 l, h;
  image.ranges(l, h);
  lo = Component(l, i);
  hi = Component(h, i);
}

constexpr ScopeRule kChannelsOnly{ScopeChannels::ByCond, false};
}  // namespace

fpbuffer& addconstant(fpbuffer& fb, float x, bitmask* selection, bool cond) {
  EachChannel(fb, selection, cond, {}, [&](int i, matrix& p, const bitmask* m) {
    float lo, hi;
    Range(fb, i, lo, hi);
    affine(p, 1.0f, x * (hi - lo), m);
  });
  return fb;
}

fpbuffer& multiply(fpbuffer& fb, float m, bitmask* selection, bool cond) {
  EachChannel(fb, selection, cond, {},
              [&](int, matrix& p, const bitmask* mask) { affine(p, m, 0.0f, mask); });
  return fb;
}

namespace {
// The power on every processed channel, a tick before each; when guarded, with the copies
// gammaguarded keeps.
void GammaChannels(fpbuffer& image, double p, bitmask* selection, bool cond, bool guarded) {
  // Escape is heard at the ticks between channels alone: the last channel has no copy, and
  // a copy cut short would be put back half made.
  const WorkHearing quiet(false);
  int processed = 0;
  EachChannel(image, selection, cond, {}, [&](int, matrix&, const bitmask*) { ++processed; });
  StartProgress(float(processed));
  std::vector<std::pair<int, matrix>> before;
  try {
    EachChannel(image, selection, cond, {}, [&](int i, matrix& plane, const bitmask* m) {
      StepProgressOrThrow();
      if (guarded && int(before.size()) + 1 < processed) {
        CopyPlaneParallel(plane, before.emplace_back(i, matrix()).second);
      }
      float lo, hi;
      Range(image, i, lo, hi);
      gamma(plane, p, lo, hi, m);
    });
  } catch (...) {
    // A copy that could not be made belongs to a channel not yet changed.
    for (auto& [i, copy] : before) {
      if (copy.n == image.plane[i].n) CopyPlaneParallel(copy, image.plane[i]);
    }
    throw;
  }
}
}  // namespace

fpbuffer& gamma(fpbuffer& fb, double p, bitmask* selection, bool cond) {
  GammaChannels(fb, p, selection, cond, false);
  return fb;
}

fpbuffer& gammaguarded(fpbuffer& fb, double p, bitmask* selection, bool cond) {
  GammaChannels(fb, p, selection, cond, true);
  return fb;
}

fpbuffer& changeminimum(fpbuffer& fb, float x, bitmask* selection, bool cond) {
  const bool cmy = (fb.code & (cspace::kCMY | cspace::kLogCMY)) != 0;
  EachChannel(fb, selection, cond, {}, [&](int i, matrix& p, const bitmask* m) {
    float lo, hi;
    Range(fb, i, lo, hi);
    const float f = x * (hi - lo);
    float g;
    if (cmy) {
      g = f > 0 ? (hi + f) / hi : hi / (hi - f);
    } else {
      g = f > 0 ? hi / (hi + f) : (hi - f) / hi;
    }
    if (!std::isfinite(g)) return;
    if (cmy) {
      affine(p, g, 0.0f, m);
    } else {
      affine(p, g, (1.0f - g) * hi, m);
    }
  });
  return fb;
}

fpbuffer& fill(fpbuffer& fb, float value, bitmask* selection, bool cond) {
  EachChannel(fb, selection, cond, {},
              [&](int, matrix& p, const bitmask* m) { fill(p, value, m); });
  return fb;
}

fpbuffer& negative(fpbuffer& fb, bitmask* selection, bool cond) {
  EachChannel(fb, selection, cond, {}, [&](int i, matrix& p, const bitmask* m) {
    float lo, hi;
    Range(fb, i, lo, hi);
    reflect(p, hi, m);
  });
  return fb;
}

fpbuffer& gradient(fpbuffer& fb, const Colour& c0, int x0, int y0, const Colour& c1, int x1, int y1,
                   bitmask* selection, bool cond) {
  if (x0 == x1 && y0 == y1) return fb;
  EachChannel(fb, selection, cond, {}, [&](int i, matrix& p, const bitmask* m) {
    gradient(p, c0[size_t(i)], x0, y0, c1[size_t(i)], x1, y1, m);
  });
  return fb;
}

fpbuffer& clipnegative(fpbuffer& fb, bool cond) {
  EachChannel(fb, nullptr, cond, kChannelsOnly,
              [](int, matrix& p, const bitmask*) { clipnegative(p); });
  return fb;
}

fpbuffer& equalize(fpbuffer& fb, bool cond) {
  int processed = 0;
  EachChannel(fb, nullptr, cond, kChannelsOnly, [&](int, matrix&, const bitmask*) { ++processed; });
  StartProgress(float(processed));
  EachChannel(fb, nullptr, cond, kChannelsOnly, [&](int i, matrix& p, const bitmask*) {
    StepProgressOrThrow();
    float lo, hi;
    Range(fb, i, lo, hi);
    equalize(p, lo, hi);
  });
  return fb;
}

Colour meancolor(fpbuffer& fb, bitmask* selection, bool cond) {
  Colour c{};
  EachChannel(fb, selection, cond, {},
              [&](int i, matrix& p, const bitmask* m) { c[size_t(i)] = maskedmean(p, m); });
  return c;
}

Colour mediancolor(fpbuffer& fb, bitmask* selection, bool cond) {
  Colour c{};
  EachChannel(fb, selection, cond, {},
              [&](int i, matrix& p, const bitmask* m) { c[size_t(i)] = maskedmedian(p, m); });
  return c;
}

Colour wmmrcolor(fpbuffer& fb, bitmask* selection, bool cond) {
  Colour c{};
  EachChannel(fb, selection, cond, {},
              [&](int i, matrix& p, const bitmask* m) { c[size_t(i)] = maskedwmmr(p, m); });
  return c;
}

fpbuffer& scaleshift(fpbuffer& fb, int radius) {
  if (fb.n == 0) return fb;
  const CSpaceCode remembered = fb.code;
  fb.convert(cspace::kRGB);
  const bitmask* only =
      fb.mask.present() && fb.mask.width == fb.width && fb.mask.height == fb.height ? &fb.mask
                                                                                    : nullptr;
  // The extremes over every channel, from a copy smoothed once, whole, when asked.
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  auto extremes = [&](const fpbuffer& image) {
    for (int c = 0; c < image.channels; ++c) {
      float l, h;
      finiteminmax(image.plane[c], l, h, only);
      lo = std::min(lo, l);
      hi = std::max(hi, h);
    }
  };
  if (radius != 0) {
    fpbuffer smoothed(fb);
    median(smoothed, 1, float(radius), false, nullptr, false, false);
    extremes(smoothed);
  } else {
    extremes(fb);
  }
  // Without two different finite values, or with a span a float cannot scale, there is
  // nothing to stretch (255/0 would fill the image with NaN).
  const float scale = lo < hi ? 255.0f / (hi - lo) : 0.0f;
  if (std::isfinite(scale) && scale > 0) {
    for (int c = 0; c < fb.channels; ++c)
      affine(affine(fb.plane[c], 1.0f, -lo, only), scale, 0.0f, only);
  }
  return fb.convert(remembered);
}

fpbuffer& fillcolor(fpbuffer& fb, const Colour& c, bitmask* selection, bool cond) {
  EachChannel(fb, selection, cond, {},
              [&](int i, matrix& p, const bitmask* m) { fill(p, c[size_t(i)], m); });
  return fb;
}

fpbuffer& addcolor(fpbuffer& fb, float x, const Colour& c, bitmask* selection, bool cond) {
  EachChannel(fb, selection, cond, {},
              [&](int i, matrix& p, const bitmask* m) { affine(p, 1.0f, x * c[size_t(i)], m); });
  return fb;
}

fpbuffer& blendcolor(fpbuffer& fb, float g, const Colour& c, bitmask* selection, bool cond) {
  EachChannel(fb, selection, cond, {}, [&](int i, matrix& p, const bitmask* m) {
    affine(p, 1.0f - g, g * c[size_t(i)], m);
  });
  return fb;
}

namespace {
// The shape both curve applications share. With hdr and no selection: the image in RGB
// scaled to [0, 255], its luminance through the curve and the colour ratios raised to
// s; with hdr and a selection nothing. Without hdr every processed channel goes through
// the curve over its range. Curve(plane, lo, hi, mask) applies the curve.
template <class Curve>
void ThroughCurve(fpbuffer& image, bitmask* selection, bool cond, bool hdr, double s, Curve curve) {
  if (image.n == 0) return;
  if (!hdr) {
    EachChannel(image, selection, cond, {}, [&](int i, matrix& p, const bitmask* m) {
      float lo, hi;
      Range(image, i, lo, hi);
      curve(p, lo, hi, m);
    });
    return;
  }
  if (selection != nullptr && selection->present()) return;
  const CSpaceCode code = image.code;
  image.convert(0x10);
  scaleshift(image, 0);
  if (image.channels >= 3) {
    matrix l;
    SplitLuminance(l, image.plane[0], image.plane[1], image.plane[2], 0.0001f);
    curve(l, 0.0f, 255.0f, nullptr);
    MergeLuminance(l, image.plane[0], image.plane[1], image.plane[2], s);
  }
  image.convert(code);
}
}  // namespace

fpbuffer& applycurve(fpbuffer& fb, const dmatrix& table, bitmask* selection, bool cond, bool hdr,
                     double s) {
  ThroughCurve(fb, selection, cond, hdr, s, [&](matrix& p, float lo, float hi, const bitmask* m) {
    applycurve(p, table, lo, hi, m);
  });
  return fb;
}

fpbuffer& applytonecurve(fpbuffer& fb, ToneCurveFn f, double c, bitmask* selection, bool cond,
                         bool hdr, double s) {
  if (f == nullptr) return fb;
  ThroughCurve(fb, selection, cond, hdr, s, [&](matrix& p, float lo, float hi, const bitmask* m) {
    applytonecurve(p, f, c, lo, hi, m);
  });
  return fb;
}
