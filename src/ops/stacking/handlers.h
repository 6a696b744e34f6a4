#pragma once
// The command handlers of the Stacking menu and the Layer menu's matching and alignment commands,
// bound in bindings.cpp. Only the binding table, the files defining them and the code that calls
// one directly include this, so that adding a handler rebuilds those alone.
class CImageView;

// Defined in align.cpp.
void OnCreateAlignmentTemplate(CImageView& v, int id);
void OnDestroyAlignmentTemplate(CImageView& v, int id);
void OnFastTranslational(CImageView& v, int id);
void OnBlockAlign(CImageView& v, int id);
void OnBlockAlignLayers(CImageView& v, int id);
// Defined in align2pt.cpp.
void OnAlign2Pt(CImageView& v, int id);
// Defined in sharpest.cpp.
void OnCombineSharpestFeatures(CImageView& v, int id);
// Defined in stack.cpp.
void OnStacking(CImageView& v, int id);
// Defined in matching.cpp.
void OnLsMatch2(CImageView& v, int id);
void OnLsMatch1(CImageView& v, int id);
void OnLadMatch1(CImageView& v, int id);
void OnWaveletMatch(CImageView& v, int id);
void OnMatchLevels(CImageView& v, int id);
// Defined in templates.cpp.
void OnCreateBrightnessContrastTemplate(CImageView& v, int id);
void OnDestroyBrightnessContrastTemplate(CImageView& v, int id);
void OnAdjustment(CImageView& v, int id);
// Defined in tonemap.cpp.
void OnToneMap1(CImageView& v, int id);
void OnToneMap2(CImageView& v, int id);
