/*
 * Lists the operation-list commands, filed under OperationList by ZEP_COMMAND_MENUS: 25 entry
 * commands numbered 4276 to 4300, then the two delete commands at 4302 and 4305.
 */
#pragma once
// The commands of the operation list, the last menu ("NoOp").
#include "params/commandid.h"

// clang-format off
#define ZEP_OPERATIONLIST_COMMAND_IDS(X) \
  X(OperationEntry1, 4276) \
  X(OperationEntry2, 4277) \
  X(OperationEntry3, 4278) \
  X(OperationEntry4, 4279) \
  X(OperationEntry5, 4280) \
  X(OperationEntry6, 4281) \
  X(OperationEntry7, 4282) \
  X(OperationEntry8, 4283) \
  X(OperationEntry9, 4284) \
  X(OperationEntry10, 4285) \
  X(OperationEntry11, 4286) \
  X(OperationEntry12, 4287) \
  X(OperationEntry13, 4288) \
  X(OperationEntry14, 4289) \
  X(OperationEntry15, 4290) \
  X(OperationEntry16, 4291) \
  X(OperationEntry17, 4292) \
  X(OperationEntry18, 4293) \
  X(OperationEntry19, 4294) \
  X(OperationEntry20, 4295) \
  X(OperationEntry21, 4296) \
  X(OperationEntry22, 4297) \
  X(OperationEntry23, 4298) \
  X(OperationEntry24, 4299) \
  X(OperationEntry25, 4300) \
  X(DeleteCheckedOp, 4302) \
  X(DeleteAllOps, 4305)
// clang-format on

namespace cmd {
// Entry N has number 4275 + N, so OperationEntry10 is 4285, and subtracting 4275 from an entry's
// number gives its position.
ZEP_OPERATIONLIST_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
