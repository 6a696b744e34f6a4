/*
 * Works out which channels and pixels a per-channel operation may touch. The channel bits come
 * from the image's visible bits or all four. The pixel mask is the selection, the image mask, or
 * the selection narrowed in place by the image mask.
 */
#include "image/opscope.h"

#include "image/colorspace.h"
#include "numeric/core/bitmask.h"

namespace {
// Only a mask with storage and the image's exact size counts; anything else is treated as no mask.
bool FitsImage(const bitmask* m, const fpbuffer& image) {
  return m != nullptr && m->present() && m->width == image.width && m->height == image.height;
}
}  // namespace

OperationScope::OperationScope(fpbuffer& image, bitmask* selection, bool cond, ScopeRule rule) {
  channels_ = image.channels;
  bool visibleOnly =
      rule.channels == ScopeChannels::Visible || (rule.channels == ScopeChannels::ByCond && cond);
  bits_ = visibleOnly ? (image.code & cspace::kVisibleBits) : 0xFu;
  if (!rule.pixels) return;
  bitmask* chosen = FitsImage(selection, image) ? selection : nullptr;
  if ((cond || rule.maskWhateverCond) && rule.imageMask && FitsImage(&image.mask, image)) {
    // andwith rewrites the caller's selection itself, so the intersection outlives this scope.
    if (chosen)
      chosen->andwith(image.mask);
    else
      chosen = &image.mask;
  }
  mask_ = chosen;
}

bool OperationScope::selected(int64_t k) const {
  // No mask means every pixel; k is narrowed to int for getbit.
  return mask_ == nullptr || mask_->getbit(static_cast<int>(k));
}
