/*
 * Tests the curve editor that cmd::CustomCurve opens and closes in a window, and the ApplyCurve
 * operation that closing it selects. Opening leaves the window without a float image and shows a
 * square graph, lookupElements pixels a side, drawn from the live BasicParams. Closing brings back
 * the layer and bitmap unchanged and makes ApplyCurve the F2 operation. The fixture builds a small
 * picture, snapshots a layer as LayerBytes for before/after comparison, writes control values,
 * reads editor pixels and drives mouse drags. Other tests apply presets and the fitted table
 * directly, and check the HDR luminance path.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/flags.h"
#include "numeric/core/dmatrix.h"
#include "ops/basic/basic.h"
#include "ops/basic/basic_fixture.h"
#include "params/blocks/basic.h"
#include "params/commandids/basic.h"
#include "params/commandids/internal.h"
#include "params/commandids/layer.h"
#include "params/commandids/program.h"
#include "params/pageids/basic.h"

namespace {
using Id = CommandId;
const Id F2 = cmd::F2ProgrammedOperation, F3 = cmd::F3ProgrammedOperation;
// The message expected when closing is refused because the curve falls somewhere.
const char* const kPink = "Try again.\n\nYou must eliminate pink parts of curve.";

// Everything of a layer that must come back from the editor unchanged.
struct LayerBytes {
  int width = 0, height = 0, channels = 0;
  CSpaceCode code = 0;
  std::vector<float> values;
  std::vector<uint8_t> bitmap;
  // The defaulted comparison checks every field, so a changed sample, size, code or bitmap byte
  // fails an equality check.
  bool operator==(const LayerBytes&) const = default;
};

class CurveTest : public BasicTest {
 protected:
  void SetUp() override {
    BasicTest::SetUp();
    BasicParams& p = Params();
    p.presetFunction = 0;  // the control values are set by each test
    p.directlyUsePresetFunction = 0;
    // Only the HDR test turns this on; the others expect the per-channel path.
    p.forHdr = 0;
  }
  // Commands read this block when dispatched, so a change here takes effect at the next Dispatch
  // or Press.
  static BasicParams& Params() { return LiveBlock<BasicParams>(); }

  // A small RGB image whose display bitmap shows it.
  void Picture(CImageView& w, int layer, float offset) {
    fpbuffer& f = w.layers[size_t(layer)];
    f.dim(4, 3, 0x17);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < f.n; ++k) f.plane[c].x[k] = offset + float(20 * k + 7 * c);
    w.bitmaps[size_t(layer)] = DisplayBitmap(4, 3);
    // Fills the display bitmap from the planes, so the snapshot's bitmap bytes correspond to the
    // layer.
    f.todib(w.bitmaps[size_t(layer)].toprow(), nullptr);
  }
  static LayerBytes Bytes(CImageView& w, int layer) {
    // Samples are concatenated channel by channel. Bitmap bytes are copied only when a bitmap
    // exists, so an empty bitmap compares as an empty vector.
    LayerBytes b;
    const fpbuffer& f = w.layers[size_t(layer)];
    b.width = f.width;
    b.height = f.height;
    b.channels = f.channels;
    b.code = f.code;
    for (int c = 0; c < f.channels; ++c)
      b.values.insert(b.values.end(), f.plane[c].x, f.plane[c].x + f.n);
    const DisplayBitmap& d = w.bitmaps[size_t(layer)];
    if (!d.empty()) b.bitmap.assign(d.data(), d.data() + d.bytes());
    return b;
  }
  void SetCurve(int m, const std::vector<float>& values) {
    Params().lookupElements = m;
    // Every given value becomes a control point. The editor's side is m pixels: 601, 101 and 21 in
    // the tests below.
    Params().controlPoints = int(values.size());
    for (size_t j = 0; j < values.size(); ++j) Params().curveValues[j] = values[j];
  }
  // The colour of the editor's pixel (x, y), row 0 at the bottom, as 0xRRGGBB.
  uint32_t Pixel(int x, int y) {
    const uint8_t* p = v.bitmaps[size_t(v.curveEditor.layer)].row(y) + 3 * x;
    // The bitmap stores blue, green, red in that order, so p[2] becomes the high byte.
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  static uint32_t Rgb(const uint8_t (&c)[3]) {
    // Parameter colours are stored red first; packing them the same way lets them compare with
    // Pixel.
    return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
  }
  bool AnyPixel(uint32_t colour) {
    const int m = v.bitmaps[size_t(v.curveEditor.layer)].width();
    // The width serves as both extents because the editor bitmap is square.
    for (int y = 0; y < m; ++y)
      for (int x = 0; x < m; ++x)
        if (Pixel(x, y) == colour) return true;
    return false;
  }
  // A left-button drag in the editor shown at its size, from (x, y) through the rows given.
  void Drag(int x, int y, const std::vector<int>& rows) {
    const int m = v.currentBitmap().width();
    v.Paint(m, m);
    // Converts an editor row (0 at the bottom) to a client y (0 at the top). Row 10 of a 101-pixel
    // editor becomes y 90.
    const auto at = [m](int px, int py) { return Point{px, m - 1 - py}; };
    v.OnLeftButtonDown(at(x, y));
    for (int r : rows) v.OnMouseMove(at(x, r));
    // The button is released where the last move ended.
    v.OnLeftButtonUp(at(x, rows.back()), {});
  }
};
}  // namespace

TEST_F(CurveTest, OpeningParksTheImageAndDrawsTheGraphClosingBringsItBack) {
  Picture(v, 0, 0);
  const LayerBytes before = Bytes(v, 0);
  BasicParams& p = Params();
  p.presetFunction = 2;  // X^C
  p.presetParameter = 2;
  p.lookupElements = 601;
  // Both counts are odd, so the middle point falls on column 300.
  for (const int c : {5, 7}) {
    SCOPED_TRACE(c);
    p.controlPoints = c;
    v.Dispatch(cmd::CustomCurve);  // the page passes without automatic query
    ASSERT_TRUE(v.curveEditor.fitted);
    EXPECT_FALSE(v.HasFloat());
    // The editor is lookupElements pixels square, independent of the 4 x 3 picture.
    ASSERT_EQ(v.currentBitmap().width(), 601);
    ASSERT_EQ(v.currentBitmap().height(), 601);
    for (int j = 0; j < c; ++j) {
      const double x = double(j) / (c - 1);
      EXPECT_FLOAT_EQ(p.curveValues[j], float(x * x));
      // Point j has x = j/(c-1), and the preset gives x^2. For c = 7, point 3 has value 0.25 and
      // sits at column 300.
      EXPECT_EQ(Pixel(600 * j / (c - 1), 500), Rgb(p.verticalLineColor)) << "column of point " << j;
    }
    if (c == 5) {
      EXPECT_EQ((std::vector<float>(p.curveValues, p.curveValues + 5)),
                (std::vector<float>{0, 0.0625f, 0.25f, 0.5625f, 1}));
    } else {
      // The cross in the middle over the line of point 3, whose handle is at row 150.
      for (const auto& [x, y] :
           {std::pair{300, 300}, {285, 300}, {315, 300}, {300, 285}, {300, 315}})
        EXPECT_EQ(Pixel(x, y), Rgb(p.centerCrossColor)) << x << ", " << y;
      // The cross arms span 15 pixels either side of 300, so column 316 lies just outside.
      EXPECT_EQ(Pixel(316, 300), Rgb(p.backgroundColor));
      EXPECT_EQ(Pixel(285, 150), Rgb(p.horizontalLineColor));
      EXPECT_EQ(Pixel(315, 150), Rgb(p.horizontalLineColor));
      // Column 50 is no point's column, and the curve there is near row 4, so row 0 shows
      // background.
      EXPECT_EQ(Pixel(50, 0), Rgb(p.backgroundColor));
      EXPECT_EQ(Pixel(400, 267), Rgb(p.increasingCurveColor));  // 600 (2/3)^2 = 266.7
      // A rising curve draws none of its pixels in the falling colour.
      EXPECT_FALSE(AnyPixel(Rgb(p.nonIncreasingCurveColor)));
    }
    v.Dispatch(cmd::CustomCurve);  // closes; the apply page passes and selects
    EXPECT_FALSE(v.curveEditor.open());
    EXPECT_EQ(Bytes(v, 0), before);
    EXPECT_EQ(v.f2OperationId, int(cmd::ApplyCurve));
  }
}

TEST_F(CurveTest, AFallingCurveIsPinkAndKeepsTheEditorOpenUntilADragLiftsIt) {
  Picture(v, 0, 0);
  const LayerBytes before = Bytes(v, 0);
  BasicParams& p = Params();
  p.middlePointWeight = 10;  // the fit keeps close to the points
  // Point 2 (0.1) is below point 1 (0.25), so the fitted curve falls between them.
  SetCurve(101, {0, 0.25f, 0.1f, 0.75f, 1});
  v.Dispatch(cmd::CustomCurve);
  ASSERT_TRUE(v.curveEditor.fitted);
  EXPECT_TRUE(AnyPixel(Rgb(p.nonIncreasingCurveColor)));

  // Closing refuses; the page that follows is cancelled and the editor stays as it was.
  SetAutoQuery(true);
  ui.ExpectMessage(kPink);
  ui.ExpectProperties(CancelOn(page::kCurveParameters));
  v.Dispatch(cmd::CustomCurve);
  ui.VerifyAllAnswered();
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back().caption, "Curve Not Monotone Increasing!");
  EXPECT_TRUE(v.curveEditor.fitted);
  EXPECT_FALSE(v.HasFloat());
  SetAutoQuery(false);

  // Point 2 sits at column 50, row 10; lifted in two moves to 0.5 the points lie on a line.
  Drag(50, 10, {30, 50});
  // In a 101-pixel editor, row 50 is the value 0.5.
  EXPECT_FLOAT_EQ(p.curveValues[2], 0.5f);
  EXPECT_FALSE(AnyPixel(Rgb(p.nonIncreasingCurveColor)));
  v.Dispatch(cmd::CustomCurve);
  EXPECT_FALSE(v.curveEditor.open());
  EXPECT_EQ(Bytes(v, 0), before);
}

TEST_F(CurveTest, AConstrainedDragThatWouldMakeTheCurveFallIsUndone) {
  Picture(v, 0, 0);
  BasicParams& p = Params();
  p.constrainMonotoneIncreasing = 1;
  SetCurve(101, {0, 0.25f, 0.5f, 0.75f, 1});
  v.Dispatch(cmd::CustomCurve);
  // Row 10 would put point 2 below point 1 (row 25), so with the constraint on the drag is undone.
  Drag(50, 50, {10});
  EXPECT_FLOAT_EQ(p.curveValues[2], 0.5f);
  EXPECT_FALSE(AnyPixel(Rgb(p.nonIncreasingCurveColor)));
  // Row 55 lies between the neighbours at rows 25 and 75, so the drag is kept.
  Drag(50, 50, {55});
  EXPECT_FLOAT_EQ(p.curveValues[2], 0.55f);
  Press(cmd::ApplyCurve, F2);  // nothing to apply while the image is parked
  // The editor bitmap still fills the window, so the apply did not touch it.
  EXPECT_EQ(v.currentBitmap().width(), 101);
  v.Dispatch(cmd::CustomCurve);
  EXPECT_FALSE(v.curveEditor.open());
}

TEST_F(CurveTest, EditorsOfTwoWindowsAndAnExchangeOfLayersEachReturnTheirImage) {
  // This window has two layers; the other holds only a display bitmap.
  Picture(v, 0, 0);
  Picture(v, 1, 50);
  FakeHost host2;
  CImageView w{&host2};
  w.bitmaps[0] = DisplayBitmap(2, 2);
  std::memset(w.bitmaps[0].data(), 0x5A, size_t(w.bitmaps[0].bytes()));
  const LayerBytes a = Bytes(v, 0), b = Bytes(v, 1), c = Bytes(w, 0);
  // Both editors use 21 lookup elements, whatever each window's image size.
  SetCurve(21, {0, 0.5f, 1});

  v.Dispatch(cmd::CustomCurve);
  w.Dispatch(cmd::CustomCurve);
  ASSERT_TRUE(v.curveEditor.open());
  ASSERT_TRUE(w.curveEditor.open());
  EXPECT_EQ(w.currentBitmap().width(), 21);
  // Exchanging layers while v's editor is open must leave the image in layer 1 intact.
  v.Dispatch(cmd::ExchangeLayers);
  EXPECT_EQ(v.current, 1);
  EXPECT_EQ(Bytes(v, 1), b);

  // Closing returns each layer to its own slot; the current index stays 1 after the exchange.
  v.Dispatch(cmd::CustomCurve);
  EXPECT_EQ(v.current, 1);
  EXPECT_EQ(Bytes(v, 0), a);
  EXPECT_EQ(Bytes(v, 1), b);
  w.Dispatch(cmd::CustomCurve);
  // The window whose only content was a display bitmap gets its bytes back.
  EXPECT_EQ(Bytes(w, 0), c);
}

TEST_F(CurveTest, AnEditorOfTooFewOrTooManyLookupElementsIsRefused) {
  Picture(v, 0, 0);
  const LayerBytes before = Bytes(v, 0);
  struct Case {
    int m;
    std::vector<float> values;
    const char* message;
  };
  // One count too small, one whose square bitmap is too large. Both are refused with a message,
  // leaving the editor closed and the layer unchanged.
  const Case cases[] = {
      {1, {0, 0.5f, 1}, "The curve needs at least 3 lookup elements."},
      {100001, {0, 0.5f, 1}, "Not enough memory for a curve editor of 100001 x 100001 pixels."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m);
    SetCurve(c.m, c.values);
    ui.ExpectMessage(c.message);
    v.Dispatch(cmd::CustomCurve);
    ui.VerifyAllAnswered();
    EXPECT_FALSE(v.curveEditor.open());
    EXPECT_EQ(Bytes(v, 0), before);
  }
}

TEST_F(CurveTest, ApplyingPresetsAndTheFittedTable) {
  BasicParams& p = Params();
  const std::vector<float> row = {127.5f, -10, 0, 255, 40};
  struct Case {
    const char* name;
    int preset;  // 0: the fitted curve
    Id key;
    std::vector<float> expected;
  };
  // X^2 over [0, 255]: 127.5 is 0.5 of the range and goes to 255 * 0.25 = 63.75.
  const auto square = [](double v) { return float(255 * (v / 255) * (v / 255)); };
  const Case cases[] = {
      {"Linear is the identity", 1, F2, row},
      {"X^2", 2, F2, {63.75f, -square(10), 0, 255, square(40)}},
      {"X^2 inverse",
       2,
       F3,
       {float(255 * std::sqrt(0.5)), float(-255 * std::sqrt(10 / 255.0)), 0, 255,
        float(255 * std::sqrt(40 / 255.0))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeRow(row);
    p.directlyUsePresetFunction = 1;
    p.presetFunction = c.preset;
    p.presetParameter = 2;
    Press(cmd::ApplyCurve, c.key);
    for (size_t k = 0; k < row.size(); ++k) EXPECT_FLOAT_EQ(At(0, int(k)), c.expected[k]) << k;
  }
  // 127.5 goes to 63.75 and back by F3.
  MakeRow({127.5f});
  Press(cmd::ApplyCurve, F2);
  // F3 with the same settings inverts F2, bringing 63.75 back to 127.5.
  v.Dispatch(F3);
  EXPECT_FLOAT_EQ(At(0, 0), 127.5f);

  // The fitted curve: each value looked up linearly in the table of m samples.
  p.directlyUsePresetFunction = 0;
  p.middlePointWeight = 0.5f;
  SetCurve(9, {0, 0.1f, 0.2f, 0.6f, 1});
  dmatrix table;
  // The fitted table holds m = 9 samples, one at each eighth of the range.
  ASSERT_TRUE(FitCustomCurve(p, table));
  std::vector<float> values;
  for (int k = 1; k <= 51; ++k) values.push_back(5.0f * float(k));  // 0 stays 0
  MakeRow(values);
  Press(cmd::ApplyCurve, F2);
  for (size_t k = 0; k < values.size(); ++k) {
    // A value v falls at t = 8v/255 along the table. For 100, t is about 3.14, so the result
    // interpolates between samples 3 and 4.
    const double t = values[k] / 255.0 * 8;
    // 255 gives t = 8. Clamping to 7 makes it use samples 7 and 8 with a fraction of 1, rather
    // than reading past sample 8.
    const int i = std::min(int(t), 7);
    const double expected = 255 * (table.x[i] + (t - i) * (table.x[i + 1] - table.x[i]));
    EXPECT_NEAR(At(1, int(k)), expected, 1e-3) << values[k];
  }
}

TEST_F(CurveTest, TheHdrPathCurvesTheLuminanceAndRaisesTheColourRatios) {
  BasicParams& p = Params();
  p.directlyUsePresetFunction = 1;
  p.presetFunction = 2;
  p.presetParameter = 2;
  p.forHdr = 1;
  p.colorSaturationControl = 0.5f;
  const std::vector<std::vector<float>> px = {{10, 20, 30}, {400, 100, 50}, {-20, 0, 60}};
  Make(3, 1, 0x17, [&](int c, int k) { return px[size_t(k)][size_t(c)]; });
  Press(cmd::ApplyCurve, F2);
  // Independently: all channels stretched together onto [0, 255], the luminance through
  // x^2 over [0, 255], each channel L' (c / L)^s.
  const double lo = -20, hi = 400;
  for (int k = 0; k < 3; ++k) {
    double rgb[3];
    // Pixel 1's red, 400, maps to 255; pixel 2's red, -20, maps to 0.
    for (int c = 0; c < 3; ++c) rgb[c] = (px[size_t(k)][size_t(c)] - lo) * 255 / (hi - lo);
    // The 0.299/0.587/0.114 luminance, with 0.0001 added so the ratio below never divides by zero.
    const double l = 0.0001 + 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    const double curved = 255 * (l / 255) * (l / 255);
    for (int c = 0; c < 3; ++c) {
      // The exponent is colorSaturationControl, 0.5.
      EXPECT_NEAR(At(c, k), curved * std::pow(rgb[c] / l, 0.5), 1e-3) << k << ", " << c;
    }
  }
  // With a selection the HDR path changes nothing.
  Make(3, 1, 0x17, [&](int c, int k) { return px[size_t(k)][size_t(c)]; });
  v.selection.dim(3, 1);
  v.selection.setbit(1, true);
  // The tone curve is called directly with a selection that has bit 1 set; every sample must stay
  // as made.
  applytonecurve(v.currentLayer(), ToneCurve(2, false), 2, &v.selection, false, true, 0.5);
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(At(c, k), px[size_t(k)][size_t(c)]);
}
