/*
 * Describes the tone-map block as rows of type, name, offset within the block, default, rule, kind
 * and label, expanded into ToneMapParams members and then again with ZEP_BLOCK_OFFSET. The three
 * flag bytes at 32 to 34 are followed by pad35 so that toneMap2Saturation starts at 36.
 */
#pragma once
// Tone maps. Offsets within the block.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_TONE_MAP_PARAMS(X, B) \
  X(B, float, toneMap1Contrast, 0, 0.025f, Between(0, 10), kPlain, "Contrast Parameter") \
  X(B, float, toneMap1Saturation, 4, 0.5f, Above(0), kPlain, "Color Saturation") \
  X(B, float, toneMap1Sharpener, 8, 2, AtLeast(0), kPlain, "Sharpener") \
  X(B, int32_t, toneMap1OutlierRadius, 12, 3, AtLeast(0), kWork, "Radius For Outlier Removal") \
  X(B, int32_t, toneMap2Iterations, 16, 500, AtLeast(0), kWork, "Iterations") \
  X(B, int32_t, toneMap2Levels, 20, 0, AtLeast(0), kWork, "No. of Levels, 0-Automatic") \
  X(B, int32_t, toneMap2Preset, 24, 0, OneOf(kPresetFunctionList), kPlain, "Preset Function") /* 0 None ... 9 Inverse Sigmoid */ \
  X(B, int32_t, toneMap2OutlierRadius, 28, 3, AtLeast(0), kWork, "Radius for Outlier Removal") \
  X(B, uint8_t, toneMap2Equalize, 32, 1, IsFlag(), kPlain, "Equalize") \
  X(B, uint8_t, toneMap2DiagonalDifferences, 33, 1, IsFlag(), kPlain, "Use Diagonal Differences") \
  X(B, uint8_t, toneMap2Magnitudes, 34, 1, IsFlag(), kPlain, "Use Magnitudes") \
  X(B, uint8_t, pad35, 35, kKeep, kUnlisted, kPlain, "") \
  X(B, float, toneMap2Saturation, 36, 0.5f, Above(0), kPlain, "Color Saturation") \
  X(B, float, toneMap2PresetC, 40, 0.5f, Above(0), kPlain, "Parameter,C, for Above") \
  X(B, int32_t, toneMap1HysteresisIterations, 44, 1, AtLeast(0), kWork, "Hysteresis Iterations") \
  X(B, float, toneMap1HysteresisTolerance, 48, 0.5f, Above(0), kPlain, "Hysteresis Tolerance") \
  X(B, int32_t, toneMap1HaloIterations, 52, 250, AtLeast(0), kWork, "Iterations for Halo Reduction")
// clang-format on

struct ToneMapParams {
  // Follows the stacking block directly: 19280 + 180 = 19460, and this block ends at 19460 + 56 =
  // 19516.
  static constexpr uint32_t kOffset = 19460;
  // The last row, toneMap1HaloIterations at 52, ends at 56; the static_assert below holds the
  // members to this length.
  static constexpr uint32_t kSize = 56;

  ZEP_TONE_MAP_PARAMS(ZEP_DECLARE_MEMBER, ToneMapParams)

  void SetDefaults();
};

static_assert(sizeof(ToneMapParams) == ToneMapParams::kSize);
ZEP_TONE_MAP_PARAMS(ZEP_BLOCK_OFFSET, ToneMapParams)
