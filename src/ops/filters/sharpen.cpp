// The sharpeners of the image window: the pages, F2/F3, Ctrl and programs through
// RunFloatOperation, then the driver on the current layer with the Cond flag and, for
// Unsharp Mask, Xsharpen and Jensen, the painted selection (when it has storage). Only the Poisson
// Sharpener ticks and can be cancelled; a cancel keeps the image the window had.
#include "numeric/solvers/sharpen.h"
#include "ops/filters/fpjensen.h"
#include "ops/filters/fpsharpen.h"
#include "ops/filters/selection.h"

#include <algorithm>

#include "app/imageview.h"
#include "image/finiteimage.h"
#include "ops/filters/handlers.h"
#include "params/blocks/blur.h"
#include "params/blocks/periodic.h"
#include "platform/progress.h"

void OnUnsharpMask(CImageView& v, int id) {
  v.RunFloatOperation(id, [&v](fpbuffer& image) {
    const BlurParams& p = LiveBlock<BlurParams>();
    int64_t written = -1;
    unsharp(image, UnsharpSmoother(p.unsharpMode), p.unsharpRadius, UnsharpResponse,
            p.unsharpAmount, p.unsharpBlurThreshold, p.unsharpNoOpThreshold,
            p.unsharpSharpeningThreshold, PaintedSelection(v), LiveConditional(), &written);
    ReportNonFinite(image, written);
  });
}

void OnXsharpen(CImageView& v, int id) {
  v.RunFloatOperation(id, [&v](fpbuffer& image) {
    const BlurParams& p = LiveBlock<BlurParams>();
    xsharpen(image, p.xsharpenWindowSize, p.xsharpenThreshold, p.xsharpenAmount,
             p.xsharpenIterations, PaintedSelection(v), LiveConditional());
  });
}

void OnJensenEdgeEnhancement(CImageView& v, int id) {
  v.RunFloatOperation(id, [&v](fpbuffer& image) {
    const BlurParams& p = LiveBlock<BlurParams>();
    // Each iteration starts from the edge candidates the one before left in the mask.
    for (int i = 0; i < p.jensenEdgeIterations; ++i) {
      PollBetweenPasses();
      jensenedges(image, p.jensenEdgeParameter1, p.jensenEdgeParameter2, p.jensenEdgeBlurring,
                  p.jensenEdgeWindowSize, p.jensenEdgeDominantChannel, p.jensenEdgeMode != 0,
                  PaintedSelection(v), LiveConditional(), p.jensenEdgeSegments,
                  p.jensenEdgeDefringing != 0);
    }
  });
}

void OnPoissonSharpener(CImageView& v, int id) {
  v.RunFloatOperation(id, [](fpbuffer& image) {
    const BlurParams& p = LiveBlock<BlurParams>();
    poissonsharpen(image, p.poissonIterations, p.poissonSharpeningAmount, p.poissonScaleFactor,
                   LiveConditional());
  });
}

void OnPeriodicSmoothing(CImageView& v, int id) {
  v.RunFloatOperation(id, [](fpbuffer& image) {
    const PeriodicParams& p = LiveBlock<PeriodicParams>();
    const int count = p.periodicPoints < 0 ? 0 : std::min<int>(p.periodicPoints, p.kMaxPoints);
    periodicsmooth(image, p.periodicDx, p.periodicDy, count, p.periodicFunction,
                   p.periodicIterations, LiveConditional());
  });
}
