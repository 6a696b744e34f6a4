#include "params/blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "params/colorcodes.h"

namespace {
void SetText(char* text, size_t size, const char* value) {
  std::memset(text, 0, size);
  std::strncpy(text, value, size - 1);
}

void SetPost(PostProcessParams& post, int32_t superRezIters, float param1, float param2,
             float jaggyRemoval) {
  post.reserved = 6;
  post.superRezIters = superRezIters;
  post.edgeSharpeningParam1 = param1;
  post.edgeSharpeningParam2 = param2;
  post.jaggyRemoval = jaggyRemoval;
  post.edgeSharpening = 2;  // Medium
}

// The defaults of the blocks' descriptions, and how each kind is stored.
struct Keep {};
constexpr Keep kKeep;
template <class V>
struct FillAll {
  V value;
};
template <class V>
FillAll<V> Fill(V value) {
  return {value};
}
// The first count elements; the rest keep what they held.
template <class V>
struct FillFront {
  int count;
  V value;
};
template <class V>
FillFront<V> FillFirst(int count, V value) {
  return {count, value};
}
struct Colour {
  uint8_t red, green, blue;
};
constexpr Colour Rgb(uint8_t red, uint8_t green, uint8_t blue) { return {red, green, blue}; }

template <class Block, class M, class V>
requires std::is_assignable_v<M&, const V&>
void SetDefault(Block&, M& member, const V& value) { member = value; }
template <class Block, class M>
void SetDefault(Block&, M&, Keep) {}
template <class Block, class T, size_t N, class V>
void SetDefault(Block&, T (&member)[N], FillAll<V> fill) {
  for (T& v : member) v = fill.value;
}
template <class Block, class T, size_t N, class V>
void SetDefault(Block&, T (&member)[N], FillFront<V> fill) {
  for (int i = 0; i < fill.count; ++i) member[i] = fill.value;
}
template <class Block, size_t N>
void SetDefault(Block&, char (&member)[N], const char* text) {
  SetText(member, N, text);
}
template <class Block>
void SetDefault(Block&, uint8_t (&member)[3], Colour colour) {
  member[0] = colour.red;
  member[1] = colour.green;
  member[2] = colour.blue;
}
// A default worked out from members set before it.
template <class Block, class M>
void SetDefault(Block& block, M&, void (*derive)(Block&)) {
  derive(block);
}

// The control points are spread evenly over the input range, so the straight line
// through them is i / (points - 1).
void StraightCurve(BasicParams& basic) {
  for (float& v : basic.curveValues) v = 0;
  for (int i = 0; i < basic.controlPoints; ++i) {
    basic.curveValues[i] = static_cast<float>(i) / static_cast<float>(basic.controlPoints - 1);
  }
}

#define ZEP_SET_DEFAULT(B, type, member, offset, value, ...) SetDefault(*this, member, value);
}  // namespace

void FileParams::SetDefaults() { ZEP_FILE_PARAMS(ZEP_SET_DEFAULT, FileParams) }

