// Crop, flips, the quarter turn, rolls, one-point registration and Create Blank Image,
// through the dispatcher of a real window.
#include <functional>
#include <utility>
#include <vector>

#include "geometry_fixture.h"
#include "image/colorspace.h"
#include "params/blocks/geometry.h"
#include "params/commandids/geometric.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"
#include "params/commandids/program.h"
#include "platform/parallel.h"
#include "support/dialog_scripts.h"

namespace {
// Where the original pixel (x, y) of a w x h picture lands after a command, and the size
// after it.
struct Move {
  // The command whose effect this entry describes; the test passes it to Dispatch as it stands and
  // names it in the trace message.
  CommandId id;
  // Rewrites x and y in place from a source position to its destination, given the picture's size
  // before the command, so one function serves both axes and the turn.
  std::function<void(int w, int h, int& x, int& y)> where;
  bool turns;  // width and height exchange
};

// Built once on first call and returned by reference, so every test iterating it shares the same
// table.
const std::vector<Move>& Moves() {
  static const std::vector<Move> moves = {
      {cmd::Rotate90Degrees,
       [](int, int h, int& x, int& y) {
         // Keeps the old x, because y must receive it after x has been overwritten.
         const int k = x;
         // Worked example on a 4 x 2 picture: source (0, 0) gives x = 2 - 1 - 0 = 1 and y = 0, so
         // it lands in row 0, column 1 of the 2 x 4 result.
         x = h - 1 - y;
         y = k;
       },
       true},
      {cmd::VerticalFlip, [](int, int h, int&, int& y) { y = h - 1 - y; }, false},
      {cmd::HorizontalFlip, [](int w, int, int& x, int&) { x = w - 1 - x; }, false},
      {cmd::RollLeft, [](int w, int, int& x, int&) { x = (x + w - 1) % w; }, false},
      {cmd::RollRight, [](int w, int, int& x, int&) { x = (x + 1) % w; }, false},
      {cmd::RollUp, [](int, int h, int&, int& y) { y = (y + 1) % h; }, false},
      {cmd::RollDown, [](int, int h, int&, int& y) { y = (y + h - 1) % h; }, false},
      // Ten pixels; a distance of at least the length leaves that direction alone.
      {cmd::RollLeft10, [](int w, int, int& x, int&) { x = w > 10 ? (x + w - 10) % w : x; }, false},
      {cmd::RollRight10, [](int w, int, int& x, int&) { x = w > 10 ? (x + 10) % w : x; }, false},
      {cmd::RollUp10, [](int, int h, int&, int& y) { y = h > 10 ? (y + 10) % h : y; }, false},
      {cmd::RollDown10, [](int, int h, int&, int& y) { y = h > 10 ? (y + h - 10) % h : y; }, false},
  };
  // Rolls wrap modulo the length: RollLeft on width 5 sends x 0 to (0 + 4) % 5 = 4, and RollLeft10
  // on width 10 leaves x unchanged because w > 10 fails.
  return moves;
}
}  // namespace

// Every whole-pixel command puts each value, and its mask bit, where the move says, on
// pictures from 1 x 1 up, also with several threads.
TEST_F(GeometryTest, EveryPixelAndItsMaskBitLandWhereTheCommandPutsThem) {
  // Width and height of one test picture before the command.
  struct Size {
    int w, h;
  };
  for (const Move& m : Moves()) {
    // Single rows and columns make the turn and the rolls degenerate, and 1 x 1 makes every modulo
    // equal zero.
    for (const Size s : {Size{1, 1}, Size{1, 7}, Size{7, 1}, Size{2, 2}, Size{13, 11}, Size{4, 2},
                         Size{131, 70}, Size{35, 133}}) {  // past the turn's tiles, with remainders
      // One thread and eight must give the same layout, so any split of rows or tiles across
      // workers is covered.
      for (int threads : {1, 8}) {
        // Thread count is global state; it is set back to 0 after the loops so later tests do not
        // inherit 8.
        SetParallelThreads(threads);
        SCOPED_TRACE(testing::Message() << CommandIdName(int(m.id)) << " " << s.w << "x" << s.h
                                        << " threads " << threads);
        // The assertions below expect the rebuilt picture to carry Tag(c, x, y) in every channel
        // and a checkerboard mask with bits set where x + y is even.
        Make(v, s.w, s.h, true);
        v.Dispatch(m.id);
        const fpbuffer& f = v.currentLayer();
        // A turning command swaps the two sizes; every other command keeps them.
        ASSERT_EQ(f.width, m.turns ? s.h : s.w);
        ASSERT_EQ(f.height, m.turns ? s.w : s.h);
        ASSERT_TRUE(f.mask.present());
        // The mask must be resized together with the planes, or indexing it with nx, ny below
        // would not match the pixel grid.
        ASSERT_EQ(f.mask.width, f.width);
        for (int y = 0; y < s.h; ++y) {
          for (int x = 0; x < s.w; ++x) {
            int nx = x, ny = y;
            // Works on copies so the loop counters x, y still name the source pixel that Tag
            // expects.
            m.where(s.w, s.h, nx, ny);
            for (int c = 0; c < 3; ++c) ASSERT_EQ(f.plane[c].z[ny][nx], Tag(c, x, y));
            ASSERT_EQ(f.mask.get(nx, ny), (x + y) % 2 == 0);
          }
        }
        // The displayed bitmap must follow the layer's new width after each command.
        EXPECT_EQ(v.currentBitmap().width(), f.width);
      }
    }
  }
  SetParallelThreads(0);
}

