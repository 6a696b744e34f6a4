#pragma once
// The commands without a menu item or key: the program sends them itself.
#include "params/commandid.h"

// clang-format off
#define ZEP_INTERNAL_COMMAND_IDS(X) \
  X(FileInformation, 4003) \
  X(NoOp, 4020) \
  X(FocusCommand, 4068) \
  X(RollLeft, 4079) \
  X(RollRight, 4080) \
  X(RollUp, 4081) \
  X(RollDown, 4082) \
  X(Lab, 4149) \
  X(DestroyBuffers, 4165) \
  X(CommandLineOpen, 4180) \
  X(Presharpen, 4229) \
  X(ApplyCurve, 4255)
// clang-format on

namespace cmd {
ZEP_INTERNAL_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd

static_assert(int(cmd::NoOp) == kNoOpId);
