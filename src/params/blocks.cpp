#include "params/blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "params/colorcodes.h"
#include "params/defaults.h"

namespace {
using namespace settings_defaults;

// The control points are spread evenly over the input range, so the straight line
// through them is i / (points - 1).
void StraightCurve(BasicParams& basic) {
  for (float& v : basic.curveValues) v = 0;
  for (int i = 0; i < basic.controlPoints; ++i) {
    basic.curveValues[i] = static_cast<float>(i) / static_cast<float>(basic.controlPoints - 1);
  }
}

// The post-processing of one enlargement method: its own iterations and parameters, the
// sub-record's defaults for the rest.
PostProcessParams Post(int32_t superRezIters, float param1, float param2, float jaggyRemoval) {
  PostProcessParams post{};
  post.SetDefaults();
  post.superRezIters = superRezIters;
  post.edgeSharpeningParam1 = param1;
  post.edgeSharpeningParam2 = param2;
  post.jaggyRemoval = jaggyRemoval;
  return post;
}
}  // namespace

void PostProcessParams::SetDefaults() {
  ZEP_POST_PROCESS_PARAMS(ZEP_SET_DEFAULT, PostProcessParams)
}

void FileParams::SetDefaults() { ZEP_FILE_PARAMS(ZEP_SET_DEFAULT, FileParams) }

void ResizeParams::SetDefaults() { ZEP_RESIZE_PARAMS(ZEP_SET_DEFAULT, ResizeParams) }

void BasicParams::SetDefaults() { ZEP_BASIC_PARAMS(ZEP_SET_DEFAULT, BasicParams) }

void GeometryParams::SetDefaults() { ZEP_GEOMETRY_PARAMS(ZEP_SET_DEFAULT, GeometryParams) }

void BlurParams::SetDefaults() { ZEP_BLUR_PARAMS(ZEP_SET_DEFAULT, BlurParams) }

void LayerParams::SetDefaults() { ZEP_LAYER_PARAMS(ZEP_SET_DEFAULT, LayerParams) }

void MaskParams::SetDefaults() { ZEP_MASK_PARAMS(ZEP_SET_DEFAULT, MaskParams) }

void ViewParams::SetDefaults() { ZEP_VIEW_PARAMS(ZEP_SET_DEFAULT, ViewParams) }

void BarPatternParams::SetDefaults() { ZEP_BAR_PATTERN_PARAMS(ZEP_SET_DEFAULT, BarPatternParams) }

void IfsParams::ResetPlanes() {
  IfsParams defaults{};
  defaults.Reset();
  // The plane fields lead the block, up to the scale factor.
  std::memcpy(this, &defaults, offsetof(IfsParams, ifsScaleFactor));
  ifsSharpeningFactor = defaults.ifsSharpeningFactor;
}

void IfsParams::Reset() { ZEP_IFS_PARAMS(ZEP_SET_DEFAULT, IfsParams) }

void IfsParams::ApplyPreset() {
  if (ifsUseCustomSettings) return;
  ResetPlanes();
  // Larger images tolerate finer thresholds; the values are worked out in double and
  // stored as floats.
  const int s = ifsImageSizeMp;
  if (s != 0) {
    ifsYParameter1 = static_cast<float>(0.046875 / s);
    ifsYParameter2 = static_cast<float>(0.01 / s);
    ifsCbParameter1 = ifsCrParameter1 = static_cast<float>(0.046875 / s);
    ifsCbParameter2 = ifsCrParameter2 = static_cast<float>(0.002 / s);
  } else {
    ifsYParameter1 = 0.25f;
    ifsYParameter2 = 0.01f;
    ifsCbParameter1 = ifsCrParameter1 = 0.125f;
    ifsCbParameter2 = ifsCrParameter2 = 0.005f;
  }
  switch (ifsImageQuality) {
    case 0:  // Low
      ifsYErrorCorrections = 0;
      ifsSharpeningFactor = 8;
      break;
    case 1:  // Medium Low
      ifsYErrorCorrections = 1;
      ifsSharpeningFactor = 4;
      break;
    case 2:  // Medium
      ifsYErrorCorrections = 1;
      break;
    case 3:  // Medium High
      ifsYErrorCorrections = 2;
      break;
    case 4:  // High
      ifsYErrorCorrections = 5;
      break;
    default:
      break;
  }
}

void PrintParams::SetDefaults() { ZEP_PRINT_PARAMS(ZEP_SET_DEFAULT, PrintParams) }

void InpaintParams::SetDefaults() { ZEP_INPAINT_PARAMS(ZEP_SET_DEFAULT, InpaintParams) }

void RegularizationParams::SetDefaults() {
  ZEP_REGULARIZATION_PARAMS(ZEP_SET_DEFAULT, RegularizationParams)
}

void GammaParams::SetDefaults() { ZEP_GAMMA_PARAMS(ZEP_SET_DEFAULT, GammaParams) }

void DeconvParams::SetDefaults() { ZEP_DECONV_PARAMS(ZEP_SET_DEFAULT, DeconvParams) }

void PeriodicParams::SetDefaults() { ZEP_PERIODIC_PARAMS(ZEP_SET_DEFAULT, PeriodicParams) }

void PeriodicParams::ApplyPattern(int32_t pattern) {
  // Offsets saturate symmetrically, so that neither an absurd radius nor the negation
  // of an offset can overflow.
  auto whole = [](double v) {
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0));
  };
  struct Pair {
    int32_t dx, dy;
  };
  auto set = [this](std::initializer_list<Pair> pairs) {
    for (int i = 0; i < kMaxPoints; ++i) periodicDx[i] = periodicDy[i] = 0;
    int i = 0;
    for (const Pair& p : pairs) {
      periodicDx[i] = p.dx;
      periodicDy[i] = p.dy;
      ++i;
    }
    periodicPoints = i;
  };
  const double r = periodicRadius;
  const int32_t a = whole(r + 0.5);
  if (pattern == 1) {
    // Six neighbours on a hexagon of the radius around the centre.
    const int32_t b = whole((r + 1) * 0.5);
    const int32_t c = whole((std::sqrt(3.0) * r + 1) * 0.5);
    set({{0, 0}, {a, 0}, {b, c}, {-b, c}, {-a, 0}, {-b, -c}, {b, -c}});
    periodicPattern = 1;
  } else if (pattern == 2) {
    set({{0, 0}, {a, 0}, {a, a}, {0, a}, {-a, a}, {-a, 0}, {-a, -a}, {0, -a}, {a, -a}});
    periodicPattern = 2;
  } else {
    periodicPattern = 0;
  }
}

void StackParams::SetDefaults() { ZEP_STACK_PARAMS(ZEP_SET_DEFAULT, StackParams) }

void ToneMapParams::SetDefaults() { ZEP_TONE_MAP_PARAMS(ZEP_SET_DEFAULT, ToneMapParams) }
