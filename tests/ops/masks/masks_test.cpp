/*
 * Drives the mask commands of an image view through Dispatch and checks the current layer's
 * bitmask afterwards. A menu command mostly just selects an operation into f2OperationId. The F2
 * and F3 keys then apply that operation in its two directions, stepping colour or edge tolerances
 * by their increments as they go. Two tests record a run of presses and replay it with RunProgram,
 * comparing bit sets. The view, the live parameter blocks and the global Flags are shared state,
 * so each test sets the fields it relies on before dispatching.
 */
#include <string>
#include <vector>

#include "app/flags.h"
#include "ops/basic/basic_fixture.h"
#include "params/blocks/mask.h"
#include "params/commandids/layer.h"
#include "params/commandids/mask.h"
#include "params/commandids/program.h"
#include "params/program.h"
#include "params/recordoptions.h"

namespace {
using Id = CommandId;
// Aliases for the two keys that apply whichever operation f2OperationId holds; the cases below pin
// down what each key does for each operation.
const Id F2 = cmd::F2ProgrammedOperation, F3 = cmd::F3ProgrammedOperation;

class MasksTest : public BasicTest {
 protected:
  // A reference into the current layer, so set, invert and free here change the very mask the
  // commands work on.
  bitmask& Mask() { return v.currentLayer().mask; }
  // Lists set bits in ascending index order, index x + y * width, which is how every expected
  // vector below is written; on a 5-wide image (2, 1) is index 7.
  std::vector<int> SetBits() {
    std::vector<int> k;
    for (int i = 0; i < Mask().n; ++i) {
      if (Mask().getbit(i)) k.push_back(i);
    }
    return k;
  }
  // A w x h RGB image of zeros.
  void Blank(int w, int h) {
    Make(w, h, 0x17, [](int, int) { return 0.0f; });
  }
};
}  // namespace

// Creating a mask twice toggles it off again, and InvertMask with no mask at all yields every
// pixel of the 5 x 3 image, 15 bits.
TEST_F(MasksTest, CreateTogglesAndInvertWithoutAMaskSelectsEverything) {
  Blank(5, 3);
  v.showUnmaskedArea = false;
  v.Dispatch(cmd::CreateMask);
  EXPECT_TRUE(Mask().covers(5, 3));
  EXPECT_TRUE(SetBits().empty());
  EXPECT_STREQ(v.maskCaption, "Mask( On)");
  EXPECT_TRUE(v.showUnmaskedArea);
  v.Dispatch(cmd::CreateMask);
  EXPECT_FALSE(Mask().present());
  EXPECT_STREQ(v.maskCaption, "Mask(Off)");
  EXPECT_FALSE(v.showUnmaskedArea);

  v.Dispatch(cmd::InvertMask);
  EXPECT_EQ(SetBits().size(), 15u);
  EXPECT_STREQ(v.maskCaption, "Mask( On)");

  // Ctrl only selects.
  Flags().CtrlHeld = true;
  v.Dispatch(cmd::Erode);
  EXPECT_EQ(v.f2OperationId, int(cmd::Erode));
  EXPECT_EQ(SetBits().size(), 15u);
  Flags().CtrlHeld = false;
  // Inverting the full mask empties it, and one bit is then set at index 7; Erode marks the 3 x 3
  // block around it and EdgeToBorder keeps indices 6 and 8 of that block.
  Mask().invert();
  Mask().set(2, 1, true);
  v.Dispatch(cmd::Erode);
  EXPECT_EQ(SetBits(), (std::vector<int>{1, 2, 3, 6, 7, 8, 11, 12, 13}));
  v.Dispatch(cmd::EdgeToBorder);
  EXPECT_EQ(SetBits(), (std::vector<int>{6, 8}));
}

// 33 x 2 pixels make 66 bits, two more than two 32-bit words hold, so the third word is only
// partly used.
TEST_F(MasksTest, ClearSetSelectsFromTheMenuAndSetsOrClearsWithF2F3) {
  Blank(33, 2);
  v.showUnmaskedArea = false;
  v.Dispatch(cmd::ClearSetMask);
  EXPECT_EQ(v.f2OperationId, int(cmd::ClearSetMask));
  EXPECT_TRUE(Mask().covers(33, 2));
  EXPECT_TRUE(v.showUnmaskedArea);
  EXPECT_TRUE(SetBits().empty());
  v.Dispatch(F2);
  EXPECT_EQ(SetBits().size(), 66u);
  // Pixels 64 and 65 are the two low bits of word 2; any higher bit set there would lie past the
  // last pixel.
  EXPECT_EQ(Mask().bits[2], 0x3u) << "no bit past the last pixel";
  v.Dispatch(F3);
  EXPECT_TRUE(SetBits().empty());
}

