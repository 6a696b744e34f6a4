/*
 * Keeps the mask and paint-brush settings as an X-macro table at absolute offsets 1720 to 1768,
 * declared into MaskParams and size-checked. The colour and edge tolerances each pair a starting
 * value with an increment. Both edge rows reuse the colour rows' labels, so fields are told apart
 * by member name only.
 */
#pragma once
// Masks and the paint brush.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_MASK_PARAMS(X, B) \
  X(B, float, colorTolerance, 1720, 0.05f, Above(0), kPlain, "Tolerance") \
  X(B, float, colorToleranceIncrement, 1724, 0.01f, Above(0), kPlain, "Increment for Tolerance") \
  X(B, int32_t, queueColors, 1728, 1, Between(1, 5), kPlain, "Number of Queue Colors") \
  X(B, int32_t, colorNorm, 1732, 0, OneOf(kColorNormList), kPlain, "Norm") /* 0 Linf, 1 L1, 2 L2 */ \
  X(B, float, edgeTolerance, 1736, 20, Above(0), kPlain, "Tolerance") \
  X(B, float, edgeToleranceIncrement, 1740, 1, Above(0), kPlain, "Increment for Tolerance") \
  X(B, int32_t, edgeDetectionType, 1744, 0, OneOf(kEdgeDetectionTypeList), kMode, "Type of Edge Detection") /* 0 Sobel, 1 Prewitt, 2 LoG */ \
  X(B, int32_t, cursorRadius, 1748, 15, AtLeast(0), kPlain, "Cursor Radius") /* pixels */ \
  X(B, int32_t, cursorColor, 1752, 0, OneOf(kCursorColorList), kPlain, "Cursor Color") /* 0 Reverse, 1 White, 2 Black */ \
  X(B, float, logStandardDeviation, 1756, 2, Above(0), kWork, "LoG Standard Deviation") \
  X(B, int32_t, smoothMaskIterations, 1760, 100, Above(0), kWork, "Iterations") \
  X(B, uint8_t, zeroNormalization, 1764, 1, IsFlag(), kPlain, "Zero Normalization") \
  X(B, uint8_t[3], pad1765, 1765, kKeep, kUnlisted, kPlain, "")
// clang-format on

struct MaskParams {
  static constexpr uint32_t kOffset = 1720;
  // zeroNormalization at 1764 plus pad1765 end the block at 1768, and 1768 − 1720 = 48.
  static constexpr uint32_t kSize = 48;

  ZEP_MASK_PARAMS(ZEP_DECLARE_MEMBER, MaskParams)

  void SetDefaults();
};

static_assert(sizeof(MaskParams) == MaskParams::kSize);
// The record-offset form matches this table's absolute offsets.
ZEP_MASK_PARAMS(ZEP_RECORD_OFFSET, MaskParams)
