/*
 * Declares the bar-pattern block as the row list ZEP_BAR_PATTERN_PARAMS, one row per field giving
 * type, name, absolute offset, default, allowed range, kind and label. The list is expanded into
 * the struct's members and again after it with ZEP_RECORD_OFFSET, so both come from the same rows.
 */
#pragma once
// The bar pattern.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_BAR_PATTERN_PARAMS(X, B) \
  X(B, int32_t, horizontalBarWidth, 18464, 2, AtLeast(0), kPlain, "Horizontal Bar Width") \
  X(B, int32_t, horizontalBarSpacing, 18468, 8, Above(0), kPlain, "Horizontal Bar Spacing") \
  X(B, int32_t, horizontalBarOffset, 18472, -1, AnyNumber(), kPlain, "Horizontal Bar Offset from Top/Bottom") \
  X(B, int32_t, verticalBarWidth, 18476, 2, AtLeast(0), kPlain, "Vertical Bar Width") \
  X(B, int32_t, verticalBarSpacing, 18480, 8, Above(0), kPlain, "Vertical Bar Spacing") \
  X(B, int32_t, verticalBarOffset, 18484, -1, AnyNumber(), kPlain, "Vertical Bar Offset from Left") \
  X(B, uint8_t, offsetFromBottom, 18488, 0, IsFlag(), kPlain, "Offset from Bottom Instead of Top") \
  X(B, uint8_t[3], pad18489, 18489, kKeep, kUnlisted, kPlain, "")
// clang-format on

struct BarPatternParams {
  static constexpr uint32_t kOffset = 18464;
  // Six 4-byte ints, one flag byte and three pad bytes: 24 + 1 + 3 = 28, so the block ends at
  // 18464 + 28 = 18492.
  static constexpr uint32_t kSize = 28;

  ZEP_BAR_PATTERN_PARAMS(ZEP_DECLARE_MEMBER, BarPatternParams)

  void SetDefaults();
};

static_assert(sizeof(BarPatternParams) == BarPatternParams::kSize);
ZEP_BAR_PATTERN_PARAMS(ZEP_RECORD_OFFSET, BarPatternParams)
