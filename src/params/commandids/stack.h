#pragma once
// The commands of the Stacking menu.
#include "params/commandid.h"

// clang-format off
#define ZEP_STACK_COMMAND_IDS(X) \
  X(Stacking, 4093) \
  X(CreateAlignmentTemplate, 4199) \
  X(DestroyAlignmentTemplate, 4200) \
  X(FastTranslational, 4203) \
  X(CreateBrightnessContrastTemplate, 4237) \
  X(DestroyBrightnessContrastTemplate, 4238) \
  X(Adjustment, 4239) \
  X(Align2Pt, 4240) \
  X(BlockAlign, 4241) \
  X(ToneMap1, 4247) \
  X(ToneMap2, 4248)
// clang-format on

namespace cmd {
ZEP_STACK_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
