/*
 * Lists the Basic menu's commands as X(Name, number) rows in ascending number order;
 * ZEP_COMMAND_MENUS pairs this list with the Basic menu, and the expansion below turns each row
 * into a cmd:: CommandId constant.
 */
#pragma once
// The commands of the Basic menu.
#include "params/commandid.h"

// clang-format off
#define ZEP_BASIC_COMMAND_IDS(X) \
  X(SetImageToColor, 4040) \
  X(Clear, 4050) \
  X(AddSubtractConstant, 4054) \
  X(MultiplyDivideByConstant, 4056) \
  X(GammaAdjustment, 4069) \
  X(AddSubtractColor, 4085) \
  X(InterpolateExtrapolateColor, 4086) \
  X(ScaleAndShiftTo0255, 4091) \
  X(Histogram, 4099) \
  X(Gradient, 4107) \
  X(Negative, 4108) \
  X(HistogramEqualization, 4245) \
  X(ClipNegativeValuesToZero, 4249) \
  X(CustomCurve, 4254) \
  X(ChangeMinimumKeepMaximum, 4303)
// clang-format on

namespace cmd {
ZEP_BASIC_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
