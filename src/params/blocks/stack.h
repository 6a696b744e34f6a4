/*
 * Describes the stacking and alignment block as rows X(B, type, name, offset, default, rule, kind,
 * label), one per field, and expands that list twice: inside StackParams with ZEP_DECLARE_MEMBER
 * to declare the members, and after the struct with ZEP_BLOCK_OFFSET. Offsets count from the start
 * of the block and run without gaps from 0 to 180. The padding rows pad55 and pad105 take the
 * bytes left before the next 4-byte field, and the 8-float stackLevelParams array fills 20 to 52.
 * A new or resized row must keep the offsets contiguous and kSize in step.
 */
#pragma once
// Alignment and stacking. Offsets within the block.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_STACK_PARAMS(X, B) \
  X(B, int32_t, contrastTemplateLevels, 0, 0, AtLeast(0), kWork, "Number of Levels") \
  X(B, int32_t, stackReserved, 4, 0, AnyNumber(), kPlain, "") /* read by nothing */ \
  X(B, int32_t, stackMode, 8, 0, OneOf(kStackModeList), kMode, "Mode") /* 0 Average ... 8 Extended DOF 3 */ \
  X(B, int32_t, multivariateMedianIterations, 12, 200, AtLeast(100), kWork, "Iterations for Multivariate Median") \
  X(B, int32_t, stackScaleLevels, 16, 5, Between(1, StackParams::kMaxLevels), kWork, "Number of Scale Levels") /* level parameters used, 1-8 */ \
  X(B, float[kMaxLevels], stackLevelParams, 20, Fill(-1), AboveAtMost(0, 16).OrInfinity(-1), kPlain, "Level %d Param.") /* -1 stands for infinity */ \
  X(B, uint8_t, edofScratchFiles, 52, 0, IsFlag(), kMode, "Use Scratch Files for EDOF:") \
  X(B, uint8_t, alignMorphologicalAccuracy, 53, 0, IsFlag(), kPlain, "Extra Morphological Accuracy") \
  X(B, uint8_t, alignNoResizing, 54, 1, IsFlag(), kPlain, "No Resizing") \
  X(B, uint8_t, pad55, 55, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, alignErrorMode, 56, 1, Between(0, 2), kPlain, "Error Mode") \
  X(B, int32_t, alignInterpolationAccuracy, 60, 0, Between(0, 3), kPlain, "Extra Interpolation Accuracy") \
  X(B, int32_t, translationalInterpolationAccuracy, 64, 0, Between(0, 3), kPlain, "Extra Interpolation Accuracy") \
  X(B, float, alignMinScale, 68, 0.9f, Between(0.5, 1), kPlain, "Minimum Scale Factor") \
  X(B, float, alignMaxScale, 72, 1.5f, Between(1, 2), kPlain, "Maximum Scale Factor") \
  X(B, int32_t, blockAlignSize, 76, 16, Between(8, 128), kPlain, "Block Size for Block Align") \
  X(B, float, translationalPrecision, 80, 1, AboveAtMost(0, 1), kPlain, "Precision in Pixels") \
  X(B, float, blockAlignSearchRadius, 84, 3, AboveAtMost(0, 10), kWork, "Search Radius for Block Align") \
  X(B, float, blockAlignSmoothing, 88, 1, AtLeast(0), kPlain, "Coordinate Smoothing") \
  X(B, int32_t, blockAlignInterpolationAccuracy, 92, 0, Between(0, 3), kPlain, "Extra Interpolation Accuracy") \
  X(B, float, hdrParameter1, 96, 1, Above(0), kPlain, "HDR Parmeter 1") \
  X(B, int32_t, hdrColorSpace, 100, int32_t(cspace::kYCbCr), OneOf(kHdrColorSpaceList).Rule(HdrColorSpace), kPlain, "HDR Color Space") /* a colour-space code word */ \
  X(B, uint8_t, hdrNoiseReduction, 104, 1, IsFlag(), kPlain, "HDR Noise Reduction") \
  X(B, uint8_t[3], pad105, 105, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, fusionContrastMode, 108, 0, Between(0, 2), kMode, "Contrast Mode") \
  X(B, int32_t, fusionPoissonIterations, 112, 0, AtLeast(0), kWork, "Poisson Iterations") \
  X(B, float, fusionContrastExponent, 116, 1, Between(0, 12).OrInfinity(-1), kPlain, "Wc, Contrast Exponent") /* -1 stands for infinity */ \
  X(B, float, fusionSaturationExponent, 120, 1, Between(-12, 12), kPlain, "Ws, Color Saturation Exponent") \
  X(B, float, fusionExposureExponent, 124, 1, Between(0, 12), kPlain, "We,Exposure Exponent") \
  X(B, float, fusionExposureStdDev, 128, 0.1f, AboveAtMost(0, 0.6), kPlain, "Exposure Stand. Dev.") \
  X(B, float, fusionPoissonSharpening, 132, 1, AtLeast(1), kPlain, "Poisson Sharpening Factor") \
  X(B, float, fusionCoefA, 136, 1, AtLeast(0), kPlain, "Combo Coef. A") \
  X(B, float, fusionCoefB, 140, 0, AtLeast(0), kPlain, "Contrast Coef. B") \
  X(B, float, fusionCoefC, 144, 0, AtLeast(0), kPlain, "Saturation Coef. C") \
  X(B, float, fusionCoefD, 148, 0, AtLeast(0), kPlain, "Exposure Coef. D") \
  X(B, float, edof2Tolerance1, 152, 0, AtLeast(0), kPlain, "Channel 1 Tolerance") \
  X(B, float, edof2Attenuation1, 156, 0.5f, Between(0, 1), kPlain, "Channel 1 Scale Attenuation") \
  X(B, float, edof2Tolerance2, 160, 0, AtLeast(0), kPlain, "Channel 2 Tolerance") \
  X(B, float, edof2Attenuation2, 164, 0.5f, Between(0, 1), kPlain, "Channel 2 Scale Attenuation") \
  X(B, float, edof2Tolerance3, 168, 0, AtLeast(0), kPlain, "Channel 3 Tolerance") \
  X(B, float, edof2Attenuation3, 172, 0.5f, Between(0, 1), kPlain, "Channel 3 Scale Attenuation") \
  X(B, int32_t, edof3PoissonIterations, 176, 50, AtLeast(0), kWork, "Poisson Iterations")
// clang-format on

struct StackParams {
  // The block's place in the whole record: 19280 + 180 = 19460, which is ToneMapParams::kOffset,
  // so the tone-map block starts right after this one.
  static constexpr uint32_t kOffset = 19280;
  // Byte length of the block, equal to the end of the last row (edof3PoissonIterations at 176, 4
  // bytes).
  static constexpr uint32_t kSize = 180;
  // Declared ahead of the member rows because the stackLevelParams row names it unqualified as its
  // array length; the stackScaleLevels row bounds its value to 1..8 by the same constant.
  static constexpr int kMaxLevels = 8;

  ZEP_STACK_PARAMS(ZEP_DECLARE_MEMBER, StackParams)

  void SetDefaults();
};

// Fails the build if the members, with any padding the compiler adds, do not come to exactly 180
// bytes, as when a row's type changes size without its offset and kSize following.
static_assert(sizeof(StackParams) == StackParams::kSize);
// Placed after the struct and its size check, where StackParams is a complete type, and passes
// each row's in-block offset to ZEP_BLOCK_OFFSET.
ZEP_STACK_PARAMS(ZEP_BLOCK_OFFSET, StackParams)
