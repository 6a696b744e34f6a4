/*
 * Holds the texture and diffusion inpainting settings as an X-macro table at absolute offsets
 * 18652 to 18704, expanded into InpaintParams and checked against kSize. The block follows
 * PrintParams, which ends at 18652, and is followed by RegularizationParams, which starts at
 * 18704.
 */
#pragma once
// Texture and diffusion inpainting.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_INPAINT_PARAMS(X, B) \
  X(B, int32_t, autoregressiveWidth, 18652, 15, AtLeast(2), kWork, "Autoregressive Width") \
  X(B, int32_t, autoregressiveHeight, 18656, 15, AtLeast(2), kWork, "Autoregressive Height") \
  X(B, int32_t, stepIterations, 18660, 5000, AtLeast(0), kWork, "Step Iterations") \
  X(B, int32_t, inpaintDominantChannel, 18664, 4, OneOf(kInpaintChannelList), kPlain, "Dominant Channel") /* 0 automatic, 1-3 a channel, 4 combined */ \
  X(B, int32_t, inpaintMode, 18668, 1, Between(1, 2), kMode, "Mode") /* 1 or 2 */ \
  X(B, int32_t, recalculationInterval, 18672, 100, AtLeast(1), kPlain, "Recalculation Interval") \
  X(B, int32_t, enlargementScale, 18676, 4, AtLeast(2), kWork, "Enlargement Scale") \
  X(B, int32_t, evenScaleOffset, 18680, 0, AnyNumber(), kPlain, "Offset for Even Scale") \
  X(B, float, stepSize, 18684, 0.5f, AtLeast(0), kPlain, "Step Size") \
  X(B, float, inpaintStandardDeviation, 18688, 5, AtLeast(0), kWork, "Standard Deviation") \
  X(B, float, inpaintParameter, 18692, 1, Above(0), kPlain, "Parameter") \
  X(B, float, initializationExitTolerance, 18696, 0.001f, Above(0), kPlain, "Initialization Exit Tolerance") \
  X(B, uint8_t, initialize, 18700, 1, IsFlag(), kMode, "Initialize") \
  X(B, uint8_t[3], pad18701, 18701, kKeep, kUnlisted, kPlain, "")
// clang-format on

struct InpaintParams {
  static constexpr uint32_t kOffset = 18652;
  // The one-byte initialize at 18700 plus the three bytes of pad18701 end the block at 18704, and
  // 18704 − 18652 = 52.
  static constexpr uint32_t kSize = 52;

  ZEP_INPAINT_PARAMS(ZEP_DECLARE_MEMBER, InpaintParams)

  void SetDefaults();
};

static_assert(sizeof(InpaintParams) == InpaintParams::kSize);
// Every offset here is absolute, hence ZEP_RECORD_OFFSET.
ZEP_INPAINT_PARAMS(ZEP_RECORD_OFFSET, InpaintParams)
