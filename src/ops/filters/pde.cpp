// The orientation-steered filters of the image window: the page, F2, Ctrl and programs
// through RunFloatOperation, then the driver on the current layer with the painted
// selection (when it has storage) and the Cond flag. No message, no progress, no cancel.
#include "ops/filters/fppde.h"
#include "ops/filters/selection.h"

#include "app/flags.h"
#include "app/imageview.h"
#include "ops/filters/handlers.h"
#include "params/blocks/blur.h"
#include "params/blocks/regularization.h"

namespace {
// F3 of these commands has no inverse to replay: it is the menu call, page and all, and a
// program step recorded with it neither keeps nor restores the settings.
class F3AsMenuCall {
 public:
  F3AsMenuCall() : f3_(Flags().F3Active, false) {}

 private:
  FlagScope f3_;
};
}  // namespace

void OnShockFilter(CImageView& v, int id) {
  const F3AsMenuCall menuCall;
  v.RunFloatOperation(id, [&v](fpbuffer& image) {
    const RegularizationParams& p = LiveBlock<RegularizationParams>();
    shockfilter(image, p.shockIterations, p.shockStdDev, p.shockEdgeFactor, p.shockStepSize,
                PaintedSelection(v), LiveConditional());
  });
}

void OnTschumperleRegularization(CImageView& v, int id) {
  const F3AsMenuCall menuCall;
  v.RunFloatOperation(id, [&v](fpbuffer& image) {
    const RegularizationParams& p = LiveBlock<RegularizationParams>();
    tschumperle(image, p.tschumperleIterations, p.tschumperleStdDev, p.tschumperleBlurStep,
                p.tschumperleEdgeStep, p.tschumperleBlurParameter, p.tschumperleEdgeParameter,
                p.tschumperleMode, p.tschumperleRecalcInterval, PaintedSelection(v));
  });
}

void OnIsophoteSmoothing(CImageView& v, int id) {
  v.RunFloatOperation(id, [&v](fpbuffer& image) {
    const BlurParams& p = LiveBlock<BlurParams>();
    isophote(image, p.isophoteIterations, p.isophoteCoefficient, p.isophoteModulus,
             p.isophoteOffset, p.isophoteMode, PaintedSelection(v), LiveConditional());
  });
}
