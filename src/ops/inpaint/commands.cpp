#include "app/flags.h"
#include "app/imageview.h"
#include "numeric/solvers/inpaint.h"
#include "ops/inpaint/fpinpaint.h"
#include "ops/inpaint/handlers.h"
#include "ops/inpaint/inpaint.h"
#include "params/blocks/inpaint.h"
#include "params/blocks/layer.h"
#include "params/dialog2.h"
#include "params/pageids/layer.h"
#include "params/pageids/mask.h"
#include "platform/errors.h"

namespace {
// The menu path of the commands that only become the F2 operation: the page (under
// automatic query) and, on OK, the selection.
void SelectFromPage(CImageView& v, int id, PageId page) {
  Flags().CtrlHeld = false;
  if (Dialog2(LiveSettings()).RunPage(page, 1, 0) == DialogResult::Ok) v.SelectOperation(id, true);
}

// Runs the operation on the current layer with the window's selection, when it has one.
template <class Run>
void RunWithSelection(CImageView& v, int id, Run run) {
  if (!v.PrepareOperation(id) || !v.HasFloat()) return;
  bitmask* selection = v.selection.present() ? &v.selection : nullptr;
  v.RunOnFloat([&](fpbuffer& layer) { run(layer, selection); });
}
}  // namespace

void OnTschumperleInpainting(CImageView& v, int id) {
  // Only F2 inpaints: the menu and F3 show the page and make the command current.
  if (!Flags().F2Active) return SelectFromPage(v, id, page::kTschumperleInpainting);
  RunWithSelection(v, id, [](fpbuffer& layer, bitmask* selection) {
    const InpaintParams& p = LiveBlock<InpaintParams>();
    tschumperleinpaint(layer, p.stepIterations, p.inpaintStandardDeviation, p.stepSize, selection,
                       p.inpaintDominantChannel, p.recalculationInterval, p.inpaintMode,
                       p.initialize != 0, p.inpaintParameter, p.initializationExitTolerance);
  });
}

void OnMaskEnlargementForTschumperle(CImageView& v, int id) {
  if (!v.PrepareOperation(id, nullptr, 15) || !v.HasFloat()) return;
  const InpaintParams p = LiveBlock<InpaintParams>();
  const int s = p.enlargementScale;
  const fpbuffer& image = v.currentLayer();
  if (s < 1 || image.width % s != 0 || image.height % s != 0) {
    throw TextException(
        "This image was not enlarged by specified\nscale therefore no action will be "
        "taken.\n\nPlease, read instructions in manual.");
  }
  v.RunOnFloat([&](fpbuffer& layer) {
    gridmask(layer.mask, s, layer.width, layer.height, p.evenScaleOffset);
  });
}

void OnSeamlessCloning(CImageView& v, int id) {
  const CommandFlags& f = Flags();
  if (!f.F2Active && !f.F3Active) return SelectFromPage(v, id, page::kBlendedTransfer);
  RunWithSelection(v, id, [&v](fpbuffer& layer, bitmask* selection) {
    const LayerParams& p = LiveBlock<LayerParams>();
    SeamlessClone(layer, v.otherLayer(), p.cloningIterations, p.insideWeight, p.outsideWeight,
                  p.cloningMode, selection);
  });
}
