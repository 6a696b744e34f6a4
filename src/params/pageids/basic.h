#pragma once
// The pages under Basic Operations in the properties tree.
#include "params/pageid.h"

namespace page {
// clang-format off
inline constexpr PageId kShiftButKeepMax = Define(9);                 // "Shift but Keep Max"
inline constexpr PageId kBasicOperations = Define(10);                // "Basic Operations"
inline constexpr PageId kAddSubtractConstant = Define(11);            // "Add/Subtract Constant"
inline constexpr PageId kMultiplyDivideByConstant = Define(12);       // "Multiply Divide by Constant"
inline constexpr PageId kGamma = Define(13);                          // "Gamma"
inline constexpr PageId kAddSubtractColor = Define(14);               // "Add/Subtract Color"
inline constexpr PageId kInterpolateExtrapolateColor = Define(15);    // "Interpolate/Extrapolate Color"
inline constexpr PageId kScaleAndShift = Define(16);                  // "Scale and Shift to [0,255]"
inline constexpr PageId kCurveParameters = Define(38);                // "Set Curve Parameters"
inline constexpr PageId kApplyCurve = Define(79);                     // "Apply Curve"
// clang-format on
}  // namespace page
