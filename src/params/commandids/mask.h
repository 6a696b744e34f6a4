#pragma once
// The commands of the Mask menu.
#include "params/commandid.h"

// clang-format off
#define ZEP_MASK_COMMAND_IDS(X) \
  X(CreateMask, 4024) \
  X(ShowMaskedArea, 4036) \
  X(InvertMask, 4039) \
  X(ShowUnmaskedArea, 4049) \
  X(ClearSetMask, 4067) \
  X(MaskByColor, 4076) \
  X(ShowBottomLayerThroughMask, 4098) \
  X(MaskByEdgeDetection, 4110) \
  X(Erode, 4122) \
  X(EdgeToBorder, 4136) \
  X(DrawBarPattern, 4155) \
  X(DrawLine, 4156) \
  X(DrawEllipse, 4157) \
  X(SmoothMask, 4225) \
  X(FloodFill, 4304)
// clang-format on

namespace cmd {
ZEP_MASK_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
