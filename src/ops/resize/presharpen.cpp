// Presharpening of a layer with a kernel of the shipped table, and its command.
#include "numeric/resample/presharpen.h"
#include "app/imageview.h"
#include "image/opscope.h"
#include "numeric/core/matrix.h"
#include "numeric/resample/kernelfile.h"
#include "ops/resize/handlers.h"
#include "ops/resize/resize.h"
#include "params/blocks/resize.h"
#include "platform/errors.h"

fpbuffer& presharpen(fpbuffer& fb, int model, int scale, float amount, bool activeOnly) {
  if (model < 0 || model > 4) throw TextException("Error.\nShrinkmode out of range.");
  if (scale < 2 || scale > 9) throw TextException("Error.\nSize out of range.");
  matrix table, kernel;
  const std::string problem = ReadKernelTable(table);
  if (!problem.empty()) {
    // A zero kernel would blacken the picture: the layer stays as it is.
    throw TextException(problem + "\nError.\nA file included with ZEP.ZIP is missing.");
  }
  LoadKernel(kernel, table, model, scale);
  const OperationScope scope(fb, nullptr, activeOnly, {ScopeChannels::ByCond, false});
  for (int c = 0; c < fb.channels; ++c) {
    if (!scope.processes(c)) continue;
    const matrix copy = fb.plane[c];
    presharpen(fb.plane[c], copy, kernel, amount);
  }
  return fb;
}

void OnPresharpen(CImageView& v, int id) {
  v.RunFloatOperation(id, [](fpbuffer& image) {
    const ResizeParams& p = LiveBlock<ResizeParams>();
    presharpen(image, p.presharpenReductionModel, p.presharpenScaleFactor, p.presharpeningAmount,
               LiveConditional());
  });
}
