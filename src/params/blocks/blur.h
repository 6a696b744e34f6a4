/*
 * Declares the blur and sharpen block as the row list ZEP_BLUR_PARAMS, one row per field giving
 * type, name, offset, default, allowed range, kind and label, grouped by filter. Unlike the
 * bar-pattern and basic blocks, each row's offset counts from the start of this block, not from
 * the start of the record. The list is expanded into BlurParams' members and then with
 * ZEP_BLOCK_OFFSET. Pad rows placed after single flag bytes keep every int32 and float on a
 * multiple of 4.
 */
#pragma once
// Blur and sharpen filters. The comments give offsets within the block.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_BLUR_PARAMS(X, B) \
  X(B, int32_t, averageIterations, 0, 1, AtLeast(1), kWork, "Iterations") \
  X(B, int32_t, lensBlurIterations, 4, 1, AtLeast(1), kWork, "Iterations") \
  X(B, int32_t, lensBlurRadius, 8, 1, AtLeast(1), kWork, "Lens Blur Radius") \
  X(B, uint8_t, lensBlurMaskedInput, 12, 0, IsFlag(), kMode, "Masked Input") \
  X(B, uint8_t[3], pad13, 13, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, medianIterations, 16, 1, AtLeast(1), kWork, "Iterations") \
  X(B, uint8_t, medianMaskedInput, 20, 0, IsFlag(), kMode, "Masked Input") \
  X(B, uint8_t, medianGaussianWeighted, 21, 0, IsFlag(), kMode, "Gaussian Weighted") \
  X(B, uint8_t[2], pad22, 22, kKeep, kUnlisted, kPlain, "") \
  X(B, float, medianRadius, 24, 1, Above(0), kWork, "Radius") \
  X(B, int32_t, wmmrIterations, 28, 1, AtLeast(1), kWork, "Iterations") \
  X(B, int32_t, wmmrRadius, 32, 1, AtLeast(1), kWork, "Radius") \
  X(B, uint8_t, wmmrMaskedInput, 36, 0, IsFlag(), kMode, "Masked Input") \
  X(B, uint8_t[3], pad37, 37, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, bilateralIterations, 40, 1, AtLeast(1), kWork, "Iterations") \
  X(B, int32_t, bilateralDistribution, 44, 3, OneOf(kBilateralDistributionList), kPlain, "Intensity Distribution") /* 0 None, 1 Cauchy, 2 Laplace, 3 Gaussian, 4 Uniform */ \
  X(B, int32_t, bilateralWindowSize, 48, 11, AtLeast(3).Odd(), kWork, "Window Size") \
  X(B, uint8_t, bilateralUseMedian, 52, 0, IsFlag(), kMode, "Use Bilateral Median") \
  X(B, uint8_t[3], pad53, 53, kKeep, kUnlisted, kPlain, "") \
  X(B, float, bilateralSpreadFactor, 56, 2.5f, Above(0), kPlain, "Intensity Spread Factor") \
  X(B, int32_t, isophoteIterations, 60, 8, AtLeast(1), kWork, "Iterations") \
  X(B, int32_t, isophoteOffset, 64, 0, AtLeast(0), kPlain, "Offset") \
  X(B, int32_t, isophoteMode, 68, 0, Between(-1, 1), kMode, "Mode") \
  X(B, int32_t, isophoteModulus, 72, 0, AtLeast(0), kPlain, "Modulus") \
  X(B, float, isophoteCoefficient, 76, 0.2f, Inside(0, 1), kPlain, "Coefficient") \
  X(B, int32_t, jensenEdgeMode, 80, 1, Between(0, 1), kMode, "Mode") \
  X(B, int32_t, jensenEdgeWindowSize, 84, 5, AtLeast(3).Odd(), kWork, "Window Size") \
  X(B, int32_t, jensenEdgeDominantChannel, 88, 0, OneOf(kEdgeChannelList), kPlain, "Dominant Channel") /* 0 automatic, 1-3 a channel */ \
  X(B, int32_t, jensenEdgeIterations, 92, 1, AtLeast(1), kWork, "Iterations") \
  X(B, int32_t, jensenEdgeSegments, 96, 1, Between(1, 32), kWork, "Segments") \
  X(B, float, jensenEdgeParameter1, 100, 0.6f, AtLeast(0), kPlain, "Edge Detection Parameter 1") \
  X(B, float, jensenEdgeParameter2, 104, 0, AtLeast(0), kPlain, "Edge Detection Parameter 2") \
  X(B, float, jensenEdgeBlurring, 108, 10, AtLeast(0), kPlain, "Edge Blurring Parameter") \
  X(B, uint8_t, jensenEdgeDefringing, 112, 0, IsFlag(), kMode, "Use for Defringing") \
  X(B, uint8_t[3], pad113, 113, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, unsharpRadius, 116, 1, AtLeast(1), kWork, "Radius") \
  X(B, int32_t, unsharpMode, 120, 0, OneOf(kUnsharpModeList), kMode, "Mode") /* 0 Gaussian, 1 Median, 2 WMMR, 3 Lens Blur, 4 LoG */ \
  X(B, float, unsharpAmount, 124, 1, Above(0), kPlain, "Amount") \
  X(B, float, unsharpBlurThreshold, 128, 0, AtLeast(0), kPlain, "(1) Blur Threshold") \
  X(B, float, unsharpNoOpThreshold, 132, 0, AtLeast(0), kPlain, "(2) NoOp Threshold") \
  X(B, float, unsharpSharpeningThreshold, 136, 1, AtLeast(0), kPlain, "(3) Sharpening Threshold") \
  X(B, float, gaussianSx, 140, 1, AtLeast(0), kWork, "Sx") \
  X(B, float, gaussianSy, 144, 1, AtLeast(0), kWork, "Sy") \
  X(B, int32_t, xsharpenWindowSize, 148, 3, AtLeast(3).Odd(), kWork, "Window Size") \
  X(B, int32_t, xsharpenIterations, 152, 1, AtLeast(1), kWork, "Iterations") \
  X(B, float, xsharpenThreshold, 156, 5, Above(0), kPlain, "Threshold") \
  X(B, float, xsharpenAmount, 160, 0.5f, AboveAtMost(0, 1), kPlain, "Amount") \
  X(B, float, motionBlurDistance, 164, 21, Above(0), kWork, "Motion Blur Distance") \
  X(B, float, motionBlurAngle, 168, 0, AnyNumber(), kPlain, "Motion Blur Angle") \
  X(B, float, nlMeansThreshold, 172, 1.25f, Above(0), kPlain, "Threshhold") \
  X(B, int32_t, nlMeansSearchRadius, 176, 20, AtLeast(1), kWork, "Search Radius") \
  X(B, int32_t, nlMeansWindowRadius, 180, 2, AtLeast(1), kWork, "Window Radius") \
  X(B, int32_t, nlMeansDistribution, 184, 3, OneOf(kNlMeansDistributionList), kPlain, "Intensity Distribution") /* 1-4 as bilateralDistribution */ \
  X(B, uint8_t, nlMeansUseMedian, 188, 0, IsFlag(), kMode, "Use NL Means Median") \
  X(B, uint8_t, nlMeansCombinedChannels, 189, 1, IsFlag(), kMode, "Combined Color Channels") \
  X(B, uint8_t, nlMeansUseModification, 190, 1, IsFlag(), kMode, "Use Modification") \
  X(B, uint8_t, pad191, 191, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, hysteresisIterations, 192, 1, AtLeast(1), kWork, "Iterations") \
  X(B, float, hysteresisTolerance, 196, 40, Above(0), kPlain, "Tolerance") \
  X(B, uint8_t, hysteresisCombineChannels, 200, 0, IsFlag(), kMode, "Combine Channels") \
  X(B, uint8_t, hysteresisArtifactReduction, 201, 1, IsFlag(), kMode, "Artifact Reduction") \
  X(B, uint8_t[2], pad202, 202, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, hysteresisHaloIterations, 204, 25, AtLeast(0), kWork, "Iterations for Halo Reduction") \
  X(B, float, fastBilateralRangeStdDev, 208, 5, Above(0), kPlain, "Range Std. Dev.") \
  X(B, int32_t, fastBilateralRadius, 212, 20, AtLeast(1), kWork, "Radius") \
  X(B, int32_t, fastBilateralIterations, 216, 1, AtLeast(1), kWork, "Iterations") \
  X(B, uint8_t, fastBilateralCombineChannels, 220, 1, IsFlag(), kMode, "Combine Channels") \
  X(B, uint8_t[3], pad221, 221, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, poissonIterations, 224, 50, AtLeast(1), kWork, "Poisson Iterations") \
  X(B, float, poissonSharpeningAmount, 228, 2, AtLeast(0), kPlain, "Sharpening Amount") \
  X(B, float, poissonScaleFactor, 232, 0, AtLeast(0), kPlain, "Scale Factor")
