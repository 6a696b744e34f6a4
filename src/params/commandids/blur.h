/*
 * Lists the Blur/Sharpen menu's commands as X(Name, number) rows in ascending number order, from
 * 4021 to 4306; ZEP_COMMAND_MENUS files the list under BlurSharpen.
 */
#pragma once
// The commands of the Blur/Sharpen menu.
#include "params/commandid.h"

// clang-format off
#define ZEP_BLUR_COMMAND_IDS(X) \
  X(Fast3x3Average, 4021) \
  X(IsophoteSmoothing, 4034) \
  X(JensenEdgeEnhancement, 4035) \
  X(BilateralFilter, 4060) \
  X(LensBlur, 4061) \
  X(Median, 4062) \
  X(WeightedMajorityWithMinimumRange, 4063) \
  X(UnsharpMask, 4131) \
  X(GaussianBlur, 4164) \
  X(Xsharpen, 4178) \
  X(CreateNoiseProfile, 4201) \
  X(FastNoiseRemoval, 4202) \
  X(SaveNoiseProfile, 4204) \
  X(LoadNoiseProfile, 4205) \
  X(MotionBlur, 4207) \
  X(TschumperleRegularization, 4210) \
  X(ShockFilter, 4211) \
  X(RegularizedDeconvolution, 4222) \
  X(PeriodicSmoothing, 4226) \
  X(NlMeans, 4235) \
  X(HysteresisSmoothing, 4274) \
  X(FastBilateralApproximation, 4275) \
  X(PoissonSharpener, 4306)
// clang-format on

namespace cmd {
// Each row becomes an inline constexpr CommandId in cmd, e.g. cmd::GaussianBlur{4164}, which a
// stored int can be compared with through operator==.
ZEP_BLUR_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
