// The Blur/Sharpen menu's binding table. The rows keep the update handlers of their
// descriptors' enable rules.
#include <cstdlib>

#include "app/imageview.h"
#include "ops/filters/blur.h"
#include "ops/filters/deconv.h"
#include "ops/filters/handlers.h"
#include "ops/filters/noise.h"
#include "params/commandids/blur.h"

namespace ops::filters {
namespace {
// A noise profile is measured on a drag of at least 50 x 50 pixels.
void OnUpdateCreateNoiseProfile(CImageView& v, CommandState& s, int) {
  s.Require(v.HasFloat(), why_not::kNoFloat);
  s.Require(
      std::abs(v.dragEnd.x - v.dragStart.x) >= 50 && std::abs(v.dragEnd.y - v.dragStart.y) >= 50,
      "No square of at least 50 x 50 pixels has been dragged with the right button");
}

void OnUpdateNoiseProfile(CImageView& v, CommandState& s, int) {
  s.Require(v.HasFloat(), why_not::kNoFloat);
  s.Require(HasNoiseProfile(v), "No noise profile in this window");
}
}  // namespace

void Bind() {
  static const CommandEntry rows[] = {
      // Gaussian and motion blur (blur.cpp)
      {cmd::GaussianBlur, OnGaussianBlur, nullptr, RestorePoint::None},
      {cmd::MotionBlur, OnMotionBlur, nullptr},
      // Local filters and NL Means (local.cpp)
      {cmd::Fast3x3Average, OnFastAverage, nullptr},
      {cmd::LensBlur, OnLensBlur, nullptr},
      {cmd::Median, OnMedian, nullptr},
      {cmd::WeightedMajorityWithMinimumRange, OnWeightedMajority, nullptr},
      {cmd::BilateralFilter, OnBilateralFilter, nullptr},
      {cmd::NlMeans, OnNlMeans, nullptr},
      // Sharpeners and Periodic Smoothing (sharpen.cpp)
      {cmd::UnsharpMask, OnUnsharpMask, nullptr, RestorePoint::None},
      {cmd::Xsharpen, OnXsharpen, nullptr},
      {cmd::JensenEdgeEnhancement, OnJensenEdgeEnhancement, nullptr},
      {cmd::PoissonSharpener, OnPoissonSharpener, nullptr},
      {cmd::PeriodicSmoothing, OnPeriodicSmoothing, nullptr},
      // Regularized deconvolution (deconv.cpp)
      {cmd::RegularizedDeconvolution, OnRegularizedDeconvolution, nullptr},
      // Scan-path smoothing (smoothing.cpp)
      {cmd::HysteresisSmoothing, OnHysteresisSmoothing, nullptr},
      {cmd::FastBilateralApproximation, OnFastBilateralApproximation, nullptr},
      // Noise profiles and Fast Noise Removal (noise.cpp)
      {cmd::CreateNoiseProfile, OnCreateNoiseProfile, OnUpdateCreateNoiseProfile},
      {cmd::FastNoiseRemoval, OnFastNoiseRemoval, OnUpdateNoiseProfile},
      {cmd::SaveNoiseProfile, OnSaveNoiseProfile, OnUpdateNoiseProfile},
      {cmd::LoadNoiseProfile, OnLoadNoiseProfile, nullptr},
      // Orientation-steered filters (pde.cpp)
      {cmd::ShockFilter, OnShockFilter, nullptr},
      {cmd::TschumperleRegularization, OnTschumperleRegularization, nullptr},
      {cmd::IsophoteSmoothing, OnIsophoteSmoothing, nullptr},
  };
  CImageView::RegisterCommands(rows);
}
}  // namespace ops::filters
