#pragma once
// The settings record's own members, the option toggles of its header and tail (the auto
// query, the conditional flag, the sound at completion, scrolling, the frame's colours, the
// operation list), by name and without the parameter blocks: code that reads these and no
// block, or a block through its own header and LiveBlock, includes this rather than
// params/settings.h, so that a new member of a block does not rebuild it.
#include <cstdint>
#include <type_traits>

#include "params/blockrows.h"

// The record's own members before and after the blocks, described as the blocks are
// (blocks.h).
// clang-format off
#define ZEP_SETTINGS_HEADER(X, B) \
  X(B, uint8_t, conditional, 0, 1, IsFlag(), kPlain, "Conditional") /* conditional operations (F12) */ \
  X(B, uint8_t, soundOnCompletion, 1, 0, IsFlag(), kPlain, "Sound Process Completion") \
  X(B, uint8_t, autoQuery, 2, 1, IsFlag(), kPlain, "Auto Query") /* show the operation's page before it runs */ \
  X(B, uint8_t, unused3, 3, 0, kUnlisted, kPlain, "") \
  X(B, uint32_t, reserved, 4, 0, Unchecked(), kPlain, "") /* every reset of the live record keeps it */ \
  X(B, uint8_t, autoMenu, 8, 0, IsFlag(), kPlain, "Auto Menu") /* open the menu bar's popups on hover */ \
  X(B, uint8_t[3], unused9, 9, Fill(0), kUnlisted, kPlain, "") \
  X(B, float, version, 12, kVersion, Unchecked(), kPlain, "") /* the start-up version check must see the version as read */ \
  X(B, int32_t[kOperationSlots], operationList, 16, Fill(0), AnyNumber().Rule(NotF2F3), kPlain, "") /* command ids, newest first */ \
  X(B, int32_t, operationIndex, 116, 0, AtLeast(0).Rule(InsideOperationList), kPlain, "") /* the current entry, below the count */ \
  X(B, int32_t, operationCount, 120, kOperationSlots, Between(1, Settings::kOperationSlots), kPlain, "") /* entries in use, 25 */
#define ZEP_SETTINGS_TAIL(X, B) \
  X(B, uint8_t, scrollLock, 19516, 1, IsFlag(), kPlain, "Scroll Lock Multiple Windows") /* pan linked windows together */ \
  X(B, uint8_t[3], unused19517, 19517, Fill(0), kUnlisted, kPlain, "") \
  X(B, int32_t, scrollAmount, 19520, 50, Between(-1024, 1024).Except(0), kPlain, "Scroll Amount") /* pixels per arrow key, sign is direction */ \
  X(B, int32_t, backgroundGreyLevel, 19524, 0, Between(0, 255), kPlain, "Background Grey Level") \
  X(B, int32_t, frameWindowRed, 19528, 0, Between(0, 255), kPlain, "Frame Window Red Level") \
  X(B, int32_t, frameWindowGreen, 19532, 0, Between(0, 255), kPlain, "Frame Window Green Level") \
  X(B, int32_t, frameWindowBlue, 19536, 0, Between(0, 255), kPlain, "Frame Window Blue Level") \
  X(B, uint8_t, monitorSleepAtStart, 19540, 0, IsFlag(), kPlain, "Monitor Sleep at Process Beginning") \
  X(B, uint8_t, monitorWakeAtCompletion, 19541, 1, IsFlag(), kPlain, "Awaken Monitor at Process Completion") \
  X(B, uint8_t[2], unused19542, 19542, Fill(0), kUnlisted, kPlain, "")
// clang-format on

// The live record's header and tail members, each a reference to the member of the same
// name (LiveOptions().autoQuery is LiveSettings().autoQuery).
struct RecordOptions {
  static constexpr int kOperationSlots = 25;

#define ZEP_DECLARE_OPTION(B, type, member, ...) std::type_identity_t<type>& member;
  ZEP_SETTINGS_HEADER(ZEP_DECLARE_OPTION, RecordOptions)
  ZEP_SETTINGS_TAIL(ZEP_DECLARE_OPTION, RecordOptions)
#undef ZEP_DECLARE_OPTION
};
RecordOptions& LiveOptions();
