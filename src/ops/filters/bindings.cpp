// The Blur/Sharpen menu's binding table. The rows keep the update handlers of their
// descriptors' enable rules.
#include <cstdlib>

#include "app/imageview.h"
#include "ops/filters/blur.h"
#include "ops/filters/deconv.h"
#include "ops/filters/local.h"
#include "ops/filters/noise.h"
#include "ops/filters/pde.h"
#include "ops/filters/sharpen.h"
#include "ops/filters/smoothing.h"
#include "params/commandids.h"

namespace ops::filters {
namespace {
// A noise profile is measured on a drag of at least 50 x 50 pixels.
void OnUpdateCreateNoiseProfile(CImageView& v, CommandState& s, int) {
  s.Enable(v.HasFloat() && std::abs(v.dragEnd.x - v.dragStart.x) >= 50 &&
           std::abs(v.dragEnd.y - v.dragStart.y) >= 50);
}

void OnUpdateNoiseProfile(CImageView& v, CommandState& s, int) {
  s.Enable(v.HasFloat() && HasNoiseProfile(v));
}
}  // namespace

void Bind() {
  using Id = CommandId;
  static const CommandEntry rows[] = {
      // Gaussian and motion blur (blur.cpp)
      {Id::GaussianBlur, OnGaussianBlur, nullptr, RestorePoint::None},
      {Id::MotionBlur, OnMotionBlur, nullptr},
      // Local filters and NL Means (local.cpp)
      {Id::Fast3x3Average, OnFastAverage, nullptr},
      {Id::LensBlur, OnLensBlur, nullptr},
      {Id::Median, OnMedian, nullptr},
      {Id::WeightedMajorityWithMinimumRange, OnWeightedMajority, nullptr},
      {Id::BilateralFilter, OnBilateralFilter, nullptr},
      {Id::NlMeans, OnNlMeans, nullptr},
      // Sharpeners and Periodic Smoothing (sharpen.cpp)
      {Id::UnsharpMask, OnUnsharpMask, nullptr, RestorePoint::None},
      {Id::Xsharpen, OnXsharpen, nullptr},
      {Id::JensenEdgeEnhancement, OnJensenEdgeEnhancement, nullptr},
      {Id::PoissonSharpener, OnPoissonSharpener, nullptr},
      {Id::PeriodicSmoothing, OnPeriodicSmoothing, nullptr},
      // Regularized deconvolution (deconv.cpp)
      {Id::RegularizedDeconvolution, OnRegularizedDeconvolution, nullptr},
      // Scan-path smoothing (smoothing.cpp)
      {Id::HysteresisSmoothing, OnHysteresisSmoothing, nullptr},
      {Id::FastBilateralApproximation, OnFastBilateralApproximation, nullptr},
      // Noise profiles and Fast Noise Removal (noise.cpp)
      {Id::CreateNoiseProfile, OnCreateNoiseProfile, OnUpdateCreateNoiseProfile},
      {Id::FastNoiseRemoval, OnFastNoiseRemoval, OnUpdateNoiseProfile},
      {Id::SaveNoiseProfile, OnSaveNoiseProfile, OnUpdateNoiseProfile},
      {Id::LoadNoiseProfile, OnLoadNoiseProfile, nullptr},
      // Orientation-steered filters (pde.cpp)
      {Id::ShockFilter, OnShockFilter, nullptr},
      {Id::TschumperleRegularization, OnTschumperleRegularization, nullptr},
      {Id::IsophoteSmoothing, OnIsophoteSmoothing, nullptr},
  };
  CImageView::RegisterCommands(rows);
}
}  // namespace ops::filters
