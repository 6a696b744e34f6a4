#pragma once
// The command handlers of the CSpace, Queue and Basic menus' colour and point commands and the
// Layer menu's Difference Statistics, bound in bindings.cpp. Only the binding table, the files
// defining them and the code that calls one directly include this, so that adding a handler
// rebuilds those alone.
class CImageView;

// Defined in colour.cpp.
void OnColourSpace(CImageView& v, int id);
void OnChannelToggle(CImageView& v, int id);
void OnRotateChannels(CImageView& v, int id);
void OnQueueEntry(CImageView& v, int id);
void OnEnterAverageColor(CImageView& v, int id);
void OnEnterMedianColor(CImageView& v, int id);
void OnEnterWmmrColor(CImageView& v, int id);
void OnSetImageToColor(CImageView& v, int id);
void OnAddSubtractColor(CImageView& v, int id);
void OnInterpolateExtrapolateColor(CImageView& v, int id);
// Defined in point.cpp.
void OnAddSubtractConstant(CImageView& v, int id);
void OnMultiplyDivideByConstant(CImageView& v, int id);
void OnGammaAdjustment(CImageView& v, int id);
void OnChangeMinimumKeepMaximum(CImageView& v, int id);
void OnClear(CImageView& v, int id);
void OnNegative(CImageView& v, int id);
void OnGradient(CImageView& v, int id);
void OnClipNegativeValuesToZero(CImageView& v, int id);
void OnHistogramEqualization(CImageView& v, int id);
void OnScaleAndShift(CImageView& v, int id);
void OnDifferenceStatistics(CImageView& v, int id);
// Defined in curve.cpp.
void OnCustomCurve(CImageView& v, int id);
void OnApplyCurve(CImageView& v, int id);