// F2 raises colorTolerance by its increment and marks pixels near the queue colour while keeping
// old bits; F3 lowers it and marks into a cleared mask.
TEST_F(MasksTest, MaskByColorWalksTheToleranceAndKeepsOrClearsOldBits) {
  // Pixel 0 lies 25/255 from the queue colour, pixel 1 26/255, pixel 2 far away.
  const std::vector<std::vector<float>> px = {{120, 90, 125}, {126, 100, 100}, {0, 0, 0}};
  Make(3, 1, 0x17, [&](int c, int k) { return px[size_t(k)][size_t(c)]; });
  v.queueColours[0] = {100, 100, 100, 0};
  MaskParams& p = LiveBlock<MaskParams>();
  p.colorTolerance = 0.09f;
  p.colorToleranceIncrement = 0.01f;
  p.queueColors = 1;
  p.colorNorm = 0;
  v.Dispatch(cmd::MaskByColor);  // the page passes without automatic query
  EXPECT_EQ(v.f2OperationId, int(cmd::MaskByColor));
  EXPECT_FALSE(Mask().present());

  v.Dispatch(cmd::CreateMask);
  Mask().set(2, 0, true);
  v.SelectOperation(cmd::MaskByColor, true);
  // 0.09 + 0.01 gives 0.1: pixel 0 at 25/255 (about 0.098) is inside it, pixel 1 at 26/255 (about
  // 0.102) is not, and the hand-set bit at pixel 2 survives.
  v.Dispatch(F2);
  EXPECT_FLOAT_EQ(p.colorTolerance, 0.1f);
  EXPECT_EQ(SetBits(), (std::vector<int>{0, 2}));
  // Back at 0.09 neither pixel is within reach, and the cleared mask loses pixel 2 as well.
  v.Dispatch(F3);
  EXPECT_FLOAT_EQ(p.colorTolerance, 0.09f);
  EXPECT_TRUE(SetBits().empty());

  struct Case {
    const char* name;
    int norm;
    float t;
    CSpaceCode code;
    std::vector<int> marked;
  };
  // L1 sums 55/255 and 26/255 against 3t; with green alone (10/255, 0) the norm is not
  // looked at.
  const Case cases[] = {{"L1", 1, 0.07f, 0x17, {1}},
                        {"L2", 2, 0.1f, 0x17, {0, 1}},
                        {"green alone", 7, 0.05f, 0x12, {0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.currentLayer().code = c.code;
    p.colorNorm = c.norm;
    // Set one increment above the case's tolerance because F3 lowers it before marking: for L1,
    // 0.08 becomes 0.07.
    p.colorTolerance = c.t + p.colorToleranceIncrement;
    v.Dispatch(F3);  // clears, then marks with t
    EXPECT_EQ(SetBits(), c.marked);
  }
}

TEST_F(MasksTest, TenMaskByColorPressesRecordOneStepReplayedWithTheToleranceReached) {
  std::vector<float> values;
  for (int k = 0; k < 40; ++k) values.push_back(float(k) * 6);  // 0 .. 234
  MakeRow(values);
  v.queueColours[0] = {0, 0, 0, 0};
  MaskParams& p = LiveBlock<MaskParams>();
  p.colorTolerance = 0.05f;
  p.colorToleranceIncrement = 0.05f;
  p.queueColors = 1;
  p.colorNorm = 0;
  Flags().Recording = true;
  LiveBlock<RecordedProgram>().stepCount = 0;
  v.SelectOperation(cmd::MaskByColor, true);
  for (int i = 0; i < 10; ++i) v.Dispatch(F2);
  Flags().Recording = false;
  EXPECT_EQ(LiveBlock<RecordedProgram>().stepCount, 1);
  const std::vector<int> recorded = SetBits();
  EXPECT_EQ(recorded.size(), 24u);  // values up to 0.55 * 255

  // The tolerance and mask are put back, so matching bits after RunProgram can only come from the
  // tolerance stored with the recorded step.
  p.colorTolerance = 0.05f;
  Mask().free();
  v.Dispatch(cmd::RunProgram);
  EXPECT_EQ(SetBits(), recorded);
}

// The cases sit on the threshold: a gradient is marked when it reaches four times the tolerance
// for Sobel and three times it for Prewitt, so 20 marks 80 and 60 while 20.25 (81, 60.75) marks
// neither.
TEST_F(MasksTest, MaskByEdgeDetectionWalksTheToleranceDownWithF2AndMarksAfresh) {
  // Red rises by 10 a column: every interior pixel has a Sobel gradient of exactly 80 and
  // a Prewitt one of 60.
  Make(5, 4, 0x17, [](int c, int k) { return c == 0 ? 10.0f * float(k % 5) : 0.0f; });
  // Interior pixels of the 5 x 4 image, columns 1 to 3 of rows 1 and 2; no border pixel is marked
  // in any case here.
  const std::vector<int> interior = {6, 7, 8, 11, 12, 13};
  MaskParams& p = LiveBlock<MaskParams>();
  p.edgeToleranceIncrement = 1;
  v.showUnmaskedArea = false;
  Flags().CtrlHeld = true;
  v.Dispatch(cmd::MaskByEdgeDetection);  // the page passes without automatic query
  EXPECT_FALSE(Flags().CtrlHeld);
  EXPECT_EQ(v.f2OperationId, int(cmd::MaskByEdgeDetection));
  EXPECT_TRUE(v.showUnmaskedArea);
  EXPECT_FALSE(Mask().present());

  struct Case {
    const char* name;
    Id key;
    float before;  // F2 lowers it by 1, F3 raises it by 1
    int type;
    CSpaceCode code;
    bool cond;
    std::vector<int> marked;
  };
  const Case cases[] = {
      {"Sobel at 20 marks 80", F2, 21, 0, 0x17, true, interior},
      {"Sobel at 20.25 does not", F3, 19.25f, 0, 0x17, true, {}},
      {"Prewitt at 20 marks 60", F2, 21, 1, 0x17, true, interior},
      {"Prewitt at 20.25 does not", F3, 19.25f, 1, 0x17, true, {}},
      {"Cond on leaves hidden red out", F2, 21, 0, 0x16, true, {}},
      {"Cond off takes every channel", F2, 21, 0, 0x16, false, interior},
      {"an unknown type marks nothing", F2, 21, 7, 0x17, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.currentLayer().code = c.code;
    LiveOptions().conditional = c.cond;
    p.edgeDetectionType = c.type;
    p.edgeTolerance = c.before;
    Mask().free();
    v.Dispatch(c.key);
    EXPECT_FLOAT_EQ(p.edgeTolerance, c.key == F2 ? c.before - 1 : c.before + 1);
    ASSERT_TRUE(Mask().covers(5, 4));
    EXPECT_STREQ(v.maskCaption, "Mask( On)");
    EXPECT_EQ(SetBits(), c.marked);
    Mask().set(0, 0, true);  // an old bit the next marking drops
  }
  // Pixel (3, 0) of red held 10 * 3 = 30 before the markings and must still hold it.
  EXPECT_EQ(v.currentLayer().plane[0].x[3], 30.0f) << "the image is left alone";
}

// Detection type 2 with a standard deviation of 1, with and without zero normalization, must mark
// the two columns either side of the step.
TEST_F(MasksTest, MaskByEdgeDetectionLoGMarksTheZeroCrossingOfAStep) {
  // A step of 100 between columns 7 and 8 in every channel.
  Make(16, 6, 0x17, [](int, int k) { return k % 16 >= 8 ? 100.0f : 0.0f; });
  std::vector<int> step;
  // Rows 1 to 4 only: the top and bottom rows of the 6-row image are not expected to be marked.
  for (int y = 1; y < 5; ++y) step.insert(step.end(), {7 + 16 * y, 8 + 16 * y});
  MaskParams& p = LiveBlock<MaskParams>();
  p.edgeDetectionType = 2;
  p.logStandardDeviation = 1;
  p.edgeToleranceIncrement = 1;
  for (const bool zeroMean : {true, false}) {
    SCOPED_TRACE(zeroMean ? "zero mean" : "plain");
    p.zeroNormalization = zeroMean;
    p.edgeTolerance = 2;
    Press(cmd::MaskByEdgeDetection, F2);
    EXPECT_EQ(SetBits(), step);
    p.edgeTolerance = 1e6f;
    v.Dispatch(F3);  // far above any response: the old marks go and none come
    EXPECT_TRUE(SetBits().empty());
  }
}

TEST_F(MasksTest, MaskByEdgeDetectionPressesRecordOneStepReplayedWithTheToleranceReached) {
  // Column steps of 1, 2, .., 7 between neighbours: Sobel gives 4 (2x + 1) at column x,
  // so tolerance t marks the columns with 2x + 1 >= t.
  std::vector<float> row = {0};
  for (int i = 1; i < 8; ++i) row.push_back(row.back() + float(i));
  Make(8, 3, 0x17, [&](int, int k) { return row[size_t(k % 8)]; });
  MaskParams& p = LiveBlock<MaskParams>();
  p.edgeDetectionType = 0;
  p.edgeTolerance = 13;
  p.edgeToleranceIncrement = 1;
  Flags().Recording = true;
  LiveBlock<RecordedProgram>().stepCount = 0;
  v.SelectOperation(cmd::MaskByEdgeDetection, true);
  // Six F2 presses lower 13 to 7, so columns 3 to 6 of the one interior row are marked, indices 8
  // + 3 to 8 + 6.
  for (int i = 0; i < 6; ++i) v.Dispatch(F2);
  Flags().Recording = false;
  EXPECT_EQ(LiveBlock<RecordedProgram>().stepCount, 1);
  EXPECT_FLOAT_EQ(p.edgeTolerance, 7);
  const std::vector<int> recorded = SetBits();
  EXPECT_EQ(recorded, (std::vector<int>{11, 12, 13, 14}));

  p.edgeTolerance = 13;  // would mark column 6 alone
  Mask().free();
  v.Dispatch(cmd::RunProgram);
  EXPECT_EQ(SetBits(), recorded);
}

// Flood filling starts at queuePoints[0]: from (1, 2) the fill spreads over columns 0 to 2 up to
// the wall, which keeps its bits, giving columns 0 to 3 of all three rows.
TEST_F(MasksTest, FloodFillFromTheNewestQueuePoint) {
  Blank(6, 3);
  v.Dispatch(cmd::FloodFill);
  EXPECT_EQ(v.f2OperationId, int(cmd::FloodFill));
  EXPECT_FALSE(Mask().present());
  v.Dispatch(cmd::CreateMask);
  for (int y = 0; y < 3; ++y) Mask().set(3, y, true);  // a wall at column 3
  v.queuePoints[0] = {1, 2};
  v.Dispatch(F2);
  EXPECT_EQ(SetBits(), (std::vector<int>{0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15}));
  // Started on a set pixel, F3 clears the connected set region, which here is every bit.
  v.queuePoints[0] = {3, 0};
  v.Dispatch(F3);
  EXPECT_TRUE(SetBits().empty());
}

TEST_F(MasksTest, DrawingsMakeTheMaskAndAddToIt) {
  Blank(10, 20);
  v.showUnmaskedArea = false;
  v.Dispatch(cmd::DrawBarPattern);  // defaults: width 2, spacing 8, offset -1, from the top
  ASSERT_TRUE(Mask().covers(10, 20));
  EXPECT_TRUE(v.showUnmaskedArea);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool row = y == 19 || y == 11 || y == 12 || y == 3 || y == 4;
      const bool column = x == 0 || x == 7 || x == 8;
      EXPECT_EQ(Mask().get(x, y), row || column) << x << "," << y;
    }
  }

  Mask().free();
  // The expected points lie 4 across and 2 up or down from (5, 10), which itself stays clear, so
  // only an outline is drawn.
  v.queuePoints[2] = {1, 10};
  v.queuePoints[1] = {9, 10};
  v.queuePoints[0] = {5, 12};
  v.Dispatch(cmd::DrawEllipse);
  EXPECT_FALSE(Mask().present()) << "the menu only selects";
  v.Dispatch(F2);
  ASSERT_TRUE(Mask().present());
  for (const auto& [x, y] : {std::pair{1, 10}, {9, 10}, {5, 12}, {5, 8}}) {
    EXPECT_TRUE(Mask().get(x, y)) << x << "," << y;
  }
  EXPECT_FALSE(Mask().get(5, 10));
  v.Dispatch(F3);
  EXPECT_TRUE(SetBits().empty());

  v.SelectOperation(cmd::DrawLine, true);
  v.queuePoints[0] = {0, 0};
  v.queuePoints[1] = {-5, 5};  // outside the image: the inside part alone is drawn
  v.Dispatch(F2);
  EXPECT_EQ(SetBits(), (std::vector<int>{0}));
}

// Each show flag clears the other and sets normalView; a second ShowUnmaskedArea leaves neither
// on.
TEST_F(MasksTest, ShowFlagsExcludeEachOther) {
  Blank(2, 2);
  v.Dispatch(cmd::CreateMask);
  v.normalView = false;
  v.Dispatch(cmd::ShowMaskedArea);
  EXPECT_TRUE(v.showMaskedArea);
  EXPECT_FALSE(v.showUnmaskedArea);
  EXPECT_TRUE(v.normalView);
  v.Dispatch(cmd::ShowUnmaskedArea);
  EXPECT_FALSE(v.showMaskedArea);
  EXPECT_TRUE(v.showUnmaskedArea);
  v.Dispatch(cmd::ShowUnmaskedArea);
  EXPECT_FALSE(v.showMaskedArea || v.showUnmaskedArea);
}

// Without a selection the current bits {1, 2} combine with the other layer's {0, 1}: or gives {0,
// 1, 2}, and gives {1}, xor gives {0, 2}.
TEST_F(MasksTest, CombinationsWithTheOtherLayerAndTheSelection) {
  Blank(4, 1);
  v.layers[1].dim(4, 1, 0x17);
  v.bitmaps[1] = DisplayBitmap(4, 1);
  bitmask& other = v.layers[1].mask;
  other.dim(4, 1);
  other.set(0, 0, true), other.set(1, 0, true);
  struct Case {
    const char* name;
    Id op;
    bool selection;
    std::vector<int> bits;
  };
  // Current mask holds pixels 1 and 2; the selection pixels 0 and 2.
  const Case cases[] = {{"or", cmd::MaskOr, false, {0, 1, 2}},
                        {"and", cmd::MaskAnd, false, {1}},
                        {"xor", cmd::MaskExclusiveOr, false, {0, 2}},
                        {"or, selection", cmd::MaskOr, true, {0, 1, 2}},
                        {"xor, selection", cmd::MaskExclusiveOr, true, {0, 1, 2}},
                        {"and, selection", cmd::MaskAnd, true, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mask().dim(4, 1);
    Mask().set(0, 0, false), Mask().set(1, 0, true), Mask().set(2, 0, true),
        Mask().set(3, 0, false);
    v.selection.free();
    if (c.selection) {
      v.selection.dim(4, 1);
      v.selection.set(0, 0, true), v.selection.set(2, 0, true);
    }
    v.Dispatch(c.op);
    EXPECT_EQ(SetBits(), c.bits);
  }
  // A selection of another size leaves the mask alone.
  v.selection.free();
  // A 2 x 2 selection does not match the 4 x 1 layer, so MaskOr must leave the single bit at index
  // 1.
  v.selection.dim(2, 2);
  v.selection.set(0, 0, true);
  Mask().set(1, 0, true);
  v.Dispatch(cmd::MaskOr);
  EXPECT_EQ(SetBits(), (std::vector<int>{1}));
  v.selection.free();
}

// In paint mode a right-button drag sets the painted pixels and a middle-button drag clears them;
// with MaskOr selected a drag adds the other layer's bits, limited to the painted pixels.
TEST_F(MasksTest, PaintDragsMaskAndUnmaskThePaintedPixels) {
  const int w = 16, h = 12;
  Blank(w, h);
  v.Paint(w, h);  // the window shows the image at its size
  // Image rows are flipped into window points, row y becoming h - 1 - y.
  const auto at = [&](int x, int y) { return Point{x, h - 1 - y}; };
  LiveBlock<MaskParams>().cursorRadius = 1;
  // The painted pixels: five overlapping 3 x 3 disks from (5, 6) to (9, 6).
  std::vector<int> painted;
  for (int y = 5; y <= 7; ++y) {
    for (int x = 4; x <= 10; ++x) painted.push_back(x + y * w);
  }
  const auto drag = [&](bool middle) {
    v.paintMode = true;
    if (middle) {
      v.OnMiddleButtonDown(at(5, 6));
    } else {
      v.OnRightButtonDown(at(5, 6));
    }
    for (int x = 6; x <= 9; ++x) v.OnMouseMove(at(x, 6));
    if (middle) {
      v.OnMiddleButtonUp(at(9, 6), {});
    } else {
      v.OnRightButtonUp(at(9, 6), {});
    }
    EXPECT_FALSE(v.selection.present());
  };
  v.SelectOperation(cmd::ClearSetMask, false);
  drag(false);
  EXPECT_EQ(SetBits(), painted);
  v.Dispatch(F2);  // every bit set
  drag(true);
  // 16 * 12 = 192 bits less the 21 painted ones.
  EXPECT_EQ(SetBits().size(), size_t(w * h) - painted.size());
  for (int k : painted) EXPECT_FALSE(Mask().getbit(k)) << "the middle button unmasks " << k;

  // Or from a drag adds the other layer's bits under the painted pixels alone.
  Mask().free();
  Mask().dim(w, h);
  v.layers[1].dim(w, h, 0x17);
  v.bitmaps[1] = DisplayBitmap(w, h);
  v.layers[1].mask.dim(w, h);
  // Every bit of the other layer is set, so the result shows exactly which pixels the drag
  // covered.
  v.layers[1].mask.invert();
  v.SelectOperation(cmd::MaskOr, false);
  drag(false);
  EXPECT_EQ(SetBits(), painted);
}
