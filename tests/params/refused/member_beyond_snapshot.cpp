// Refused at compile time: a step that keeps a member lying beyond its snapshot's bytes.
#include "params/commands.cpp"

constexpr StepSnapshotRange kKept = Member<&FileParams::tiffBitDepth>();
