#pragma once
// The commands of the &Help menu.
#include "params/commandid.h"

// clang-format off
#define ZEP_HELP_COMMAND_IDS(X) \
  X(LegalDisclaimer, 4132) \
  X(ZepHomePage, 4143) \
  X(OnlineManual, 4144) \
  X(CurrentMemoryStatus, 4158) \
  X(MaximumDibSize, 4179) \
  X(About, 57664)
// clang-format on

namespace cmd {
ZEP_HELP_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
