// The binding table of the mask commands. The rows keep the update handlers of their
// descriptors' enable rules.
#include "app/imageview.h"
#include "ops/masks/handlers.h"
#include "ops/masks/masks.h"
#include "params/commandids/layer.h"
#include "params/commandids/mask.h"

namespace ops::masks {
void Bind() {
  static const CommandEntry rows[] = {
      // Masks, their drawing and combining (commands.cpp)
      {cmd::CreateMask, OnCreateMask, nullptr},
      {cmd::InvertMask, OnMaskInvert, nullptr},
      {cmd::Erode, OnMaskErode, nullptr},
      {cmd::EdgeToBorder, OnMaskEdgeToBorder, nullptr},
      {cmd::SmoothMask, OnSmoothMask, nullptr},
      {cmd::ClearSetMask, OnClearSetMask, nullptr},
      {cmd::MaskByColor, OnMaskByColor, nullptr},
      {cmd::MaskByEdgeDetection, OnMaskByEdgeDetection, nullptr},
      {cmd::FloodFill, OnFloodFill, nullptr},
      {cmd::DrawBarPattern, OnDrawBarPattern, nullptr},
      {cmd::DrawLine, OnDrawLine, nullptr},
      {cmd::DrawEllipse, OnDrawEllipse, nullptr},
      {cmd::ShowMaskedArea, OnShowMaskedArea, nullptr},
      {cmd::ShowUnmaskedArea, OnShowUnmaskedArea, nullptr},
      {cmd::MaskOr, OnMaskCombine, nullptr},
      {cmd::MaskAnd, OnMaskCombine, nullptr},
      {cmd::MaskExclusiveOr, OnMaskCombine, nullptr},
  };
  CImageView::RegisterCommands(rows);
}
}  // namespace ops::masks
