#pragma once
// Alignment and stacking. Offsets within the block.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_STACK_PARAMS(X, B) \
  X(B, int32_t, contrastTemplateLevels, 0, 0, AtLeast(0), "Number of Levels") \
  X(B, int32_t, stackReserved, 4, 0, AnyNumber(), "") /* read by nothing */ \
  X(B, int32_t, stackMode, 8, 0, OneOf(kStackModeList), "Mode") /* 0 Average ... 8 Extended DOF 3 */ \
  X(B, int32_t, multivariateMedianIterations, 12, 200, AtLeast(100), "Iterations for Multivariate Median") \
  X(B, int32_t, stackScaleLevels, 16, 5, Between(1, StackParams::kMaxLevels), "Number of Scale Levels") /* level parameters used, 1-8 */ \
  X(B, float[kMaxLevels], stackLevelParams, 20, Fill(-1), AboveAtMost(0, 16).OrInfinity(-1), "Level %d Param.") /* -1 stands for infinity */ \
  X(B, uint8_t, edofScratchFiles, 52, 0, IsFlag(), "Use Scratch Files for EDOF:") \
  X(B, uint8_t, alignMorphologicalAccuracy, 53, 0, IsFlag(), "Extra Morphological Accuracy") \
  X(B, uint8_t, alignNoResizing, 54, 1, IsFlag(), "No Resizing") \
  X(B, uint8_t, pad55, 55, kKeep, kUnlisted, "") \
  X(B, int32_t, alignErrorMode, 56, 1, Between(0, 2), "Error Mode") \
  X(B, int32_t, alignInterpolationAccuracy, 60, 0, Between(0, 3), "Extra Interpolation Accuracy") \
  X(B, int32_t, translationalInterpolationAccuracy, 64, 0, Between(0, 3), "Extra Interpolation Accuracy") \
  X(B, float, alignMinScale, 68, 0.9f, Between(0.5, 1), "Minimum Scale Factor") \
  X(B, float, alignMaxScale, 72, 1.5f, Between(1, 2), "Maximum Scale Factor") \
  X(B, int32_t, blockAlignSize, 76, 16, Between(8, 128), "Block Size for Block Align") \
  X(B, float, translationalPrecision, 80, 1, AboveAtMost(0, 1), "Precision in Pixels") \
  X(B, float, blockAlignSearchRadius, 84, 3, AboveAtMost(0, 10), "Search Radius for Block Align") \
  X(B, float, blockAlignSmoothing, 88, 1, AtLeast(0), "Coordinate Smoothing") \
  X(B, int32_t, blockAlignInterpolationAccuracy, 92, 0, Between(0, 3), "Extra Interpolation Accuracy") \
  X(B, float, hdrParameter1, 96, 1, Above(0), "HDR Parmeter 1") \
  X(B, int32_t, hdrColorSpace, 100, int32_t(cspace::kYCbCr), OneOf(kHdrColorSpaceList).Rule(HdrColorSpace), "HDR Color Space") /* a colour-space code word */ \
  X(B, uint8_t, hdrNoiseReduction, 104, 1, IsFlag(), "HDR Noise Reduction") \
  X(B, uint8_t[3], pad105, 105, kKeep, kUnlisted, "") \
  X(B, int32_t, fusionContrastMode, 108, 0, Between(0, 2), "Contrast Mode") \
  X(B, int32_t, fusionPoissonIterations, 112, 0, AtLeast(0), "Poisson Iterations") \
  X(B, float, fusionContrastExponent, 116, 1, Between(0, 12).OrInfinity(-1), "Wc, Contrast Exponent") /* -1 stands for infinity */ \
  X(B, float, fusionSaturationExponent, 120, 1, Between(-12, 12), "Ws, Color Saturation Exponent") \
  X(B, float, fusionExposureExponent, 124, 1, Between(0, 12), "We,Exposure Exponent") \
  X(B, float, fusionExposureStdDev, 128, 0.1f, AboveAtMost(0, 0.6), "Exposure Stand. Dev.") \
  X(B, float, fusionPoissonSharpening, 132, 1, AtLeast(1), "Poisson Sharpening Factor") \
  X(B, float, fusionCoefA, 136, 1, AtLeast(0), "Combo Coef. A") \
  X(B, float, fusionCoefB, 140, 0, AtLeast(0), "Contrast Coef. B") \
  X(B, float, fusionCoefC, 144, 0, AtLeast(0), "Saturation Coef. C") \
  X(B, float, fusionCoefD, 148, 0, AtLeast(0), "Exposure Coef. D") \
  X(B, float, edof2Tolerance1, 152, 0, AtLeast(0), "Channel 1 Tolerance") \
  X(B, float, edof2Attenuation1, 156, 0.5f, Between(0, 1), "Channel 1 Scale Attenuation") \
  X(B, float, edof2Tolerance2, 160, 0, AtLeast(0), "Channel 2 Tolerance") \
  X(B, float, edof2Attenuation2, 164, 0.5f, Between(0, 1), "Channel 2 Scale Attenuation") \
  X(B, float, edof2Tolerance3, 168, 0, AtLeast(0), "Channel 3 Tolerance") \
  X(B, float, edof2Attenuation3, 172, 0.5f, Between(0, 1), "Channel 3 Scale Attenuation") \
  X(B, int32_t, edof3PoissonIterations, 176, 50, AtLeast(0), "Poisson Iterations")
// clang-format on

struct StackParams {
  static constexpr uint32_t kOffset = 19280;
  static constexpr uint32_t kSize = 180;
  static constexpr int kMaxLevels = 8;

  ZEP_STACK_PARAMS(ZEP_DECLARE_MEMBER, StackParams)

  void SetDefaults();
};

static_assert(sizeof(StackParams) == StackParams::kSize);
ZEP_STACK_PARAMS(ZEP_BLOCK_OFFSET, StackParams)
