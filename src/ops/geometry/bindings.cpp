// The Geom menu's binding table, with the roll keys. The rows keep the update handlers of
// their descriptors' enable rules.
#include "app/imageview.h"
#include "ops/geometry/handlers.h"
#include "params/commandids/geometric.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"

namespace ops::geometry {
void Bind() {
  static const CommandEntry rows[] = {
      // Cropping, flips, right angles, blank images, one-point registration (commands.cpp)
      {cmd::Crop, OnCrop, nullptr},
      {cmd::SetForCroppingTwoLayers, OnSetForCroppingTwoLayers, nullptr},
      {cmd::Rotate90Degrees, OnRotate90Degrees, nullptr, RestorePoint::None},
      {cmd::SelectRotate90, OnSelectRotate90, nullptr},
      {cmd::VerticalFlip, OnVerticalFlip, nullptr, RestorePoint::None},
      {cmd::HorizontalFlip, OnHorizontalFlip, nullptr, RestorePoint::None},
      {cmd::CreateBlankImage, OnCreateBlankImage, nullptr},
      {cmd::ManualOnePointRegistration, OnManualOnePointRegistration, nullptr, RestorePoint::None},
      // Arbitrary rotation, two- and four-point registration (rotation.cpp)
      {cmd::RotateArbitraryAngle, OnRotateArbitraryAngle, nullptr},
      {cmd::ManualTwoPointRegistration, OnManualTwoPointRegistration, nullptr},
      {cmd::ManualFourPointRegistration, OnManualFourPointRegistration, nullptr},
      // The roll keys (commands.cpp)
      {cmd::RollLeft, OnRoll, nullptr, RestorePoint::None},
      {cmd::RollRight, OnRoll, nullptr, RestorePoint::None},
      {cmd::RollUp, OnRoll, nullptr, RestorePoint::None},
      {cmd::RollDown, OnRoll, nullptr, RestorePoint::None},
      {cmd::RollBottomLeft, OnRoll, nullptr},
      {cmd::RollBottomRight, OnRoll, nullptr},
      {cmd::RollBottomUp, OnRoll, nullptr},
      {cmd::RollBottomDown, OnRoll, nullptr},
      {cmd::RollLeft10, OnRoll, nullptr, RestorePoint::None},
      {cmd::RollRight10, OnRoll, nullptr, RestorePoint::None},
      {cmd::RollUp10, OnRoll, nullptr, RestorePoint::None},
      {cmd::RollDown10, OnRoll, nullptr, RestorePoint::None},
      {cmd::RollBottomLeft10, OnRoll, nullptr},
      {cmd::RollBottomRight10, OnRoll, nullptr},
      {cmd::RollBottomUp10, OnRoll, nullptr},
      {cmd::RollBottomDown10, OnRoll, nullptr},
  };
  CImageView::RegisterCommands(rows);
}
}  // namespace ops::geometry
