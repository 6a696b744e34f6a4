// Texture inpainting: Record Texture fits a causal autoregressive model of channels 0-2 to a
// dragged rectangle, the F2 operation fills a region with texture synthesised from it.
#include <algorithm>
#include <utility>

#include "app/flags.h"
#include "app/imageview.h"
#include "image/opscope.h"
#include "numeric/solvers/texture.h"
#include "ops/inpaint/handlers.h"
#include "ops/inpaint/inpaint.h"
#include "params/blocks/inpaint.h"
#include "platform/errors.h"

namespace {
// The neighbourhood the model was fitted with: a fill must read exactly as many predictors
// as there are coefficients, whatever the settings say by then.
struct Neighbourhood {
  int w = 0;
  int h = 0;
};
Neighbourhood& FittedNeighbourhood() {
  static Neighbourhood n;
  return n;
}
}  // namespace

bool ops::inpaint::AnyHeld(const std::array<matrix, 6>& model) {
  return std::any_of(model.begin(), model.end(), [](const matrix& m) { return m.n > 0; });
}
bool ops::inpaint::AllHeld(const std::array<matrix, 6>& model) {
  return std::all_of(model.begin(), model.end(), [](const matrix& m) { return m.n > 0; });
}

using ops::inpaint::AllHeld;
using ops::inpaint::AnyHeld;

std::array<matrix, 6>& TextureModel() {
  static std::array<matrix, 6> model;
  return model;
}

fpbuffer& recordtexture(fpbuffer& fb, std::array<matrix, 6>& model, int x0, int y0, int W, int H,
                        int w, int h) {
  if (x0 < 0 || y0 < 0 || W < 1 || H < 1 || x0 + int64_t(W) > fb.width ||
      y0 + int64_t(H) > fb.height || fb.channels < 3) {
    return fb;
  }
  std::array<matrix, 6> fitted;
  matrix sample(W, H);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < H; ++y) std::copy_n(fb.plane[c].z[y0 + y] + x0, W, sample.z[y]);
    texturemodel(sample, fitted[size_t(c)], fitted[size_t(c) + 3], w, h);
  }
  if (!AllHeld(fitted)) return fb;
  for (size_t i = 0; i < 6; ++i) model[i] = std::move(fitted[i]);
  return fb;
}

fpbuffer& texturefill(fpbuffer& fb, const std::array<matrix, 6>& model, int w, int h,
                      bitmask* selection, bool cond) {
  if (!AllHeld(model)) return fb;
  const OperationScope scope(fb, selection, cond);
  for (int c = 0; c < 3; ++c) {
    if (!scope.processes(c)) continue;
    texturefill(fb.plane[c], model[size_t(c)], model[size_t(c) + 3], scope.mask(), w, h);
  }
  return fb;
}

void OnRecordTexture(CImageView& v, int id) {
  std::array<matrix, 6>& model = TextureModel();
  // The same command destroys a model that exists, and forgets the drag it came from.
  if (AnyHeld(model)) {
    for (matrix& m : model) m.free();
    FittedNeighbourhood() = {};
    v.dragStart = v.dragEnd = {0, 0};
    return;
  }
  if (!v.PrepareOperation(id) || !v.HasFloat()) return;
  const InpaintParams& p = LiveBlock<InpaintParams>();
  const int w = p.autoregressiveWidth, h = p.autoregressiveHeight;
  // The drag may predate a crop or a resize: only the part inside the image is a sample.
  const fpbuffer& image = v.currentLayer();
  const int x0 = std::max(0, std::min(v.dragStart.x, v.dragEnd.x));
  const int y0 = std::max(0, std::min(v.dragStart.y, v.dragEnd.y));
  const int x1 = std::min(image.width - 1, std::max(v.dragStart.x, v.dragEnd.x));
  const int y1 = std::min(image.height - 1, std::max(v.dragStart.y, v.dragEnd.y));
  const int64_t W = int64_t(x1) - x0 + 1, H = int64_t(y1) - y0 + 1;
  if (W <= w || H <= h)
    throw TextException("The texture sample must be larger than the autoregressive neighbourhood.");
  v.RunOnFloat(
      [&](fpbuffer& layer) {
        recordtexture(layer, model, x0, y0, int(W), int(H), w, h);
        if (AllHeld(model)) FittedNeighbourhood() = {w, h};
      },
      true, true);
}

void OnTextureInpainting(CImageView& v, int id) {
  CommandFlags& f = Flags();
  if (!f.F2Active && !f.F3Active) {
    f.CtrlHeld = false;
    v.SelectOperation(id, true);
    return;
  }
  if (!v.PrepareOperation(id) || !v.HasFloat()) return;
  const Neighbourhood n = FittedNeighbourhood();
  v.RunOnFloat([&](fpbuffer& layer) {
    bitmask* selection = v.selection.present() ? &v.selection : nullptr;
    texturefill(layer, TextureModel(), n.w, n.h, selection, LiveConditional());
  });
}
