#pragma once
// The pages under Layer in the properties tree.
#include "params/pageid.h"

namespace page {
// clang-format off
inline constexpr PageId kLayer = Define(60);                           // "Layer"
inline constexpr PageId kInterpolateExtrapolateLayers = Define(62);    // "Interpolate/Extrapolate"
inline constexpr PageId kMatchCanvasSizes = Define(63);                // "Match Canvas Sizes"
inline constexpr PageId kMatchTopToBottom = Define(64);                // "Match Top to Bottom Layer"
inline constexpr PageId kShowCombined = Define(67);                    // "Show Combined"
inline constexpr PageId kBlockAlignment = Define(73);                  // "Block Alignment"
inline constexpr PageId kBlendedTransfer = Define(82);                 // "Blended Transfer"
// clang-format on
}  // namespace page
