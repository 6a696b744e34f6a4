// The local window filters of the image window: the pages, F2/F3, Ctrl and programs through
// RunFloatOperation, then the filter on the current layer with the window's painted
// selection (when it has one) and the Cond flag.
#include "image/fpfilters.h"
#include "ops/filters/fplocal.h"
#include "ops/filters/selection.h"

#include "app/imageview.h"
#include "ops/filters/handlers.h"
#include "params/blocks/blur.h"
#include "platform/progress.h"

namespace {
// Called inside each operation's body rather than when the handler is entered, so a filter takes
// the values read as the operation runs.
BlurParams& Params() { return LiveBlock<BlurParams>(); }

// Passed to every filter here as its cond argument.
bool Cond() { return LiveConditional(); }
}  // namespace

void OnFastAverage(CImageView& v, int id) {
  v.RunFloatOperation(id, [](fpbuffer& image) {
    // A count of 0 or less runs no pass and leaves the layer unchanged. With a count of 3,
    // average3x3 runs three times, with a poll before each pass.
    for (int pass = 0; pass < Params().averageIterations; ++pass) {
      PollBetweenPasses();
      average3x3(image);
    }
  });
}

void OnLensBlur(CImageView& v, int id) {
  // Captures v by reference so that PaintedSelection(v) is read when the body runs.
  v.RunFloatOperation(id, [&v](fpbuffer& image) {
    const BlurParams& p = Params();
    lensblur(image, p.lensBlurIterations, p.lensBlurRadius, p.lensBlurMaskedInput != 0,
             PaintedSelection(v), Cond());
  });
}

void OnMedian(CImageView& v, int id) {
  v.RunFloatOperation(id, [&v](fpbuffer& image) {
    const BlurParams& p = Params();
    // Median alone takes a further flag for Gaussian-weighted ranking. The int flags become bool
    // through != 0.
    median(image, p.medianIterations, p.medianRadius, p.medianMaskedInput != 0, PaintedSelection(v),
           Cond(), p.medianGaussianWeighted != 0);
  });
}

void OnWeightedMajority(CImageView& v, int id) {
  v.RunFloatOperation(id, [&v](fpbuffer& image) {
    const BlurParams& p = Params();
    wmmr(image, p.wmmrIterations, p.wmmrRadius, p.wmmrMaskedInput != 0, PaintedSelection(v),
         Cond());
  });
}

void OnBilateralFilter(CImageView& v, int id) {
  v.RunFloatOperation(id, [&v](fpbuffer& image) {
    const BlurParams& p = Params();
    bilateral(image, p.bilateralSpreadFactor, p.bilateralIterations, p.bilateralWindowSize,
              p.bilateralDistribution, PaintedSelection(v), Cond(), p.bilateralUseMedian != 0);
  });
}

void OnNlMeans(CImageView& v, int id) {
  // No painted selection is passed here, so v is not captured. The trailing 3 goes to
  // RunFloatOperation as it stands.
  v.RunFloatOperation(
      id,
      [](fpbuffer& image) {
        const BlurParams& p = Params();
        nlmeans(image, p.nlMeansThreshold, p.nlMeansSearchRadius, p.nlMeansWindowRadius,
                p.nlMeansUseMedian != 0, p.nlMeansDistribution, p.nlMeansCombinedChannels != 0,
                Cond(), p.nlMeansUseModification != 0);
      },
      3);
}
