#pragma once
// Tone maps. Offsets within the block.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_TONE_MAP_PARAMS(X, B) \
  X(B, float, toneMap1Contrast, 0, 0.025f, Between(0, 10), "Contrast Parameter") \
  X(B, float, toneMap1Saturation, 4, 0.5f, Above(0), "Color Saturation") \
  X(B, float, toneMap1Sharpener, 8, 2, AtLeast(0), "Sharpener") \
  X(B, int32_t, toneMap1OutlierRadius, 12, 3, AtLeast(0), "Radius For Outlier Removal") \
  X(B, int32_t, toneMap2Iterations, 16, 500, AtLeast(0), "Iterations") \
  X(B, int32_t, toneMap2Levels, 20, 0, AtLeast(0), "No. of Levels, 0-Automatic") \
  X(B, int32_t, toneMap2Preset, 24, 0, OneOf(kPresetFunctionList), "Preset Function") /* 0 None ... 9 Inverse Sigmoid */ \
  X(B, int32_t, toneMap2OutlierRadius, 28, 3, AtLeast(0), "Radius for Outlier Removal") \
  X(B, uint8_t, toneMap2Equalize, 32, 1, IsFlag(), "Equalize") \
  X(B, uint8_t, toneMap2DiagonalDifferences, 33, 1, IsFlag(), "Use Diagonal Differences") \
  X(B, uint8_t, toneMap2Magnitudes, 34, 1, IsFlag(), "Use Magnitudes") \
  X(B, uint8_t, pad35, 35, kKeep, kUnlisted, "") \
  X(B, float, toneMap2Saturation, 36, 0.5f, Above(0), "Color Saturation") \
  X(B, float, toneMap2PresetC, 40, 0.5f, Above(0), "Parameter,C, for Above") \
  X(B, int32_t, toneMap1HysteresisIterations, 44, 1, AtLeast(0), "Hysteresis Iterations") \
  X(B, float, toneMap1HysteresisTolerance, 48, 0.5f, Above(0), "Hysteresis Tolerance") \
  X(B, int32_t, toneMap1HaloIterations, 52, 250, AtLeast(0), "Iterations for Halo Reduction")
// clang-format on

struct ToneMapParams {
  static constexpr uint32_t kOffset = 19460;
  static constexpr uint32_t kSize = 56;

  ZEP_TONE_MAP_PARAMS(ZEP_DECLARE_MEMBER, ToneMapParams)

  void SetDefaults();
};

static_assert(sizeof(ToneMapParams) == ToneMapParams::kSize);
ZEP_TONE_MAP_PARAMS(ZEP_BLOCK_OFFSET, ToneMapParams)