void ResizeParams::SetDefaults() {
  useScratchDisk = 0;
  unused689 = 1;
  centerToHalfPixel = 1;
  unused691 = 1;
  numberOfIterations = 1;
  xinLiWindowSize = 8;
  jensenWindowSize = 5;
  lanczosOrder = 3;
  for (int32_t& v : unused708) v = 0;
  edgeDetectionParameter1 = 0.45f;
  edgeDetectionParameter2 = 0.04f;
  edgeBlurringParameter = 10;
  bicubicSharpeningFactor = -0.5f;
  xinLiBias = 1;
  outputWidth = 0;
  outputHeight = 0;
  horizontalScaleFactor = 4;
  verticalScaleFactor = 4;
  horizontalOffset = 0;
  verticalOffset = 0;
  precedence = 3;
  dominantChannel = 0;
  blurAmountForReductions = 0.35f;
  taperedWindowWeight = 0;
  normalizationWeight = 0;
  specialMode = 1;
  zhaoModified12thOrder = 1;
  zhaoAntialiasParameter = 1.5f;
  kernelExpansionForReductions = 1;
  bpIterationsFirstPass = 5;
  backprojectionModeFirstPass = 0;
  unused824 = 0;
  mbsScaleFactor = 3;
  oldDdlOrder = 3;
  bpOrder = 3;
  stairScaleIncrement = 1.1;
  stairUsesLanczos = 0;
  tileHeight = 64;
  oldDdlHaloSuppression = 0;
  pyramidScaleIncrement = 1.25f;
  pyramidSharpness = 1;
  haloWidthFactor = 1;
  exitTolerance = 0.05f;
  regularizationAmount = 0;
  edgeSharpeningIters = 0;
  edgeSharpeningAmount = 0.2f;
  edgeRejection = 0.1f;
  bpIterationsSecondPass = 0;
  backprojectionModeSecondPass = 0;
  shortcut = 1;
  presharpenReductionModel = 0;
  presharpenScaleFactor = 4;
  presharpeningAmount = 1;
  presharpenAmount = 0;
  laplacianNondirectional = 0;
  identityWeight = 1;
  normalization = 0;
  laplacianDirectional = 20;
  cgIterations = 500;
  windowlessSizeIters = 1;
  windowlessBackProjIters = 0;
  unused948 = 3;
  windowlessReductionMethod = 3;
  windowlessBaseEnlargement = 7;
  windowlessInverseSharpeningRadius = 0;
  windowlessInverseSharpeningAmount = 0;
  windowlessTestReductionParams = 0;
  unused969 = 0;
  windowlessHaloSuppression = 0;
  startingEstimate = 1;
  windowless16Parameters = 1;
  windowlessShortcut = 1;
  unused980 = 31;
  SetPost(windowlessPost, 0, 0.1f, 20, 0);
  ddlSizeIters = 2;
  ddlReductionMethod = 3;
  ddlBaseEnlargement = 5;
  ddlOrder = 3;
  ddlBackProjIters = 0;
  ddlShortcut = 1;
  ddlPresharpen = 1;
  ddlTestReductionParams = 0;
  ddlInverseSharpeningRadius = 0;
  ddlInverseSharpeningAmount = 0;
  SetPost(ddlPost, 20, 0.2f, 20, 0);
  integerEnlargementScale = 4;
  pseudoInverseReduction = 3;
  pseudoInverseBaseEnlargement = 5;
  pseudoInverseShortcut = 1;
  pseudoInverseSharpeningRadius = 0;
  pseudoInverseSharpeningAmount = 0;
  pseudoInverseTestReductionParams = 0;
  SetPost(pseudoInversePost, 20, 0.2f, 20, 0.1f);
  seamWidth = 800;
  seamHeight = 800;
  energyFunctionType = 0;
  derivativeBlendingIterations = 0;
  updateEnergyFunction = 0;
  useDiagonalDerivatives = 0;
  avoidanceEnergyValue = 1e16f;
  removalEnergyValue = -1000;
  blendingAvoidanceWeight = 0;
}

void BasicParams::SetDefaults() { ZEP_BASIC_PARAMS(ZEP_SET_DEFAULT, BasicParams) }

void GeometryParams::SetDefaults() { ZEP_GEOMETRY_PARAMS(ZEP_SET_DEFAULT, GeometryParams) }

void BlurParams::SetDefaults() { ZEP_BLUR_PARAMS(ZEP_SET_DEFAULT, BlurParams) }

void LayerParams::SetDefaults() { ZEP_LAYER_PARAMS(ZEP_SET_DEFAULT, LayerParams) }

void MaskParams::SetDefaults() { ZEP_MASK_PARAMS(ZEP_SET_DEFAULT, MaskParams) }

void ViewParams::SetDefaults() { ZEP_VIEW_PARAMS(ZEP_SET_DEFAULT, ViewParams) }

void BarPatternParams::SetDefaults() { ZEP_BAR_PATTERN_PARAMS(ZEP_SET_DEFAULT, BarPatternParams) }

void IfsParams::ResetPlanes() {
  ifsYRangeBlockSize = 5;
  ifsYErrorCorrections = 1;
  ifsYDomainRatio = 2;
  ifsYParameter1 = 0.125f;
  ifsYParameter2 = 0.01f;
  ifsYMaxMultiplier = 2;
  ifsEyRangeBlockSize = 0;
  ifsEyErrorCorrections = 0;
  ifsEyDomainRatio = 2;
  ifsEyParameter1 = 0.125f;
  ifsEyParameter2 = 0.01f;
  ifsEyMaxMultiplier = 1.3f;
  ifsCbRangeBlockSize = 3;
  ifsCbErrorCorrections = 0;
  ifsCbDomainRatio = 2;
  ifsCbParameter1 = 0.03125f;
  ifsCbParameter2 = 0.04f;
  ifsCbMaxMultiplier = 1.3f;
  ifsCrRangeBlockSize = 3;
  ifsCrErrorCorrections = 0;
  ifsCrDomainRatio = 2;
  ifsCrParameter1 = 0.03125f;
  ifsCrParameter2 = 0.04f;
  ifsCrMaxMultiplier = 1.3f;
  ifsSharpeningFactor = 0;
}

void IfsParams::Reset() {
  ResetPlanes();
  ifsScaleFactor = 4;
  ifsIterations = 10;
  ifsYMode = 1;
  ifsEyMode = 0;
  ifsCbMode = 0;
  ifsCrMode = 0;
  ifsUseScratchDisk = 1;
  ifsWarningMessage = 1;
  ifsUseCustomSettings = 0;
  ifsImageSizeMp = 3;
  ifsImageQuality = 2;
  ifsTileWidth = 500;
  ifsTileHeight = 500;
}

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