TEST_F(GeometryTest, FourTurnsAndTwoFlipsGiveThePictureBack) {
  Make(v, 9, 5, true);
  // Byte snapshot of the whole layer, so any change to a value, size or mask fails the comparisons
  // below.
  const std::string before = Bytes(v.currentLayer());
  // A quarter turn four times is a full circle; on 9 x 5 each intermediate step also swaps the
  // sizes.
  for (int i = 0; i < 4; ++i) v.Dispatch(cmd::Rotate90Degrees);
  EXPECT_EQ(Bytes(v.currentLayer()), before);
  for (CommandId id : {cmd::VerticalFlip, cmd::HorizontalFlip}) {
    v.Dispatch(id);
    // Each flip is its own inverse, so dispatching it twice must restore the snapshot.
    v.Dispatch(id);
    EXPECT_EQ(Bytes(v.currentLayer()), before);
  }
}

TEST_F(GeometryTest, OneTurnPutsTheBottomLeftPixelAtTheBottomRight) {
  // Only channel 0 at row 0, column 0 is marked, so the single expected 255 shows exactly where
  // the turn sends that corner.
  Make(v, 4, 2);
  v.currentLayer().plane[0].z[0][0] = 255;
  v.Dispatch(cmd::Rotate90Degrees);
  EXPECT_EQ(v.currentLayer().width, 2);
  EXPECT_EQ(v.currentLayer().height, 4);
  EXPECT_EQ(v.currentLayer().plane[0].z[0][1], 255);
}

TEST_F(GeometryTest, CtrlSelectsInsteadOfRunning) {
  // Two layers are built so that selecting and rolling have an image to act on; the second call,
  // with index 0, is the one whose bytes are snapshotted.
  Make(v, 6, 4, false, 1);
  Make(v, 6, 4, false, 0);
  const std::string before = Bytes(v.currentLayer());
  // Selecting a command only records it as the F2 operation, and that dispatch clears the Ctrl
  // flag.
  v.Dispatch(cmd::SelectRotate90);  // Ctrl+R
  EXPECT_EQ(v.f2OperationId, int(cmd::Rotate90Degrees));
  EXPECT_FALSE(Flags().CtrlHeld);
  Flags().CtrlHeld = true;
  // While Ctrl is held, a roll dispatch is recorded as the F2 choice rather than executed, so the
  // bytes stay unchanged.
  v.Dispatch(cmd::RollBottomLeft);
  EXPECT_EQ(v.f2OperationId, int(cmd::RollBottomLeft));
  EXPECT_EQ(Bytes(v.currentLayer()), before);
  // Ctrl+arrows reach the rolls with Ctrl let go, so they roll.
  Flags().CtrlHeld = true;
  // Unlike the roll above, this moves the picture one column right: Tag(0, 0, 0) now sits at
  // column 1.
  v.Dispatch(cmd::CtrlRight);
  EXPECT_EQ(v.currentLayer().plane[0].z[0][1], Tag(0, 0, 0));
  // F2 runs the selected quarter turn, so the 6 x 4 picture becomes 4 wide.
  F2(cmd::Rotate90Degrees);
  EXPECT_EQ(v.currentLayer().width, 4);
}

