#pragma once
// The command handlers of the Blur/Sharpen menu, bound in bindings.cpp. Only the
// binding table, the files defining them and the code that calls one directly include
// this, so that adding a handler rebuilds those alone.
class CImageView;

// Defined in blur.cpp.
void OnGaussianBlur(CImageView& v, int id);
void OnMotionBlur(CImageView& v, int id);
// Defined in deconv.cpp.
void OnRegularizedDeconvolution(CImageView& v, int id);
// Defined in local.cpp.
void OnFastAverage(CImageView& v, int id);
void OnLensBlur(CImageView& v, int id);
void OnMedian(CImageView& v, int id);
void OnWeightedMajority(CImageView& v, int id);
void OnBilateralFilter(CImageView& v, int id);
void OnNlMeans(CImageView& v, int id);
// Defined in noise.cpp.
void OnCreateNoiseProfile(CImageView& v, int id);
void OnFastNoiseRemoval(CImageView& v, int id);
void OnSaveNoiseProfile(CImageView& v, int id);
void OnLoadNoiseProfile(CImageView& v, int id);
// Defined in pde.cpp.
void OnShockFilter(CImageView& v, int id);
void OnTschumperleRegularization(CImageView& v, int id);
void OnIsophoteSmoothing(CImageView& v, int id);
// Defined in sharpen.cpp.
void OnUnsharpMask(CImageView& v, int id);
void OnXsharpen(CImageView& v, int id);
void OnPoissonSharpener(CImageView& v, int id);
void OnPeriodicSmoothing(CImageView& v, int id);
void OnJensenEdgeEnhancement(CImageView& v, int id);
// Defined in smoothing.cpp.
void OnHysteresisSmoothing(CImageView& v, int id);
void OnFastBilateralApproximation(CImageView& v, int id);
