#pragma once
// Handed whole to the back-projection post-processing of three enlargement methods. Each
// method's row in ResizeParams gives its iterations and parameters; the rest are these
// defaults.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_POST_PROCESS_PARAMS(X, B) \
  X(B, int32_t, reserved, 0, 6, AnyNumber(), kPlain, "") /* never edited */ \
  X(B, int32_t, superRezIters, 4, kKeep, AtLeast(0), kWork, "Super Rez Iters (0 is off)") \
  X(B, float, edgeSharpeningParam1, 8, kKeep, Between(0, 0.5), kPlain, "Edge Sharpening Param 1") \
  X(B, float, edgeSharpeningParam2, 12, kKeep, AboveAtMost(0, 50), kPlain, "Edge Sharpening Param 2") \
  X(B, float, jaggyRemoval, 16, kKeep, Between(0, 0.5), kPlain, "Jaggy Removal Parameter") \
  X(B, int32_t, edgeSharpening, 20, 2, OneOf(kEdgeSharpeningList), kMode, "Edge Sharpening") /* Medium, of the edge sharpening list */
// clang-format on

struct PostProcessParams {
  static constexpr uint32_t kSize = 24;

  ZEP_POST_PROCESS_PARAMS(ZEP_DECLARE_MEMBER, PostProcessParams)

  void SetDefaults();
};

static_assert(sizeof(PostProcessParams) == PostProcessParams::kSize);
ZEP_POST_PROCESS_PARAMS(ZEP_BLOCK_OFFSET, PostProcessParams)
static_assert(sizeof(PostProcessParams) == 24);
ZEP_BLOCK_AT(PostProcessParams, reserved, 0);
ZEP_BLOCK_AT(PostProcessParams, superRezIters, 4);
ZEP_BLOCK_AT(PostProcessParams, edgeSharpeningParam1, 8);
ZEP_BLOCK_AT(PostProcessParams, edgeSharpeningParam2, 12);
ZEP_BLOCK_AT(PostProcessParams, jaggyRemoval, 16);
ZEP_BLOCK_AT(PostProcessParams, edgeSharpening, 20);
