#pragma once
// Two-layer operations, layer matching, the combined view and blended transfer.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_LAYER_PARAMS(X, B) \
  X(B, float, layerCoefficient, 1648, 0.1f, AnyNumber(), "Coefficient") \
  X(B, float, canvasRed, 1652, 127.5f, AnyNumber(), "R (Background)") \
  X(B, float, canvasGreen, 1656, 127.5f, AnyNumber(), "G (Background)") \
  X(B, float, canvasBlue, 1660, 127.5f, AnyNumber(), "B (Background)") \
  X(B, float, minimumForInclusion, 1664, 0, AnyNumber(), "Minimum for Inclusion") \
  X(B, float, maximumForInclusion, 1668, 255, AnyNumber(), "Maximum for Inclusion") \
  X(B, float, unused1672, 1672, 0, kUnlisted, "") \
  X(B, float, bottomLayerWeight, 1676, 1.0f / 3.0f, Inside(0, 1), "Weight for Bottom Layer") \
  X(B, uint8_t, onlyMaskInput, 1680, 0, IsFlag(), "Only Mask Input") \
  X(B, uint8_t[3], pad1681, 1681, kKeep, kUnlisted, "") \
  X(B, int32_t, waveletLevels, 1684, 0, AtLeast(0), "Number of Levels") /* 0 automatic */ \
  X(B, uint8_t, waveletMatchLad, 1688, 0, FlagNamed(kWaveletModeList), "Mode") /* 1 LAD, 0 LS */ \
  X(B, uint8_t[3], pad1689, 1689, kKeep, kUnlisted, "") \
  X(B, float, levelsPercentile, 1692, 5, AboveAtMost(0, 100), "Percentile") \
  X(B, float, levelsIncrement, 1696, 2.5f, Above(0).Rule(WithinPercentile), "Increment (<= Percentile)") \
  X(B, int32_t, cloningIterations, 1700, 500, AtLeast(0), "Iterations") \
  X(B, int32_t, cloningMode, 1704, 3, Between(0, 4), "Mode") /* 0-4 */ \
  X(B, float, outsideWeight, 1708, 3, AtLeast(0), "Outside Weight") \
  X(B, float, insideWeight, 1712, 2, Above(0), "Inside Weight") \
  X(B, uint8_t, usePyramid, 1716, 0, IsFlag(), "Use Pyramid") \
  X(B, uint8_t[3], pad1717, 1717, kKeep, kUnlisted, "")
// clang-format on

struct LayerParams {
  static constexpr uint32_t kOffset = 1648;
  static constexpr uint32_t kSize = 72;

  ZEP_LAYER_PARAMS(ZEP_DECLARE_MEMBER, LayerParams)

  void SetDefaults();
};

static_assert(sizeof(LayerParams) == LayerParams::kSize);
ZEP_LAYER_PARAMS(ZEP_RECORD_OFFSET, LayerParams)
