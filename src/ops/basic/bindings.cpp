// The binding table of the colour-space, queue and point commands. The rows keep the
// update handlers of their descriptors' enable rules.
#include "app/imageview.h"
#include "ops/basic/basic.h"
#include "ops/basic/handlers.h"
#include "params/commandids/basic.h"
#include "params/commandids/colorspace.h"
#include "params/commandids/internal.h"
#include "params/commandids/layer.h"
#include "params/commandids/queue.h"

namespace ops::basic {
// Bind hands CImageView one static table of command ids and their handlers. Several handlers serve
// a run of ids and work out which command ran from the id. OnColourSpace covers all twelve
// colour-space ids; Rgb and any id it does not list become kRGB.
void Bind() {
  // OnChannelToggle takes bit 1 << (id - XChannel), and OnQueueEntry takes entry id - PointColor1,
  // clamped to 0..4. So XChannel, YChannel and ZChannel must be consecutive ids (bits 1, 2, 4),
  // and so must PointColor1 to PointColor5 (entries 0 to 4). Rows that give no RestorePoint keep
  // the field's default; only the rows marked None differ.
  static const CommandEntry rows[] = {
      // Colour spaces, channels, the colour queue and the colour operations (colour.cpp)
      {cmd::Rgb, OnColourSpace, nullptr},
      {cmd::Cmy, OnColourSpace, nullptr},
      {cmd::YCbCr, OnColourSpace, nullptr},
      {cmd::YCbCr2, OnColourSpace, nullptr},
      {cmd::Yuv, OnColourSpace, nullptr},
      {cmd::Hsv, OnColourSpace, nullptr},
      {cmd::Hsi, OnColourSpace, nullptr},
      {cmd::LogRgb, OnColourSpace, nullptr},
      {cmd::LogCmy, OnColourSpace, nullptr},
      {cmd::Lab, OnColourSpace, nullptr},
      {cmd::RgbGammaX, OnColourSpace, nullptr},
      {cmd::YCbCrGammaX, OnColourSpace, nullptr},
      {cmd::XChannel, OnChannelToggle, nullptr},
      {cmd::YChannel, OnChannelToggle, nullptr},
      {cmd::ZChannel, OnChannelToggle, nullptr},
      {cmd::RotateXyz, OnRotateChannels, nullptr, RestorePoint::None},
      {cmd::PointColor1, OnQueueEntry, nullptr},
      {cmd::PointColor2, OnQueueEntry, nullptr},
      {cmd::PointColor3, OnQueueEntry, nullptr},
      {cmd::PointColor4, OnQueueEntry, nullptr},
      {cmd::PointColor5, OnQueueEntry, nullptr},
      {cmd::EnterAverageColor, OnEnterAverageColor, nullptr},
      {cmd::EnterMedianColor, OnEnterMedianColor, nullptr},
      {cmd::EnterWmmrColor, OnEnterWmmrColor, nullptr},
      {cmd::SetImageToColor, OnSetImageToColor, nullptr, RestorePoint::None},
      {cmd::AddSubtractColor, OnAddSubtractColor, nullptr},
      {cmd::InterpolateExtrapolateColor, OnInterpolateExtrapolateColor, nullptr},
      // Point operations (point.cpp)
      {cmd::AddSubtractConstant, OnAddSubtractConstant, nullptr},
      {cmd::MultiplyDivideByConstant, OnMultiplyDivideByConstant, nullptr},
      {cmd::GammaAdjustment, OnGammaAdjustment, nullptr},
      {cmd::ChangeMinimumKeepMaximum, OnChangeMinimumKeepMaximum, nullptr},
      {cmd::Clear, OnClear, nullptr, RestorePoint::None},
      {cmd::Negative, OnNegative, nullptr, RestorePoint::None},
      {cmd::Gradient, OnGradient, nullptr},
      {cmd::ClipNegativeValuesToZero, OnClipNegativeValuesToZero, nullptr, RestorePoint::None},
      {cmd::HistogramEqualization, OnHistogramEqualization, nullptr},
      {cmd::ScaleAndShiftTo0255, OnScaleAndShift, nullptr},
      {cmd::DifferenceStatistics, OnDifferenceStatistics, nullptr},
      // The custom curve (curve.cpp)
      {cmd::CustomCurve, OnCustomCurve, nullptr},
      {cmd::ApplyCurve, OnApplyCurve, nullptr},
  };
  // rows is a static local, so it lives for the whole program and anything RegisterCommands keeps
  // of it stays valid after Bind returns.
  CImageView::RegisterCommands(rows);
}
}  // namespace ops::basic
