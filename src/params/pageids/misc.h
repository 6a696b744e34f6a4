#pragma once
// The pages under the tree's root, Conditional Operations, View, Miscellaneous and Program Steps in
// the properties tree.
#include "params/pageid.h"

namespace page {
// clang-format off
inline constexpr PageId kProperties = Define(-1);               // the tree's root, "Properties"
inline constexpr PageId kConditionalOperations = Define(90);    // "Conditional Operations"
inline constexpr PageId kView = Define(91);                     // "View"
inline constexpr PageId kSizeToFitScreen = Define(92);          // "Size to Fit Screen"
inline constexpr PageId kMiscellaneous = Define(93);            // "Miscellaneous"
inline constexpr PageId kProgramSteps = Define(100);            // "Program Steps"
inline constexpr PageId kSteps1To16 = Define(101);              // "Steps 1 to 16"
inline constexpr PageId kSteps17To32 = Define(102);             // "Steps 17 to 32"
inline constexpr PageId kScrollAmount = Define(114);            // "Scroll Amount"
inline constexpr PageId kScrollLock = Define(115);              // "Scroll Lock"
// clang-format on
}  // namespace page
