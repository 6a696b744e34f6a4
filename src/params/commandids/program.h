#pragma once
// The commands of the Prog menu: F2/F3 and recorded programs.
#include "params/commandid.h"

// clang-format off
#define ZEP_PROGRAM_COMMAND_IDS(X) \
  X(F2ProgrammedOperation, 4018) \
  X(F3ProgrammedOperation, 4019) \
  X(RecordProgram, 4120) \
  X(RunProgram, 4121) \
  X(DeleteLastStep, 4123) \
  X(SaveProgram, 4129) \
  X(LoadProgram, 4130) \
  X(NextOperation, 4134) \
  X(PriorOperation, 4135) \
  X(ReopenDialogBox, 4272)
// clang-format on

namespace cmd {
ZEP_PROGRAM_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
