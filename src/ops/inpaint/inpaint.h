#pragma once
// The handlers of the inpainting commands of the Paint menu and of seamless cloning.
#include <array>

#include "image/fpbuffer.h"
#include "numeric/core/matrix.h"

class CImageView;
class bitmask;
class fpbuffer;

namespace ops::inpaint {
void Bind();
// Whether any, or all, of a texture model's six matrices are held.
bool AnyHeld(const std::array<matrix, 6>& model);
bool AllHeld(const std::array<matrix, 6>& model);
}  // namespace ops::inpaint

// The texture model: per channel 0-2 its coefficients, then its residuals. There is one for
// the process: recorded in one window, it fills regions in any window.
std::array<matrix, 6>& TextureModel();

// Texture inpainting (texture.cpp); model holds coefficients 0-2, then
// residuals 0-2. recordtexture fits channels 0-2 (whatever the visible channels) on the
// W x H rectangle from column x0, row y0, which lies inside the image; the model changes
// only when all three fits are done. texturefill fills channels 0-2 under the operation
// scope (Cond, the image mask, the selection); nothing unless all six hold data.
fpbuffer& recordtexture(fpbuffer& fb, std::array<matrix, 6>& model, int x0, int y0, int W, int H,
                        int w, int h);
fpbuffer& texturefill(fpbuffer& fb, const std::array<matrix, 6>& model, int w, int h,
                      bitmask* selection, bool cond);
