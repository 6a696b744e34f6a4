#pragma once
// Stacking mode "Pyramid Fusion": every pixel of every exposure weighed by its local
// contrast, colour saturation and well-exposedness, the exposures' Laplacian pyramids
// blended with the Gaussian pyramids of the normalised weights, and optionally the
// luminance rebuilt from blended gradients.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/fpbuffer.h"
#include "numeric/core/matrixfile.h"
#include "ops/stacking/stack.h"
#include "params/blocks/stack.h"

class CImageView;

// The weight of a pixel: W = b c + c s + d e + a c s e, from its contrast c (raised to
// wc; wc < 0 is "Infinity", where the contrast plane already holds 0 or 1), saturation s
// (raised to ws) and well-exposedness e (a bell of width sigma x 255 about mid, raised to
// we). A term whose exponent is 0 or whose coefficients are both 0 is not in use: it adds
// nothing and counts 1 in the product.
struct FusionWeightParams {
  float wc = 1, ws = 1, we = 1;
  float a = 1, b = 0, c = 0, d = 0;
  float sigma = 0.1f, mid = 127.5f;
  int contrastMode = 0;

  bool contrastInUse() const { return wc != 0 && (b != 0 || a != 0); }
  bool saturationInUse() const { return ws != 0 && (c != 0 || a != 0); }
  bool exposureInUse() const { return we != 0 && (d != 0 || a != 0); }
};

namespace ops::stacking {
inline constexpr int kFusionPyramidLimit = 4;

// The weight parameters of the stacking block.
FusionWeightParams FusionWeightsOf(const StackParams& p);

// One run of the fusion. Each accepted image's channels, contrast and weight planes wait
// between the passes: in memory while the planes waiting stay within the run's budget,
// else in scratch files, so that a large run keeps only one image and the blended pyramids
// in memory at a time. The files go when the run ends, however it ends.
class ExposureFusion {
 public:
  using Status = std::function<void(const std::string&)>;
  // poissonIterations 0 skips the gradient pass; sharpening above 1 raises the finest
  // gradient levels; memoryBudget: the bytes of planes kept waiting in memory at most (0
  // parks every plane in its file).
  ExposureFusion(const FusionWeightParams& weights, int poissonIterations, float sharpening,
                 Status status, uint64_t memoryBudget = 0);
  // The next accepted image (channels 0-2 in RGB; parked, not changed).
  void add(fpbuffer& image);
  // The blend of the images added so far into image, which has their size and is in RGB
  // (and stays in it). A cancel during the gradient pass ends that pass only: the result
  // is whole.
  void combine(fpbuffer& image);
  int count() const { return count_; }

 private:
  void show(const char* text, int k) const;
  // Parks plane m as the numbered plane (prefix, k): in memory while the budget lasts (taken
  // over when `move`, else copied), else in its scratch file.
  void park(const char* prefix, int k, matrix& m, bool move);
  // m = the parked plane (prefix, k). With `take` a plane in memory is handed over and
  // forgotten, so m must be a plane of its own (no image's channel, which views borrow);
  // removeFile removes a scratch file once read.
  void fetch(const char* prefix, int k, matrix& m, bool take, bool removeFile);

  FusionWeightParams p_;
  int iterations_;
  float sharpening_;
  Status status_;
  int count_ = 0;
  matrix runningMax_;
  std::deque<ScratchFiles> files_;
  uint64_t budget_;
  uint64_t heldBytes_ = 0;
  std::map<std::string, matrix> held_;
};

// One run over frames held in memory, each given to the run as the load loop would hand
// it over; the blend in RGB.
fpbuffer FuseFrames(const std::vector<fpbuffer>& frames, const FusionWeightParams& weights,
                    int poissonIterations, float sharpening, uint64_t memoryBudget = 0);

// The load loop's steps of the mode for a window; remembered is the colour space the
// result returns to. Coefficients A, B, C, D all 0 make A 1 in the settings first.
StackSteps FusionSteps(CImageView& v, CSpaceCode remembered);
}  // namespace ops::stacking

// Exposure fusion (ops/stacking, fusion.cpp), on channels 0-2 in RGB. localcontrast:
// k = the contrast of every pixel against its 8 neighbours (mirrored borders) averaged
// over the channels, by mode: 1 the distance to their mean, 2 their RMS difference, any
// other the largest difference; with wc < 0 runningMax (made and zeroed when empty)
// keeps the largest k of all calls. fusionweight: w = the pixels' weights from the
// contrast plane k, added into sum (both made, sum zeroed, when empty).
const fpbuffer& localcontrast(const fpbuffer& fb, matrix& k, matrix& runningMax, float wc,
                              int mode);
const fpbuffer& fusionweight(const fpbuffer& fb, matrix& w, matrix& sum, const matrix& k,
                             const FusionWeightParams& p);
