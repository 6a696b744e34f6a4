#pragma once
// The recorded program: up to 32 F2/F3 presses, each with its command, direction, unit
// variant and a raw copy of the command's parameter block. It lives inside the settings
// record and is also, byte for byte, the program file (*.ZEP), which has no header: the
// layout is the format.
#include <cstddef>
#include <cstdint>
#include <string>

#include "params/blockrows.h"
#include "params/commandid.h"

// A raw copy of one parameter block, from the block's first byte: the resize block's 464
// bytes (settings.h checks it, so that this header needs no block), which holds every block
// a step keeps whole (commands.cpp checks each). Bytes beyond the copied block are not
// written.
struct StepParams {
  uint8_t bytes[464];
};

// The program's description, as the blocks' are (blocks.h). Only the slots' bookkeeping is
// in the member table; a snapshot is raw bytes of some block and is checked as that block
// when it is copied back.
// clang-format off
#define ZEP_RECORDED_PROGRAM(X, B) \
  X(B, int32_t, capacity, 0, kSlots, Between(RecordedProgram::kSlots, RecordedProgram::kSlots), kPlain, "") /* always kSlots */ \
  X(B, int32_t, stepCount, 4, 0, Between(0, RecordedProgram::kSlots), kPlain, "") /* steps 0 .. stepCount-1 are valid */ \
  X(B, char[kSlots][kNameSize], stepNames, 8, EachText("NoOp"), AnyText(), kPlain, "") /* only the first five bytes of each name are written */ \
  X(B, int32_t[kSlots], stepIds, 1608, Fill(kEmptyId), AnyNumber().Rule(NotF2F3), kPlain, "") \
  X(B, uint8_t[kSlots], stepIsF3, 1736, Fill(0), IsFlag(), kPlain, "") /* 0 runs as F2, 1 as F3 */ \
  X(B, uint8_t[kSlots], stepShift, 1768, Fill(0), IsFlag(), kPlain, "") /* ten-unit variant */ \
  X(B, uint8_t[kSlots], stepCtrl, 1800, Fill(0), IsFlag(), kPlain, "") /* tenth-unit variant */ \
  X(B, StepParams[kSlots], steps, 1832, kKeep, kUnlisted, kPlain, "") /* the snapshots keep whatever they held */
// clang-format on

struct RecordedProgram {
  static constexpr uint32_t kOffset = 1784;
  static constexpr uint32_t kSize = 16680;
  static constexpr int kSlots = 32;
  static constexpr int kNameSize = 50;
  // The command id of an empty slot; it has no handler, so sending it does nothing.
  static constexpr int32_t kEmptyId = kNoOpId;

  ZEP_RECORDED_PROGRAM(ZEP_DECLARE_MEMBER, RecordedProgram)

  // The defaults routine: capacity 32, no steps, every slot named "NoOp" with the empty
  // id and clear flags. Only the first five bytes of each name are written, and the
  // snapshots keep whatever they held.
  void SetDefaults();

  // Writes the 16,680 bytes to path, exactly as given, through a temporary file, so that
  // a failed write leaves the previous file. Returns true when the file could not be
  // written.
  bool Save(const std::string& path) const;
  // Reads a program file over this program. A file that cannot be read, or whose length
  // is not that of a program, changes nothing and returns true. Fields outside their
  // accepted values (a step count beyond 32, an unterminated name, ...) take their
  // defaults.
  bool Load(const std::string& path);
};

static_assert(sizeof(StepParams) == 464);
static_assert(sizeof(RecordedProgram) == RecordedProgram::kSize);
ZEP_RECORDED_PROGRAM(ZEP_BLOCK_OFFSET, RecordedProgram)

// F2, F3 and their Ctrl and Shift variants: they send the current
// operation, so as a program step or an operation-list entry they would send themselves
// without end.
bool IsF2F3Command(int id);

// Which bytes of the settings record a command's program step keeps: the command's
// parameter block (or one word of it) copied into the step's snapshot at the same offset
// within the block. record offset = blockOffset + begin.
struct StepSnapshotRange {
  uint32_t blockOffset;
  uint32_t begin;
  uint32_t length;
};
// The range of a command, or null for commands that keep no snapshot.
const StepSnapshotRange* StepSnapshotOf(int id);
