#pragma once
// The command handlers of the Layer menu's two-layer commands, bound in bindings.cpp. Only the
// binding table, the files defining them and the code that calls one directly include
// this, so that adding a handler rebuilds those alone.
class CImageView;

namespace ops::layers {
// Defined in commands.cpp.
void OnCreateSecondLayer(CImageView& v, int id);
void OnExchangeLayers(CImageView& v, int id);
void OnTopLayerEqualsBottomLayer(CImageView& v, int id);
void OnAddSubtractLayers(CImageView& v, int id);
void OnInterpolateExtrapolateLayers(CImageView& v, int id);
void OnMinimumMaximum(CImageView& v, int id);  // Minimum and Maximum
void OnGradientLensBlur(CImageView& v, int id);
void OnMatchCanvasSizes(CImageView& v, int id);
void OnTilingTopIntoBottom(CImageView& v, int id);
void OnToggleNormalView(CImageView& v, int id);
}  // namespace ops::layers
