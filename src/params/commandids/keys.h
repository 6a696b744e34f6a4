/*
 * Lists the accelerator-only commands as X(Name, number) rows in ascending number order, filed
 * under HiddenKey by ZEP_COMMAND_MENUS. The roll keys come as four bottom rolls, 4094 to 4097,
 * plus eight more from 4189 to 4196 whose names end in 10.
 */
#pragma once
// The commands without a menu item that an accelerator alone reaches.
#include "params/commandid.h"

// clang-format off
#define ZEP_KEYS_COMMAND_IDS(X) \
  X(Home, 4004) \
  X(Enter, 4022) \
  X(NewSequence, 4030) \
  X(SelectRotate90, 4032) \
  X(RollBottomLeft, 4094) \
  X(RollBottomRight, 4095) \
  X(RollBottomUp, 4096) \
  X(RollBottomDown, 4097) \
  X(ShiftF2, 4114) \
  X(CtrlF2, 4115) \
  X(ShiftF3, 4116) \
  X(CtrlF3, 4117) \
  X(CtrlPrint, 4124) \
  X(CtrlLeft, 4125) \
  X(CtrlRight, 4126) \
  X(CtrlUp, 4127) \
  X(CtrlDown, 4128) \
  X(KeypadChannelX, 4145) \
  X(KeypadChannelY, 4146) \
  X(KeypadChannelZ, 4147) \
  X(Nothing, 4148) \
  X(SequenceBack, 4161) \
  X(RollLeft10, 4189) \
  X(RollRight10, 4190) \
  X(RollUp10, 4191) \
  X(RollDown10, 4192) \
  X(RollBottomLeft10, 4193) \
  X(RollBottomRight10, 4194) \
  X(RollBottomUp10, 4195) \
  X(RollBottomDown10, 4196) \
  X(F10, 4301)
// clang-format on

namespace cmd {
ZEP_KEYS_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
