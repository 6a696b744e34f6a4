// Combine Sharpest Features: the current layer keeps, pixel by pixel, the stronger of its
// own and the other layer's gradients and is rebuilt from them.
#include "ops/stacking/sharpest.h"

#include <algorithm>
#include <vector>

#include "app/imageview.h"
#include "image/opscope.h"
#include "numeric/solvers/cgsolve.h"
#include "numeric/solvers/pyramid.h"
#include "ops/stacking/handlers.h"
#include "params/blocks/layer.h"
#include "platform/progress.h"

namespace {
constexpr int kPyramidLimit = 4;
}  // namespace

fpbuffer& combinesharpest(fpbuffer& fb, const fpbuffer& other, int iterations, bool usePyramid,
                          bool cond) {
  if (fb.n == 0) return fb;
  // A fourth channel of a four-channel space may have no plane: only channels both images
  // hold whole are merged.
  const OperationScope scope(fb, nullptr, cond, ScopeRule{ScopeChannels::ByCond, false});
  std::vector<int> merged;
  for (int c = 0; c < std::min(fb.channels, other.channels); ++c) {
    const matrix& a = fb.plane[c];
    const matrix& b = other.plane[c];
    if (scope.processes(c) && a.n == fb.n && b.nx == a.nx && b.ny == a.ny) merged.push_back(c);
  }
  StartProgress(float(iterations) * float(merged.size()));
  for (const int c : merged) {
    matrix& a = fb.plane[c];
    const matrix& b = other.plane[c];
    if (usePyramid) {
      matrixarray gauss, a1, a2, b1, b2;
      gradpyramid(a, gauss, a1, a2, kPyramidLimit, true);
      gradpyramid(b, gauss, b1, b2, kPyramidLimit, true);
      keeplargergradients(a1, a2, b1, b2);
      pyramidcg(a, iterations, a1, a2, kPyramidLimit, true);
    } else {
      matrix a1, a2, b1, b2;
      diagdiff(a, a1, a2, false);
      diagdiff(b, b1, b2, false);
      KeepLargerGradients(a1, a2, b1, b2);
      poissoncg(a, iterations, a1, a2);
    }
  }
  return fb;
}

void OnCombineSharpestFeatures(CImageView& v, int id) {
  v.RunFloatOperation(id, [&v](fpbuffer& image) {
    const LayerParams& p = LiveBlock<LayerParams>();
    combinesharpest(image, v.otherLayer(), p.cloningIterations, p.usePyramid != 0,
                    LiveConditional());
  });
}
