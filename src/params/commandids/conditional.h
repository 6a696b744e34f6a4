#pragma once
// The commands of the Cond(On) menu.
#include "params/commandid.h"

// clang-format off
#define ZEP_CONDITIONAL_COMMAND_IDS(X) \
  X(ConditionalOperations, 4070)
// clang-format on

namespace cmd {
ZEP_CONDITIONAL_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
