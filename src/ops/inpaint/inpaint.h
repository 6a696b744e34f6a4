#pragma once
// The handlers of the inpainting commands of the Paint menu and of seamless cloning.
#include <array>

#include "image/fpbuffer.h"

class CImageView;

namespace ops::inpaint {
void Bind();
// Whether any, or all, of a texture model's six matrices are held.
bool AnyHeld(const std::array<matrix, 6>& model);
bool AllHeld(const std::array<matrix, 6>& model);
}  // namespace ops::inpaint

// The texture model: per channel 0-2 its coefficients, then its residuals. There is one for
// the process: recorded in one window, it fills regions in any window.
std::array<matrix, 6>& TextureModel();

void OnTschumperleInpainting(CImageView& v, int id);
void OnMaskEnlargementForTschumperle(CImageView& v, int id);
void OnSeamlessCloning(CImageView& v, int id);
void OnRecordTexture(CImageView& v, int id);
void OnTextureInpainting(CImageView& v, int id);
