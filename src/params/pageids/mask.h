#pragma once
// The pages under Mask and Paint in the properties tree.
#include "params/pageid.h"

namespace page {
// clang-format off
inline constexpr PageId kMask = Define(70);                     // "Mask"
inline constexpr PageId kMaskByColor = Define(71);              // "Mask by Color"
inline constexpr PageId kMaskByEdgeDetection = Define(72);      // "Mask by Edge Detection"
inline constexpr PageId kPaint = Define(75);                    // "Paint"
inline constexpr PageId kInputTexture = Define(76);             // "Input Texture"
inline constexpr PageId kTschumperleInpainting = Define(77);    // "Tschumperle Inpainting"
inline constexpr PageId kDrawBarPattern = Define(116);          // "Draw Bar Pattern"
inline constexpr PageId kSmoothMask = Define(117);              // "Smooth Mask"
// clang-format on
}  // namespace page
