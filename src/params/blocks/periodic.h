#pragma once
// Periodic smoothing. Offsets within the block.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_PERIODIC_PARAMS(X, B) \
  X(B, int32_t, periodicFunction, 0, 0, OneOf(kPeriodicFunctionList), kMode, "Smoothing Function") /* 0 Median, 1 WMMR, 2 WMMR-Average, 3 Average */ \
  X(B, int32_t, periodicIterations, 4, 1, AtLeast(1), kWork, "Iterations") \
  X(B, int32_t, periodicPoints, 8, 7, Between(2, PeriodicParams::kMaxPoints), kPlain, "Number of Points (2-16)") /* offset pairs used, 2-16 */ \
  X(B, int32_t, periodicPattern, 12, 0, OneOf(kPeriodicPatternList), kMode, "Type of Pattern") /* 0 Custom, 1 Honeycomb, 2 Crosshatch */ \
  X(B, float, periodicRadius, 16, 10, Above(0), kWork, "Radius or Period of Repetition") \
  X(B, int32_t[kMaxPoints], periodicDx, 20, Fill(0), AnyNumber(), kPlain, "dx%d, dy%d") \
  X(B, int32_t[kMaxPoints], periodicDy, 84, Fill(0), AnyNumber(), kPlain, "")
// clang-format on

struct PeriodicParams {
  static constexpr uint32_t kOffset = 19132;
  static constexpr uint32_t kSize = 148;
  static constexpr int kMaxPoints = 16;

  ZEP_PERIODIC_PARAMS(ZEP_DECLARE_MEMBER, PeriodicParams)

  void SetDefaults();
  // Sets the pattern: Honeycomb (1) and Crosshatch (2) fill the offset pairs and the
  // number of points from the radius; any other code means Custom (0) and keeps the
  // pairs as they are.
  void ApplyPattern(int32_t pattern);
};

static_assert(sizeof(PeriodicParams) == PeriodicParams::kSize);
ZEP_PERIODIC_PARAMS(ZEP_BLOCK_OFFSET, PeriodicParams)
