// Refused at compile time: a step that keeps an unused word of the settings record, which
// the member table does not list.
#include "params/commands.cpp"

constexpr StepSnapshotRange kKept = Member<&GeometryParams::unused1364>();
