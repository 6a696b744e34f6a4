/*
 * Gathers the two-layer, layer-matching, combined-view and blended-transfer settings in an X-macro
 * table at absolute offsets 1648 to 1720, declared into LayerParams and size-checked. MaskParams
 * begins where this block ends. Each one-byte mode row (onlyMaskInput, waveletMatchLad,
 * usePyramid) is followed by a three-byte pad row, so the next 4-byte field stays aligned.
 */
#pragma once
// Two-layer operations, layer matching, the combined view and blended transfer.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_LAYER_PARAMS(X, B) \
  X(B, float, layerCoefficient, 1648, 0.1f, AnyNumber(), kPlain, "Coefficient") \
  X(B, float, canvasRed, 1652, 127.5f, AnyNumber(), kPlain, "R (Background)") \
  X(B, float, canvasGreen, 1656, 127.5f, AnyNumber(), kPlain, "G (Background)") \
  X(B, float, canvasBlue, 1660, 127.5f, AnyNumber(), kPlain, "B (Background)") \
  X(B, float, minimumForInclusion, 1664, 0, AnyNumber(), kPlain, "Minimum for Inclusion") \
  X(B, float, maximumForInclusion, 1668, 255, AnyNumber(), kPlain, "Maximum for Inclusion") \
  X(B, float, unused1672, 1672, 0, kUnlisted, kPlain, "") \
  X(B, float, bottomLayerWeight, 1676, 1.0f / 3.0f, Inside(0, 1), kPlain, "Weight for Bottom Layer") \
  X(B, uint8_t, onlyMaskInput, 1680, 0, IsFlag(), kMode, "Only Mask Input") \
  X(B, uint8_t[3], pad1681, 1681, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, waveletLevels, 1684, 0, AtLeast(0), kWork, "Number of Levels") /* 0 automatic */ \
  X(B, uint8_t, waveletMatchLad, 1688, 0, FlagNamed(kWaveletModeList), kMode, "Mode") /* 1 LAD, 0 LS */ \
  X(B, uint8_t[3], pad1689, 1689, kKeep, kUnlisted, kPlain, "") \
  X(B, float, levelsPercentile, 1692, 5, AboveAtMost(0, 100), kPlain, "Percentile") \
  X(B, float, levelsIncrement, 1696, 2.5f, Above(0).Rule(WithinPercentile), kPlain, "Increment (<= Percentile)") \
  X(B, int32_t, cloningIterations, 1700, 500, AtLeast(0), kWork, "Iterations") \
  X(B, int32_t, cloningMode, 1704, 3, Between(0, 4), kMode, "Mode") /* 0-4 */ \
  X(B, float, outsideWeight, 1708, 3, AtLeast(0), kPlain, "Outside Weight") \
  X(B, float, insideWeight, 1712, 2, Above(0), kPlain, "Inside Weight") \
  X(B, uint8_t, usePyramid, 1716, 0, IsFlag(), kMode, "Use Pyramid") \
  X(B, uint8_t[3], pad1717, 1717, kKeep, kUnlisted, kPlain, "")
// clang-format on

struct LayerParams {
  static constexpr uint32_t kOffset = 1648;
  // usePyramid at 1716 plus pad1717 reaches 1720, and 1720 − 1648 = 72.
  static constexpr uint32_t kSize = 72;

  // As its label says, levelsIncrement is checked against levelsPercentile and must not exceed it.
  // The defaults, 2.5 and 5, satisfy that rule.
  ZEP_LAYER_PARAMS(ZEP_DECLARE_MEMBER, LayerParams)

  void SetDefaults();
};

static_assert(sizeof(LayerParams) == LayerParams::kSize);
ZEP_LAYER_PARAMS(ZEP_RECORD_OFFSET, LayerParams)