TEST_F(GeometryTest, TheOtherLayerRollsAloneAndIsRenderedIntoItsBitmap) {
  Make(v, 12, 12, false, 0);
  Make(v, 12, 12, false, 1);
  const std::string top = Bytes(v.currentLayer());
  // Written as a double negative; it asserts that the ten-pixel roll is enabled while the other
  // layer holds pixels.
  EXPECT_FALSE(v.QueryCommand(cmd::RollBottomLeft10).enabled == false);
  v.Dispatch(cmd::RollBottomRight10);
  v.Dispatch(cmd::RollBottomUp);
  // Rolls on the bottom layer must leave the current layer byte for byte as it was.
  EXPECT_EQ(Bytes(v.currentLayer()), top);
  const fpbuffer& other = v.otherLayer();
  // Right by 10 on width 12 sends x 0 to 10, and up by one sends y 0 to 1, so the source corner
  // lands at row 1, column 10.
  EXPECT_EQ(other.plane[1].z[1][10], Tag(1, 0, 0));
  std::vector<uint8_t> expected(size_t(v.otherBitmap().bytes()));
  // Renders the rolled layer into a scratch buffer at the same offset as the bitmap's top row, so
  // the first 3 * 12 bytes can be compared directly.
  other.todib(expected.data() + (v.otherBitmap().toprow() - v.otherBitmap().data()));
  EXPECT_EQ(std::memcmp(expected.data() + (v.otherBitmap().toprow() - v.otherBitmap().data()),
                        v.otherBitmap().toprow(), size_t(3 * 12)),
            0);
  // Without pixels in the other layer the ten-pixel rolls are disabled.
  v.otherLayer().clear(true);
  EXPECT_FALSE(v.QueryCommand(cmd::RollBottomLeft10).enabled);
}

TEST_F(GeometryTest, OnePointRegistrationRollsTheClickOntoTheCurrentPoint) {
  Make(v, 64, 64, true);
  const std::string before = Bytes(v.currentLayer());
  v.currentPoint = {50, 50};
  v.clickPoint = {40, 45};
  // Dispatching from the menu only selects the command; nothing moves until F2.
  v.Dispatch(cmd::ManualOnePointRegistration);  // from the menu: selected only
  EXPECT_EQ(Bytes(v.currentLayer()), before);
  EXPECT_EQ(v.f2OperationId, int(cmd::ManualOnePointRegistration));
  v.Dispatch(cmd::F2ProgrammedOperation);
  // The click (40, 45) must roll onto the current point (50, 50), a shift of +10, +5, and carry
  // its mask bit along.
  EXPECT_EQ(v.currentLayer().plane[2].z[50][50], Tag(2, 40, 45));
  EXPECT_EQ(v.currentLayer().mask.get(50, 50), (40 + 45) % 2 == 0);
  // The test expects F3 to bring back the exact bytes from before the registration.
  v.Dispatch(cmd::F3ProgrammedOperation);
  EXPECT_EQ(Bytes(v.currentLayer()), before);
}

// --- Crop ---

TEST_F(GeometryTest, CropProposesTheDragAndCutsEveryChannelAndTheMask) {
  Make(v, 60, 50, true);
  v.dragStart = {30, 40};
  // The drag runs backwards; the prompt still proposes the lower corner (10, 20) and size 30 - 10
  // + 1 = 21 on each axis.
  v.dragEnd = {10, 20};
  ui.ExpectPrompt([](Dialog1& d) {
    EXPECT_EQ(d.title, "Crop");
    EXPECT_EQ(d.prompt,
              "\nEnter:\nlower left corner coordinate,\nlower right corner coordinate,\nwidth, "
              "height");
    EXPECT_EQ(d.text, "    10.00,    20.00,    21.00,    21.00");
    // 10.7 is truncated to 10, as the Tag(1, x + 10, ...) check below requires.
    d.text = "10.7, 20, 21, 21";
    return DialogResult::Ok;
  });
  v.panX = 5;
  v.Dispatch(cmd::Crop);
  const fpbuffer& f = v.currentLayer();
  ASSERT_EQ(f.width, 21);
  ASSERT_EQ(f.height, 21);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      ASSERT_EQ(f.plane[1].z[y][x], Tag(1, x + 10, y + 20));
      ASSERT_EQ(f.mask.get(x, y), (x + y) % 2 == 0);
    }
  // Cropping resets the horizontal pan to 0.
  EXPECT_EQ(v.panX, 0);
  EXPECT_EQ(v.currentBitmap().width(), 21);
  // The rectangle is rewritten from the accepted values: 10 + 21 - 1 = 30.
  EXPECT_EQ(v.dragEnd.x, 30);  // the accepted values are the rectangle now
}

