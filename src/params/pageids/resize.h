#pragma once
// The pages under Resizing Methods in the properties tree.
#include "params/pageid.h"

namespace page {
// clang-format off
inline constexpr PageId kResizingMethods = Define(20);      // "Resizing Methods"
inline constexpr PageId kTwoXEnlargement = Define(21);      // "2X Enlargement"
inline constexpr PageId kXinLi = Define(22);                // "Xin Li"
inline constexpr PageId kJensenHybrids = Define(23);        // "Jensen Hybrids"
inline constexpr PageId kOddEnlargement = Define(24);       // "Odd"
inline constexpr PageId kModifiedBSpline = Define(25);      // "Modified B-Spline"
inline constexpr PageId kOldDdl = Define(26);               // "(Old) Data Dependent Lanczos"
inline constexpr PageId kWindowlessXinLi = Define(27);      // "Windowless Xin Li"
inline constexpr PageId kBpPostProcessing = Define(28);     // "BP Post Processing"
inline constexpr PageId kPseudoInverse = Define(29);        // "Pseudo Inverse"
inline constexpr PageId kArbitraryResize = Define(30);      // "Arbitrary"
inline constexpr PageId kDdl = Define(31);                  // "Data Dependent Lanczos"
inline constexpr PageId kBicubic = Define(32);              // "Bicubic"
inline constexpr PageId kLanczos = Define(33);              // "Lanczos"
inline constexpr PageId kTriangulation = Define(34);        // "Triangulation (crude)"
inline constexpr PageId kStairStepLanczos = Define(35);     // "Stair Step Lanczos"
inline constexpr PageId kPyramidSimulation = Define(36);    // "Pyramid Simulation"
inline constexpr PageId kPresharpening = Define(37);        // "Presharpening for Enlargement"
inline constexpr PageId kSeamCarving = Define(81);          // "Seam Carving"
// clang-format on
}  // namespace page
