#pragma once
// The pages under Blur/Sharpen 1 and Blur/Sharpen 2 in the properties tree.
#include "params/pageid.h"

namespace page {
// clang-format off
inline constexpr PageId kHysteresisSmoothing = Define(47);           // "Hysteresis Smoothing"
inline constexpr PageId kFastBilateral = Define(48);                 // "Fast Bilateral Approx."
inline constexpr PageId kBlurSharpen1 = Define(50);                  // "Blur/Sharpen 1"
inline constexpr PageId kAverage3x3 = Define(51);                    // "3x3 Average"
inline constexpr PageId kLensMotionBlur = Define(52);                // "Lens/Motion Blur"
inline constexpr PageId kMedian = Define(53);                        // "Median"
inline constexpr PageId kWmmr = Define(54);                          // "WMMR (Median Type)"
inline constexpr PageId kBilateralFilter = Define(55);               // "Bilateral Filter"
inline constexpr PageId kIsophoteSmoothing = Define(56);             // "Isophote Smoothing"
inline constexpr PageId kJensenEdgeEnhancement = Define(57);         // "Jensen Edge Enhancement"
inline constexpr PageId kUnsharpMask = Define(58);                   // "Unsharp Mask"
inline constexpr PageId kGaussianBlur = Define(59);                  // "Gaussian Blur"
inline constexpr PageId kPoissonSharpener = Define(84);              // "PoissonSharpener"
inline constexpr PageId kXsharpen = Define(105);                     // "Xsharpen"
inline constexpr PageId kBlurSharpen2 = Define(124);                 // "Blur/Sharpen 2"
inline constexpr PageId kTschumperleRegularization = Define(135);    // "Tschumperle Regularization"
inline constexpr PageId kShockFilter = Define(136);                  // "Weickert Shock Filter"
inline constexpr PageId kDeconvolution = Define(137);                // "Deconvolution"
inline constexpr PageId kRegularizationWeights1 = Define(138);       // "Regularization Weights 1"
inline constexpr PageId kRegularizationWeights2 = Define(139);       // "Regularization Weights 2"
inline constexpr PageId kPeriodicSmoothing = Define(140);            // "Periodic Smoothing"
inline constexpr PageId kIndexOffsets = Define(141);                 // "Index Offsets"
inline constexpr PageId kNlMeans = Define(142);                      // "NL Means"
// clang-format on
}  // namespace page
