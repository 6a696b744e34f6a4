#pragma once
// The command handlers of the Geom menu, bound in bindings.cpp. Only the
// binding table, the files defining them and the code that calls one directly include
// this, so that adding a handler rebuilds those alone.
class CImageView;

namespace ops::geometry {
// Defined in commands.cpp.
void OnCrop(CImageView& v, int id);
void OnSetForCroppingTwoLayers(CImageView& v, int id);
void OnRotate90Degrees(CImageView& v, int id);
void OnSelectRotate90(CImageView& v, int id);
void OnVerticalFlip(CImageView& v, int id);
void OnHorizontalFlip(CImageView& v, int id);
void OnCreateBlankImage(CImageView& v, int id);
void OnManualOnePointRegistration(CImageView& v, int id);
// Every roll id: the layer, the distance and the Ctrl path come from the id.
void OnRoll(CImageView& v, int id);
// Defined in rotation.cpp.
void OnRotateArbitraryAngle(CImageView& v, int id);
void OnManualTwoPointRegistration(CImageView& v, int id);
void OnManualFourPointRegistration(CImageView& v, int id);
}  // namespace ops::geometry
