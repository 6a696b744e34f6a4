// The Layer menu's two-layer operations. The rows keep the update handlers of their
// descriptors' enable rules.
#include "app/imageview.h"
#include "ops/layers/handlers.h"
#include "params/commandids/layer.h"

namespace ops::layers {
void Bind() {
  static const CommandEntry rows[] = {
      // Two-layer operations (commands.cpp)
      {cmd::CreateSecondLayer, OnCreateSecondLayer, nullptr},
      {cmd::ExchangeLayers, OnExchangeLayers, nullptr},
      {cmd::TopLayerEqualsBottomLayer, OnTopLayerEqualsBottomLayer, nullptr},
      {cmd::AddSubtractLayers, OnAddSubtractLayers, nullptr},
      {cmd::InterpolateExtrapolateLayers, OnInterpolateExtrapolateLayers, nullptr},
      {cmd::Minimum, OnMinimumMaximum, nullptr},
      {cmd::Maximum, OnMinimumMaximum, nullptr},
      {cmd::MatchCanvasSizes, OnMatchCanvasSizes, nullptr},
      {cmd::GradientLensBlur, OnGradientLensBlur, nullptr},
      {cmd::TilingTopIntoBottom, OnTilingTopIntoBottom, nullptr},
      {cmd::ToggleNormalView, OnToggleNormalView, nullptr},
  };
  CImageView::RegisterCommands(rows);
}
}  // namespace ops::layers