// clang-format on

struct BlurParams {
  // Start of the block in the whole record. A field's position there is kOffset plus its row
  // offset: averageIterations sits at 1412, and poissonScaleFactor at 1412 + 232 = 1644.
  static constexpr uint32_t kOffset = 1412;
  // poissonScaleFactor, the last row, starts at 232 and takes 4 bytes, which gives 236. Removing a
  // pad row would break this sum; for example, pad13 covers bytes 13–15 so that medianIterations
  // starts at 16 rather than 13.
  static constexpr uint32_t kSize = 236;

  // Row offsets assume the rows are laid out in list order with the pad rows filling the gaps. For
  // example, bilateralUseMedian at 52 plus pad53 (three bytes) puts bilateralSpreadFactor at 56.
  ZEP_BLUR_PARAMS(ZEP_DECLARE_MEMBER, BlurParams)

  void SetDefaults();
};

// Fails the build if the rows' total size drifts from kSize. This happens, for instance, when a
// field is added without dropping a pad byte or raising kSize.
static_assert(sizeof(BlurParams) == BlurParams::kSize);
// Rows here hold block-relative offsets, so this uses ZEP_BLOCK_OFFSET where the absolute-offset
// blocks use ZEP_RECORD_OFFSET.
ZEP_BLUR_PARAMS(ZEP_BLOCK_OFFSET, BlurParams)
