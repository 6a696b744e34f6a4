#pragma once
// The pages under Geometric in the properties tree.
#include "params/pageid.h"

namespace page {
// clang-format off
inline constexpr PageId kGeometric = Define(41);                // "Geometric"
inline constexpr PageId kArbitraryRotation = Define(42);        // "Arbitrary Rotation"
inline constexpr PageId kTwoPointRegistration = Define(44);     // "2 Point Registration"
inline constexpr PageId kFourPointRegistration = Define(45);    // "4 Point Registration"
inline constexpr PageId kCreateBlankImage = Define(46);         // "Create Blank Image"
// clang-format on
}  // namespace page
