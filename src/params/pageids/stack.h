#pragma once
// The pages under Stack Images in the properties tree.
#include "params/pageid.h"

namespace page {
// clang-format off
inline constexpr PageId kPyramidFusion = Define(61);             // "Pyramid Fusion"
inline constexpr PageId kStackImages = Define(65);               // "Stack Images"
inline constexpr PageId kContrastBrightness = Define(66);        // "Contrast/Brightness"
inline constexpr PageId kAlignment = Define(68);                 // "Alignment"
inline constexpr PageId kTranslationalAlignment = Define(69);    // "Translational Alignment"
inline constexpr PageId kToneMap2 = Define(74);                  // "Tone Map 2"
inline constexpr PageId kToneMap1 = Define(78);                  // "Tone Map 1"
inline constexpr PageId kExtendedDof2 = Define(80);              // "Extended DOF 2"
inline constexpr PageId kExtendedDof3 = Define(83);              // "Extended DOF 3"
// clang-format on
}  // namespace page
