#pragma once
// The command handlers of the inpainting, cloning and texture commands, bound in bindings.cpp. Only
// the binding table, the files defining them and the code that calls one directly include this, so
// that adding a handler rebuilds those alone.
class CImageView;

// Defined in commands.cpp.
void OnTschumperleInpainting(CImageView& v, int id);
void OnMaskEnlargementForTschumperle(CImageView& v, int id);
void OnSeamlessCloning(CImageView& v, int id);
// Defined in texture.cpp.
void OnRecordTexture(CImageView& v, int id);
void OnTextureInpainting(CImageView& v, int id);
