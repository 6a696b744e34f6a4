// Refused at compile time: a step that keeps a whole block larger than its snapshot.
#include "params/commands.cpp"

constexpr StepSnapshotRange kKept = Whole<FileParams>();
