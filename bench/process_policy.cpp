// The benchmark programs run the allocator as the program does: Google Benchmark's main is
// not ours, so they apply the process policy (platform/process.h) as they load, before any
// thread starts.
#include "platform/process.h"

namespace {
const bool kApplied = (ApplyProcessPolicy(), true);
}  // namespace