TEST_F(GeometryTest, CropRefusesRectanglesOutsideTheImageAndAsksAgain) {
  Make(v, 60, 50);
  const std::string before = Bytes(v.currentLayer());
  for (const char* entry :
       {"50, 0, 11, 5", "0, 0, 0, 5", "0, 0, 5, -3", "-1, 0, 5, 5", "0, 40, 5, 11"}) {
    SCOPED_TRACE(entry);
    ui.ExpectPrompt(Enter(entry));
    ui.ExpectMessage("Out of Bounds.");
    // After each refusal the prompt returns; cancelling it must leave the picture untouched.
    ui.ExpectPrompt(CancelPrompt());
    v.Dispatch(cmd::Crop);
    EXPECT_EQ(ui.messages.back().caption, "Crop");
    EXPECT_EQ(Bytes(v.currentLayer()), before);
  }
  // The prompt comes back with the entered values truncated.
  ui.ExpectPrompt(Enter("59.9, 1.5, 2.2, 3"));
  ui.ExpectMessage("Out of Bounds.");
  ui.ExpectPrompt([](Dialog1& d) {
    EXPECT_EQ(d.text, "    59.00,     1.00,     2.00,     3.00");
    d.text = "58, 1, 2, 3";
    return DialogResult::Ok;
  });
  v.Dispatch(cmd::Crop);
  EXPECT_EQ(v.currentLayer().width, 2);
  EXPECT_EQ(v.currentLayer().plane[0].z[0][0], Tag(0, 58, 1));
}

TEST_F(GeometryTest, CropOfTwoLayersNeedsLayersOfOneSize) {
  // With width 60 both layers are cropped; with 61 the sizes differ and the bottom layer is left
  // as it was.
  for (int otherWidth : {60, 61}) {
    SCOPED_TRACE(otherWidth);
    Make(v, 60, 50, false, 0);
    Make(v, otherWidth, 50, false, 1);
    v.cropBothLayers = true;
    v.dragStart = {5, 6};
    v.dragEnd = {24, 25};
    ui.ExpectPrompt(Enter("5, 6, 20, 20"));
    v.Dispatch(cmd::Crop);
    EXPECT_EQ(v.layers[0].width, 20);
    EXPECT_EQ(v.layers[1].width, otherWidth == 60 ? 20 : otherWidth);
    if (otherWidth == 60) {
      EXPECT_EQ(v.layers[1].plane[0].z[0][0], Tag(0, 5, 6));
      EXPECT_EQ(v.bitmaps[1].width(), 20);
    }
  }
}

TEST_F(GeometryTest, CropUnderF2UsesTheRectangleAndSkipsOneThatLeavesTheImage) {
  Make(v, 60, 50);
  v.dragStart = {2, 3};
  v.dragEnd = {11, 12};
  // The F2 crop skips the prompt and uses the drag rectangle directly: 2 to 11 inclusive is 10
  // wide.
  F2(cmd::Crop);
  EXPECT_EQ(v.currentLayer().width, 10);
  EXPECT_EQ(v.currentLayer().plane[0].z[0][0], Tag(0, 2, 3));
  // A corner outside the 10 x 10 result, either of them: nothing happens.
  const std::string before = Bytes(v.currentLayer());
  // Column 12 lies past the new width of 10, and -1 lies before 0; each is tried as either end of
  // the drag.
  for (const Point corner : {Point{12, 3}, Point{-1, 0}}) {
    v.dragStart = {1, 1};
    v.dragEnd = corner;
    v.Dispatch(cmd::F2ProgrammedOperation);
    EXPECT_EQ(Bytes(v.currentLayer()), before);
    std::swap(v.dragStart, v.dragEnd);
    v.Dispatch(cmd::F2ProgrammedOperation);
    EXPECT_EQ(Bytes(v.currentLayer()), before);
  }
  v.dragStart = {1, 1};  // inside: cropped
  v.dragEnd = {4, 5};
  v.Dispatch(cmd::F2ProgrammedOperation);
  EXPECT_EQ(v.currentLayer().width, 4);
}

