// The Geom menu's binding table, with the roll keys. The rows keep the update handlers of
// their descriptors' enable rules.
#include "app/imageview.h"
#include "ops/geometry/geometry.h"
#include "params/commandids.h"

namespace ops::geometry {
void Bind() {
  using Id = CommandId;
  static const CommandEntry rows[] = {
      // Cropping, flips, right angles, blank images, one-point registration (commands.cpp)
      {Id::Crop, OnCrop, nullptr},
      {Id::SetForCroppingTwoLayers, OnSetForCroppingTwoLayers, nullptr},
      {Id::Rotate90Degrees, OnRotate90Degrees, nullptr, RestorePoint::None},
      {Id::SelectRotate90, OnSelectRotate90, nullptr},
      {Id::VerticalFlip, OnVerticalFlip, nullptr, RestorePoint::None},
      {Id::HorizontalFlip, OnHorizontalFlip, nullptr, RestorePoint::None},
      {Id::CreateBlankImage, OnCreateBlankImage, nullptr},
      {Id::ManualOnePointRegistration, OnManualOnePointRegistration, nullptr, RestorePoint::None},
      // Arbitrary rotation, two- and four-point registration (rotation.cpp)
      {Id::RotateArbitraryAngle, OnRotateArbitraryAngle, nullptr},
      {Id::ManualTwoPointRegistration, OnManualTwoPointRegistration, nullptr},
      {Id::ManualFourPointRegistration, OnManualFourPointRegistration, nullptr},
      // The roll keys (commands.cpp)
      {Id::RollLeft, OnRoll, nullptr, RestorePoint::None},
      {Id::RollRight, OnRoll, nullptr, RestorePoint::None},
      {Id::RollUp, OnRoll, nullptr, RestorePoint::None},
      {Id::RollDown, OnRoll, nullptr, RestorePoint::None},
      {Id::RollBottomLeft, OnRoll, nullptr},
      {Id::RollBottomRight, OnRoll, nullptr},
      {Id::RollBottomUp, OnRoll, nullptr},
      {Id::RollBottomDown, OnRoll, nullptr},
      {Id::RollLeft10, OnRoll, nullptr, RestorePoint::None},
      {Id::RollRight10, OnRoll, nullptr, RestorePoint::None},
      {Id::RollUp10, OnRoll, nullptr, RestorePoint::None},
      {Id::RollDown10, OnRoll, nullptr, RestorePoint::None},
      {Id::RollBottomLeft10, OnRoll, nullptr},
      {Id::RollBottomRight10, OnRoll, nullptr},
      {Id::RollBottomUp10, OnRoll, nullptr},
      {Id::RollBottomDown10, OnRoll, nullptr},
  };
  CImageView::RegisterCommands(rows);
}
}  // namespace ops::geometry
