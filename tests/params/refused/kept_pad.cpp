// Refused at compile time: a step that keeps the pad after a byte member.
#include "params/commands.cpp"

constexpr StepSnapshotRange kKept = Member<&GeometryParams::pad1389>();