TEST_F(GeometryTest, TheRightButtonDragCropsThroughTheSameCrop) {
  Make(v, 60, 50, false, 0);
  Make(v, 60, 50, false, 1);
  v.cropBothLayers = true;
  v.dragStart = {10, 20};
  v.dragEnd = {30, 40};
  // The right-button path crops both layers with the explicit rectangle, giving the same result as
  // the Crop command.
  CropLayers(v, 10, 20, 21, 21);
  EXPECT_EQ(v.layers[0].width, 21);
  EXPECT_EQ(v.layers[1].height, 21);
  EXPECT_EQ(v.layers[1].plane[2].z[0][0], Tag(2, 10, 20));
}

// --- Create Blank Image ---

TEST_F(GeometryTest, BlankImageHoldsTheColourInTheImagesSpaceAndAnEmptyMask) {
  Make(v, 8, 6, true);
  // Converting to HSV means the blank colour must be expressed in the layer's own colour space,
  // not written as RGB.
  v.currentLayer().convert(cspace::kHSV | 7);
  GeometryParams& p = LiveBlock<GeometryParams>();
  // Same size and colour code, so no reallocation happens and every old sample has to be
  // overwritten.
  p.blankWidth = 8;  // the same size and code: every old value must still go
  p.blankHeight = 6;
  p.blankRed = 255;
  p.blankGreen = 0;
  p.blankBlue = 0;
  v.Dispatch(cmd::CreateBlankImage);
  const fpbuffer& f = v.currentLayer();
  const fpixel4 red = f.colourfromrgb(255, 0, 0);
  // Reference colour converted through the colour space registry, independently of the layer's own
  // helper.
  const fpixel hsv = FindColourSpace(cspace::kHSV | 7)->fromrgb(fpixel(255, 0, 0));
  EXPECT_EQ(red.x, hsv.x);
  for (int k = 0; k < f.n; ++k) {
    ASSERT_EQ(f.plane[0].x[k], hsv.x);
    ASSERT_EQ(f.plane[1].x[k], hsv.y);
    ASSERT_EQ(f.plane[2].x[k], hsv.z);
  }
  ASSERT_TRUE(f.mask.present());
  int count, x, y, w, h;
  // A count of zero means the new mask is present but has no bits set.
  f.mask.bounds(count, x, y, w, h);
  EXPECT_EQ(count, 0);
  p.blankWidth = 3;
  p.blankHeight = 1;
  v.Dispatch(cmd::CreateBlankImage);
  EXPECT_EQ(v.currentLayer().width, 3);
  // Both the layer and its bitmap take the new 3 x 1 size.
  EXPECT_EQ(v.currentBitmap().height(), 1);
}

TEST_F(GeometryTest, ABlankImageTooLargeOrEmptyIsRefusedAndTheImageKept) {
  Make(v, 8, 6, true);
  const std::string before = Bytes(v.currentLayer());
  GeometryParams& p = LiveBlock<GeometryParams>();
  // 100000 x 100000 is 10^10 pixels, past what an int can count; the refusal message is still the
  // memory one.
  p.blankWidth = 100000;
  p.blankHeight = 100000;
  ui.ExpectMessageStartingWith("Not enough memory for a blank image of 100000 x 100000 pixels.");
  v.Dispatch(cmd::CreateBlankImage);
  p.blankWidth = 20000;  // 400 million pixels fit an int, not this machine's memory
  p.blankHeight = 20000;
  // Reports 1 GiB of physical memory, far less than 400 million pixels need.
  platform.memory.availPhys = uint64_t{1} << 30;
  ui.ExpectMessageStartingWith("Not enough memory for a blank image of 20000 x 20000 pixels.");
  v.Dispatch(cmd::CreateBlankImage);
  p.blankWidth = 0;
  // A zero side gets its own refusal message, and after all three refusals the picture must be
  // unchanged.
  ui.ExpectMessageStartingWith("Cannot create a blank image of 0 x 20000 pixels!");
  v.Dispatch(cmd::CreateBlankImage);
  EXPECT_EQ(Bytes(v.currentLayer()), before);
}
