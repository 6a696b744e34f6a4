/*
 * Tests the inpainting and cloning commands on the BasicTest fixture. Each test builds a flat
 * layer, sets its mask, the view's selection or a live parameter block, dispatches menu commands
 * or F2/F3, and checks pixels, operationName and the mask. The tests pin down how F2 and F3 behave
 * for each command and how the properties pages feed the parameter blocks.
 */
#include <string>

#include "app/flags.h"
#include "ops/basic/basic_fixture.h"
#include "params/blocks/inpaint.h"
#include "params/blocks/layer.h"
#include "params/commandids/layer.h"
#include "params/commandids/paint.h"
#include "params/commandids/program.h"
#include "params/pageids/layer.h"
#include "params/pageids/mask.h"

namespace {
using Id = CommandId;
const Id F2 = cmd::F2ProgrammedOperation, F3 = cmd::F3ProgrammedOperation;

class InpaintCommandTest : public BasicTest {
 protected:
  // Returns the live block by reference, so edits take effect on the next dispatch.
  InpaintParams& P() { return LiveBlock<InpaintParams>(); }
  // The current layer's mask, by reference, so set and free act on the layer directly.
  bitmask& Mask() { return v.currentLayer().mask; }
  void Flat(int w, int h, float value) {
    Make(w, h, 0x17, [=](int, int) { return value; });
  }
};
}  // namespace

TEST_F(InpaintCommandTest, F2InpaintsTheMaskedPixels) {
  Flat(9, 9, 10.0f);
  // Only (4, 4) is masked and it holds 250 among flat 10s. With stepIterations 0 the result there
  // must be exactly 10.
  v.currentLayer().plane[0].z[4][4] = 250.0f;
  v.currentLayer().clearmask();
  Mask().set(4, 4, true);
  P().stepIterations = 0;
  Press(cmd::TschumperleInpainting, F2);
  EXPECT_EQ(v.currentLayer().plane[0].z[4][4], 10.0f);
  EXPECT_EQ(v.operationName, "Tschumperle");

  // A selection alone is the region too (a paint drag's).
  v.currentLayer().mask.free();
  v.currentLayer().plane[2].z[1][6] = -40.0f;
  v.selection.dim(9, 9);
  v.selection.set(6, 1, true);
  // F2 runs the operation the previous Press left selected, with no page shown.
  v.Dispatch(F2);
  EXPECT_EQ(v.currentLayer().plane[2].z[1][6], 10.0f);
}

TEST_F(InpaintCommandTest, MenuAndF3ShowThePageAndSelect) {
  Flat(4, 4, 1.0f);
  // The scripted UI answers field 8 of the page with 7 and OK, and stepIterations reading 7
  // afterwards ties that field to it.
  ui.ExpectProperties(TypeAndOk(page::kTschumperleInpainting, {{8, "7"}}));
  SetAutoQuery(true);
  v.Dispatch(cmd::TschumperleInpainting);
  EXPECT_EQ(P().stepIterations, 7);
  EXPECT_EQ(v.operationName, "Tschumperle");
  // F3 opens the page again instead of inpainting.
  v.currentLayer().clearmask();
  Mask().set(1, 1, true);
  v.currentLayer().plane[0].z[1][1] = 90.0f;
  // The page is cancelled, so the masked pixel (1, 1) keeps its 90.
  ui.ExpectProperties(CancelOn(page::kTschumperleInpainting));
  v.Dispatch(F3);
  EXPECT_EQ(v.currentLayer().plane[0].z[1][1], 90.0f);
}

TEST_F(InpaintCommandTest, MaskEnlargementMasksAllButTheLattice) {
  // Scale 3 on a 30 x 30 image: every pixel is masked except the centre of each 3 x 3 cell, x % 3
  // == 1 and y % 3 == 1, 100 pixels in all.
  P().enlargementScale = 3;
  Flat(30, 30, 5.0f);
  v.SelectOperation(cmd::MaskEnlargementForTschumperle, true);
  v.Dispatch(F2);
  ASSERT_TRUE(Mask().covers(30, 30));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(Mask().get(x, y), !(x % 3 == 1 && y % 3 == 1));

  // A size that is not a multiple of the scale keeps the mask and says why.
  Flat(31, 30, 5.0f);
  v.currentLayer().clearmask();
  Mask().set(2, 2, true);
  ui.ExpectMessage(
      "This image was not enlarged by specified\nscale therefore no action will be "
      "taken.\n\nPlease, read instructions in manual.");
  v.Dispatch(F2);
  int set = 0;
  for (int k = 0; k < Mask().n; ++k) set += Mask().getbit(k);
  EXPECT_EQ(set, 1);
  EXPECT_TRUE(Mask().get(2, 2));
}

TEST_F(InpaintCommandTest, SeamlessCloningFromTheOtherLayer) {
  Flat(8, 8, 10.0f);
  fpbuffer& other = v.otherLayer();
  other.dim(8, 8, 0x17);
  // The other layer holds 90 + c per channel, so copied values are easy to recognise per plane.
  for (int c = 0; c < 3; ++c) other.plane[c].fill(90.0f + c);
  v.otherBitmap() = DisplayBitmap(8, 8);
  // Zero cloning iterations make the result the source values exactly.
  LiveBlock<LayerParams>().cloningIterations = 0;
  LiveBlock<LayerParams>().cloningMode = 0;
  // From the menu the page decides and the command becomes current.
  ui.ExpectProperties(TypeAndOk(page::kBlendedTransfer));
  SetAutoQuery(true);
  v.Dispatch(cmd::SeamlessCloning);
  EXPECT_EQ(v.operationName, "Blended=");
  EXPECT_EQ(v.currentLayer().plane[0].z[3][3], 10.0f);
  // With automatic querying off, F3 shows no page.
  SetAutoQuery(false);
  // F3 clones as F2 does, over the selection of a drag.
  v.selection.dim(8, 8);
  // Only (3, 3) is selected: it takes 90 and 92 in planes 0 and 2, while its neighbour (4, 3)
  // keeps 10.
  v.selection.set(3, 3, true);
  v.Dispatch(F3);
  EXPECT_EQ(v.currentLayer().plane[0].z[3][3], 90.0f);
  EXPECT_EQ(v.currentLayer().plane[2].z[3][3], 92.0f);
  EXPECT_EQ(v.currentLayer().plane[0].z[3][4], 10.0f);
}
