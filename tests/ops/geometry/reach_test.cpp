// The commands are reachable from their menus and keys, and a recorded program replays
// them with the settings kept in its steps.
#include "geometry_fixture.h"
#include "params/blocks/geometry.h"
#include "params/commandids/geometric.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"
#include "params/commandids/layer.h"
#include "params/commandids/program.h"
#include "params/commands.h"
#include "params/pageids/misc.h"
#include "params/program.h"
#include "support/dialog_scripts.h"

TEST_F(GeometryTest, EveryCommandIsAnEnabledItemOfItsMenuOnATwoLayerWindow) {
  // Layer 1 is made first and layer 0 last, so the window has two equal-sized, masked layers,
  // which the layer commands need in order to be enabled.
  Make(v, 12, 10, true, 1);
  Make(v, 12, 10, true, 0);
  struct Item {
    CommandId id;
    Menu menu;
  };
  const Item items[] = {
      {cmd::Crop, Menu::Geom},
      {cmd::SetForCroppingTwoLayers, Menu::Geom},
      {cmd::Rotate90Degrees, Menu::Geom},
      {cmd::VerticalFlip, Menu::Geom},
      {cmd::HorizontalFlip, Menu::Geom},
      {cmd::CreateBlankImage, Menu::Geom},
      {cmd::ManualOnePointRegistration, Menu::Geom},
      {cmd::RotateArbitraryAngle, Menu::Geom},
      {cmd::ManualTwoPointRegistration, Menu::Geom},
      {cmd::ManualFourPointRegistration, Menu::Geom},
      {cmd::CreateSecondLayer, Menu::Layer},
      {cmd::ExchangeLayers, Menu::Layer},
      {cmd::TopLayerEqualsBottomLayer, Menu::Layer},
      {cmd::AddSubtractLayers, Menu::Layer},
      {cmd::InterpolateExtrapolateLayers, Menu::Layer},
      {cmd::Minimum, Menu::Layer},
      {cmd::Maximum, Menu::Layer},
      {cmd::MatchCanvasSizes, Menu::Layer},
      {cmd::GradientLensBlur, Menu::Layer},
      {cmd::TilingTopIntoBottom, Menu::Layer},
      {cmd::ToggleNormalView, Menu::Layer},
      {cmd::RollLeft, Menu::NoItem},
      {cmd::RollBottomDown, Menu::HiddenKey},
      {cmd::RollUp10, Menu::HiddenKey},
      {cmd::RollBottomRight10, Menu::HiddenKey},
      {cmd::SelectRotate90, Menu::HiddenKey},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(CommandIdName(int(item.id)));
    // Commands listed as NoItem or HiddenKey have no visible menu item, yet QueryMenuItem must
    // still report them enabled.
    EXPECT_EQ(CommandDescriptorOf(int(item.id))->menu, item.menu);
    EXPECT_TRUE(v.QueryMenuItem(item.id).enabled);
  }
}

TEST_F(GeometryTest, ARecordedProgramReplaysTheStepsWithTheirSettings) {
  Make(v, 16, 16, false);
  GeometryParams& g = LiveBlock<GeometryParams>();
  g.rotationAngle = 90;
  g.rotationHorizontalOffset = g.rotationVerticalOffset = 0;
  // Zero offsets and zero accuracy iterations make the 90-degree step directly comparable with
  // Rotate90Degrees below.
  g.rotationAccuracyIterations = 0;
  v.Dispatch(cmd::RecordProgram);
  F2(cmd::RotateArbitraryAngle);
  F2(cmd::VerticalFlip);
  F2(cmd::RollRight10);
  ui.ExpectProperties(TypeAndOk(page::kSteps1To16));
  v.Dispatch(cmd::RecordProgram);
  ASSERT_EQ(LiveBlock<RecordedProgram>().stepCount, 3);
  // Recording with F2 also ran the three steps, so the current layer now holds the result the
  // replay must reproduce.
  fpbuffer expected(v.currentLayer());

  // The picture is restored before the replay, so the replay starts from the same input as the
  // recording did.
  Make(v, 16, 16, false);
  g.rotationAngle = 0;  // the step keeps its own angle
  v.Dispatch(cmd::RunProgram);
  const fpbuffer& f = v.currentLayer();
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < f.n; ++k) ASSERT_EQ(f.plane[c].x[k], expected.plane[c].x[k]);
  // The turn was a quarter turn, then the flip and the roll: pixel (0, 0) came from the
  // top-right-hand side of the picture.
  fpbuffer direct(expected);
  // f is a reference to the current layer, so after this Make it sees the new picture, and the
  // loop below reads v.currentLayer() directly.
  Make(v, 16, 16, false);
  v.Dispatch(cmd::Rotate90Degrees);
  v.Dispatch(cmd::VerticalFlip);
  v.Dispatch(cmd::RollRight10);
  // Only channel 1 is compared, and within 0.01 rather than exactly, because the arbitrary-angle
  // step interpolates while Rotate90Degrees moves samples whole.
  for (int k = 0; k < f.n; ++k)
    ASSERT_NEAR(v.currentLayer().plane[1].x[k], direct.plane[1].x[k], 0.01);
}
