#pragma once
// Noise profiles and Fast Noise Removal of the Blur/Sharpen menu: a profile is measured on a
// homogeneous patch of one image, may be saved and loaded, and thresholds the a-trous levels
// of any image.
#include <string>

#include "ops/filters/noiseprofile.h"

class CImageView;

// A window's noise profile and the file it was last saved to or loaded from. The window
// keeps them (CImageView::FamilyState) through every image change until it closes.
struct NoiseProfileState {
  NoiseProfile profile;
  std::string fileName;
};
NoiseProfile& ProfileOf(CImageView& v);
bool HasNoiseProfile(const CImageView& v);
