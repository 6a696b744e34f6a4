/*
 * Holds the fit-to-window display settings as rows expanded into ViewParams members; unlike the
 * stacking and tone-map rows, offsets here are record offsets, 1768 to 1780, handed to
 * ZEP_RECORD_OFFSET.
 */
#pragma once
// The display fitted to the window.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_VIEW_PARAMS(X, B) \
  X(B, int32_t, fitInterpolationMethod, 1768, 1, OneOf(kFitMethodList), kPlain, "Interpolation Method") /* 0 Halftone ... 6 ColorOnColor */ \
  X(B, int32_t, fitLanczosOrder, 1772, 3, Between(2, 64), kPlain, "Lanczos Order") \
  X(B, float, fitBicubicParameter, 1776, -0.5f, Between(-1, 0), kPlain, "Bicubic Parameter") \
  X(B, int32_t, unused1780, 1780, 0, kUnlisted, kPlain, "")
// clang-format on

struct ViewParams {
  static constexpr uint32_t kOffset = 1768;
  // 1768 + 16 = 1784, the end of unused1780.
  static constexpr uint32_t kSize = 16;

  ZEP_VIEW_PARAMS(ZEP_DECLARE_MEMBER, ViewParams)

  void SetDefaults();
};

static_assert(sizeof(ViewParams) == ViewParams::kSize);
ZEP_VIEW_PARAMS(ZEP_RECORD_OFFSET, ViewParams)
