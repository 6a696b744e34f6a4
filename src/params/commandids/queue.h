#pragma once
// The commands of the Queue menu: the colour queue.
#include "params/commandid.h"

// clang-format off
#define ZEP_QUEUE_COMMAND_IDS(X) \
  X(EnterAverageColor, 4051) \
  X(EnterMedianColor, 4053) \
  X(EnterWmmrColor, 4055) \
  X(PointColor1, 4071) \
  X(PointColor2, 4072) \
  X(PointColor3, 4073) \
  X(PointColor4, 4074) \
  X(PointColor5, 4075)
// clang-format on

namespace cmd {
ZEP_QUEUE_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
