#pragma once
// The commands of the Geom menu.
#include "params/commandid.h"

// clang-format off
#define ZEP_GEOMETRIC_COMMAND_IDS(X) \
  X(Rotate90Degrees, 4031) \
  X(SetForCroppingTwoLayers, 4037) \
  X(Crop, 4038) \
  X(ManualOnePointRegistration, 4077) \
  X(CreateBlankImage, 4087) \
  X(VerticalFlip, 4089) \
  X(HorizontalFlip, 4090) \
  X(RotateArbitraryAngle, 4101) \
  X(ManualFourPointRegistration, 4103) \
  X(ManualTwoPointRegistration, 4104)
// clang-format on

namespace cmd {
ZEP_GEOMETRIC_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
