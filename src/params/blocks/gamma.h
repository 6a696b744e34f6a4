#pragma once
// The gamma of the GammaX colour spaces and the paint-cursor offsets.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_GAMMA_PARAMS(X, B) \
  X(B, float, colorSpaceGamma, 18752, 2.2f, Above(0), kPlain, "Color Space Gamma") \
  X(B, int32_t, paintCursorXOffset, 18756, 2, Between(-5, 5), kPlain, "Paint Cursor X Offset") \
  X(B, int32_t, paintCursorYOffset, 18760, 1, Between(-5, 5), kPlain, "Paint Cursor Y Offset")
// clang-format on

struct GammaParams {
  static constexpr uint32_t kOffset = 18752;
  static constexpr uint32_t kSize = 12;

  ZEP_GAMMA_PARAMS(ZEP_DECLARE_MEMBER, GammaParams)

  void SetDefaults();
};

static_assert(sizeof(GammaParams) == GammaParams::kSize);
ZEP_GAMMA_PARAMS(ZEP_RECORD_OFFSET, GammaParams)
