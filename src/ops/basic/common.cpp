/*
 * Small helpers shared by the basic operations: the conditional option, a parameter's value as the
 * recorded program replays it, and a wait cursor held for an object's lifetime.
 */
#include "ops/basic/common.h"

#include <cstring>

#include "app/flags.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "platform/ui.h"

namespace ops::basic {
bool Cond() { return LiveOptions().conditional != 0; }

float InForce(const float& member, const void* block) {
  const CommandFlags& f = Flags();
  const RecordedProgram& program = LiveBlock<RecordedProgram>();
  if (!f.Playing || !(f.F2Active || f.F3Active)) return member;
  if (f.PlayStep < 0 || f.PlayStep >= RecordedProgram::kSlots) return member;
  const auto offset =
      size_t(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(block));
  // A member beyond a step's parameter bytes keeps its live value; otherwise the float comes from
  // the playing step at the member's offset within the block.
  if (offset + sizeof(float) > sizeof(StepParams)) return member;
  float value;
  std::memcpy(&value, program.steps[f.PlayStep].bytes + offset, sizeof value);
  return value;
}

WaitCursor::WaitCursor() { GetUi().BeginWaitCursor(); }
WaitCursor::~WaitCursor() { GetUi().EndWaitCursor(); }
}  // namespace ops::basic
