/*
 * Lists the File menu's commands, the scratch-file store, recall, add and subtract entries
 * included, as X(Name, number) rows that ZEP_COMMAND_MENUS files under File; the last three rows
 * use numbers in the 57600s, apart from the 4000s of the rest.
 */
#pragma once
// The commands of the &File menu, its Scratch Files submenu included.
#include "params/commandid.h"

// clang-format off
#define ZEP_FILE_COMMAND_IDS(X) \
  X(OpenImage, 4000) \
  X(SaveImageAs, 4001) \
  X(Refresh, 4025) \
  X(BatchOperation, 4026) \
  X(SequentialLoad, 4029) \
  X(MoveToRecycleBin, 4033) \
  X(StoreZep1Fdib, 4112) \
  X(RecallZep1Fdib, 4113) \
  X(PrintImage, 4119) \
  X(StoreZep2Fdib, 4150) \
  X(RecallZep2Fdib, 4151) \
  X(NoFloatingPointBuffersOnRead, 4166) \
  X(SubtractZep1Fdib, 4185) \
  X(SubtractZep2Fdib, 4186) \
  X(AddZep1Fdib, 4187) \
  X(AddZep2Fdib, 4188) \
  X(AnimateSequence, 4221) \
  X(StoreZep3Fdib, 4257) \
  X(RecallZep3Fdib, 4258) \
  X(StoreZep4Fdib, 4259) \
  X(RecallZep4Fdib, 4260) \
  X(StoreZep5Fdib, 4261) \
  X(RecallZep5Fdib, 4262) \
  X(StoreZep6Fdib, 4263) \
  X(RecallZep6Fdib, 4264) \
  X(StoreZep7Fdib, 4265) \
  X(RecallZep7Fdib, 4266) \
  X(StoreZep8Fdib, 4267) \
  X(RecallZep8Fdib, 4268) \
  X(StoreZep9Fdib, 4269) \
  X(RecallZep9Fdib, 4270) \
  X(DeleteAllScratchFiles, 4271) \
  X(New, 57600) \
  X(Close, 57602) \
  X(Exit, 57665)
// clang-format on

namespace cmd {
// For scratch slots 3 to 9 the store number is 4251 + 2N and recall is one more, e.g. slot 5 gives
// 4261 and 4262; slots 1 and 2 sit apart at 4112/4113 and 4150/4151.
ZEP_FILE_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
