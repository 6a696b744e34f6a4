#pragma once
// The commands of the Paint menu.
#include "params/commandid.h"

// clang-format off
#define ZEP_PAINT_COMMAND_IDS(X) \
  X(Paint, 4064) \
  X(IncreaseCursorRadius, 4065) \
  X(DecreaseCursorRadius, 4066) \
  X(RecordTexture, 4182) \
  X(TextureInpainting, 4183) \
  X(TschumperleInpainting, 4208) \
  X(MaskEnlargementForTschumperle, 4209)
// clang-format on

namespace cmd {
ZEP_PAINT_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
