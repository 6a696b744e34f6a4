/*
 * Declares the anisotropic regularization and shock-filter settings as an X-macro table with
 * block-relative offsets 0 to 44, builds RegularizationParams from it and checks the size. Every
 * row is four bytes wide, so the table needs no pad rows.
 */
#pragma once
// Anisotropic regularization and the shock filter. Offsets within the block.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_REGULARIZATION_PARAMS(X, B) \
  X(B, int32_t, tschumperleIterations, 0, 70, AtLeast(1), kWork, "Iterations") \
  X(B, int32_t, tschumperleMode, 4, 1, Between(1, 2), kMode, "Mode") \
  X(B, int32_t, tschumperleRecalcInterval, 8, 1, AtLeast(1), kPlain, "Recalculation Interval") \
  X(B, float, tschumperleStdDev, 12, 5, AtLeast(0), kWork, "Standard Deviation") \
  X(B, float, tschumperleBlurStep, 16, 0.5f, AtLeast(0), kPlain, "Blur Step Size") \
  X(B, float, tschumperleEdgeStep, 20, 0.5f, AtLeast(0), kPlain, "Edge Step Size") \
  X(B, float, tschumperleBlurParameter, 24, 1, Above(0), kPlain, "Blur Parameter") \
  X(B, float, tschumperleEdgeParameter, 28, 1, Above(0), kPlain, "Edge Parameter") \
  X(B, int32_t, shockIterations, 32, 5, AtLeast(1), kWork, "Iterations") \
  X(B, float, shockStdDev, 36, 1, AtLeast(0), kWork, "Standard Deviation") \
  X(B, float, shockStepSize, 40, 0.1f, Above(0), kPlain, "Step Size") \
  X(B, float, shockEdgeFactor, 44, 0.1f, AtLeast(0), kPlain, "Edge Factor")
// clang-format on

struct RegularizationParams {
  // Placed right after InpaintParams (18652 + 52). It ends at 18704 + 48 = 18752, where
  // GammaParams begins.
  static constexpr uint32_t kOffset = 18704;
  static constexpr uint32_t kSize = 48;

  ZEP_REGULARIZATION_PARAMS(ZEP_DECLARE_MEMBER, RegularizationParams)

  void SetDefaults();
};

static_assert(sizeof(RegularizationParams) == RegularizationParams::kSize);
// The offsets are block-relative, hence ZEP_BLOCK_OFFSET.
ZEP_REGULARIZATION_PARAMS(ZEP_BLOCK_OFFSET, RegularizationParams)
