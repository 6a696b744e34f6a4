// The orientation-steered filters through the image window's dispatcher, and their drivers'
// channel and pixel rules.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "image/colorspace.h"
#include "numeric/core/bitmask.h"
#include "numeric/filters/pointops.h"
#include "ops/filters/fppde.h"
#include "params/blocks/blur.h"
#include "params/blocks/mask.h"
#include "params/blocks/regularization.h"
#include "params/commandids/blur.h"
#include "params/pageids/blur.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "support/dialog_scripts.h"
#include "support/zep_test.h"

namespace {
constexpr int kW = 24, kH = 18;
constexpr CommandId kShock = cmd::ShockFilter;
constexpr CommandId kTschumperle = cmd::TschumperleRegularization;
constexpr CommandId kIsophote = cmd::IsophoteSmoothing;

// Soft discs of different levels on a tilted ramp, so that every channel has edges.
float Picture(int c, int x, int y) {
  // Subtracting c moves the disc's centre one column per channel, to (8 + c, 9), so the channels
  // differ and each has its own edge.
  const float dx = float(x - 8 - c), dy = float(y - 9);
  // The disc is every pixel whose squared distance from the centre is below 30, a radius of about
  // 5.5, and it is lifted by 120.
  const float disc = dx * dx + dy * dy < 30 ? 120.0f : 0.0f;
  // The value is ramp, disc and a period-5 pattern. For channel 0 at (8, 9): 40 + 24 + 18 + 120 +
  // 7 * ((56 + 27) % 5) = 223. At (0, 0) the value is 40.
  return 40.0f + 3.0f * float(x) + 2.0f * float(y) + disc + 7.0f * float((x * 7 + y * 3) % 5);
}

// Concatenates every channel's raw float samples in channel order, so equal strings mean
// bit-identical images. Plane c takes bytes c*n*4 to (c+1)*n*4 with 4-byte floats, which the
// substr calls rely on.
std::string Bytes(const fpbuffer& f) {
  std::string b;
  for (int c = 0; c < f.channels; ++c) {
    b.append(reinterpret_cast<const char*>(f.plane[c].x), size_t(f.plane[c].n) * sizeof(float));
  }
  return b;
}

// Sizes the current layer in the given colour space and fills every channel from Picture. It then
// rebuilds the display bitmap, converts the layer into it and paints. Calling it again restores
// the starting picture before the next dispatch.
void Draw(CImageView& view, CSpaceCode code = cspace::kDefault) {
  fpbuffer& f = view.currentLayer();
  f.dim(kW, kH, code);
  for (int c = 0; c < f.channels; ++c)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) f.plane[c].z[y][x] = Picture(c, x, y);
  view.currentBitmap() = DisplayBitmap(kW, kH);
  f.todib(view.currentBitmap().toprow());
  view.Paint(kW, kH);
}

// The picture of Draw put through a driver directly.
fpbuffer Expected(const std::function<void(fpbuffer&)>& driver,
                  CSpaceCode code = cspace::kDefault) {
  // A separate host and window are used, so computing the expected result never touches the
  // fixture's window or its undo state.
  FakeHost h;
  CImageView w(&h);
  Draw(w, code);
  // Copies the drawn layer so the driver works on its own buffer, which is then returned.
  fpbuffer f(w.currentLayer());
  driver(f);
  return f;
}

class PdeCommandTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    // Automatic query is on, so a menu dispatch shows the command's page before it runs.
    LiveOptions().autoQuery = 1;
    Draw(v);
  }
  // The live regularization block that the shock and Tschumperle commands read, and that their
  // pages write.
  RegularizationParams& R() { return LiveBlock<RegularizationParams>(); }

  // The host is declared before v so that it is constructed first, because v is initialised with
  // its address.
  FakeHost host;
  CImageView v{&host};
};

// Argument order here is (iterations, sigma, edge, step), not the page's row order. Rows 1-4 set
// to 3, 0.3, 2, 0 therefore match Shocked(3, 2, 0, 0.3f).
std::string Shocked(int iterations, float sigma, float edge, float step) {
  return Bytes(Expected(
      [=](fpbuffer& f) { shockfilter(f, iterations, sigma, edge, step, nullptr, false); }));
}
}  // namespace

TEST_F(PdeCommandTest, ShockFilterFromTheMenuTakesItsPage) {
  ui.ExpectProperties([](Dialog2& d) {
    EXPECT_EQ(d.CurrentPage(), page::kShockFilter);
    EXPECT_EQ(d.FocusRow(), 1);
    d.SetText(1, "3");    // iterations
    d.SetText(2, "0.3");  // step
    d.SetText(3, "2");    // sigma
    d.SetText(4, "0");    // edge factor
    EXPECT_TRUE(d.PressOk());
    return DialogResult::Ok;
  });
  // This snapshot lets the test check both that the typed values really changed the picture and
  // that a cancel leaves it untouched.
  const std::string before = Bytes(v.currentLayer());
  v.Dispatch(kShock);
  // What the page accepted is stored in the live block as well as applied.
  EXPECT_EQ(R().shockIterations, 3);
  EXPECT_EQ(Bytes(v.currentLayer()), Shocked(3, 2, 0, 0.3f));
  EXPECT_NE(Bytes(v.currentLayer()), before);

  // Redraws first, so the cancel case starts from the same picture as the snapshot.
  Draw(v);
  ui.ExpectProperties(CancelOn(page::kShockFilter));
  v.Dispatch(kShock);
  EXPECT_EQ(Bytes(v.currentLayer()), before);
}

TEST_F(PdeCommandTest, ShockFilterF2RunsQuietlyAndF3IsTheMenuCall) {
  // The untouched live block gives 5 iterations, sigma 1, edge factor 0.1 and step 0.1.
  const std::string defaults = Shocked(5, 1, 0.1f, 0.1f);
  Flags().F2Active = true;  // no page is expected
  v.Dispatch(kShock);
  EXPECT_EQ(Bytes(v.currentLayer()), defaults);

  // F3 shows the page when automatic query is on, and runs without it when off.
  Draw(v);
  // Only row 1 is retyped, so the other three settings keep their live values.
  ui.ExpectProperties(TypeAndOk(page::kShockFilter, {{1, "2"}}));
  Flags().F3Active = true;
  v.Dispatch(kShock);
  EXPECT_EQ(Bytes(v.currentLayer()), Shocked(2, 1, 0.1f, 0.1f));
  Draw(v);
  // With automatic query off, F3 skips the page and reuses the iteration count of 2 that the page
  // left in the live block.
  LiveOptions().autoQuery = 0;
  Flags().F3Active = true;
  v.Dispatch(kShock);
  EXPECT_EQ(Bytes(v.currentLayer()), Shocked(2, 1, 0.1f, 0.1f));
  // Restored so that the tests that follow see the fixture's setting.
  LiveOptions().autoQuery = 1;
}

TEST_F(PdeCommandTest, ShockFilterProgramsKeepTheWholeBlockUnderF2ButNotUnderF3) {
  // The block is 12 four-byte words, and every memcpy of sizeof recorded reads all 48 bytes of a
  // step.
  static_assert(sizeof(RegularizationParams) == 12 * 4);
  RecordedProgram& program = LiveBlock<RecordedProgram>();
  // With no steps, the recorded dispatch lands in step 0.
  program.stepCount = 0;
  R().shockIterations = 2;
  R().shockStdDev = 1.5f;
  R().tschumperleIterations = 9;  // the whole block goes into the step
  Flags().F2Active = Flags().Recording = true;
  v.Dispatch(kShock);
  Flags().Recording = false;
  RegularizationParams recorded;
  std::memcpy(&recorded, program.steps[0].bytes, sizeof recorded);
  EXPECT_EQ(recorded.shockIterations, 2);
  EXPECT_EQ(recorded.shockStdDev, 1.5f);
  EXPECT_EQ(recorded.tschumperleIterations, 9);

  Draw(v);
  R().shockIterations = 4;  // changed since: the step's value wins
  Flags().F2Active = Flags().Playing = true;
  Flags().PlayStep = 0;
  v.Dispatch(kShock);
  Flags().Playing = false;
  EXPECT_EQ(R().shockIterations, 2);
  EXPECT_EQ(Bytes(v.currentLayer()), Shocked(2, 1.5f, 0.1f, 0.1f));

  // A step played as F3 is the menu call: the page, the live settings, no copy either way.
  Draw(v);
  // Step 1 is cleared, so any copy written by an F3 recording would show up as a nonzero iteration
  // count.
  std::memset(program.steps[1].bytes, 0, sizeof recorded);
  R().shockIterations = 1;
  ui.ExpectProperties(TypeAndOk(page::kShockFilter));
  Flags().F3Active = Flags().Recording = true;
  // A recording would append here, at step 1.
  program.stepCount = 1;
  v.Dispatch(kShock);
  Flags().Recording = false;
  std::memcpy(&recorded, program.steps[1].bytes, sizeof recorded);
  // The step stays zero, so F3 recorded no copy of the block.
  EXPECT_EQ(recorded.shockIterations, 0);
  Draw(v);
  ui.ExpectProperties(TypeAndOk(page::kShockFilter));
  Flags().F3Active = Flags().Playing = true;
  Flags().PlayStep = 1;
  v.Dispatch(kShock);
  Flags().Playing = false;
  // Playing the zeroed step under F3 keeps the live count of 1 and runs with the live settings
  // instead of the zeros.
  EXPECT_EQ(R().shockIterations, 1);
  EXPECT_EQ(Bytes(v.currentLayer()), Shocked(1, 1.5f, 0.1f, 0.1f));
}

TEST_F(PdeCommandTest, ARightButtonRegionChangesOnlyThePaintedPixels) {
  const fpbuffer before(v.currentLayer());
  v.paintMode = true;
  // Makes shock filtering the operation that a right-button drag runs on the painted pixels.
  v.f2OperationId = int(kShock);
  // A radius of 1 widens the stroke by one pixel on every side.
  LiveBlock<MaskParams>().cursorRadius = 1;
  // A drag from (6, 9) to (10, 9) over the disc's edge (window rows are top down).
  const auto at = [](int x, int y) { return Point{x, kH - 1 - y}; };
  v.OnRightButtonDown(at(6, 9));
  for (int x = 7; x <= 10; ++x) v.OnMouseMove(at(x, 9));
  v.OnRightButtonUp(at(10, 9), {});
  const fpbuffer& after = v.currentLayer();
  int changed = 0;
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const bool same = after.plane[c].z[y][x] == before.plane[c].z[y][x];
        // The allowed band is the drag's columns 6-10 and row 9, each widened by the radius of 1:
        // columns 5-11, rows 8-10.
        if (!(x >= 5 && x <= 11 && y >= 8 && y <= 10)) {
          EXPECT_TRUE(same) << c << " " << x << "," << y;
        }
        changed += !same;
      }
    }
  }
  // More than 15 changed samples over three channels show that the filter actually worked inside
  // the band.
  EXPECT_GT(changed, 3 * 5);
  // The drag leaves no selection behind on the window.
  EXPECT_FALSE(v.selection.present());
  v.paintMode = false;
}

using ShockDriverTest = ZepTest;

TEST_F(ShockDriverTest, CondPicksTheChannelsAndTheImageMaskAlwaysApplies) {
  const auto run = [](bool cond, bool withMask) {
    return Expected(
        [=](fpbuffer& f) {
          if (withMask) {
            // The image mask covers row 9 at columns 3-14, which crosses the disc's edge.
            f.mask.dim(kW, kH);
            for (int x = 3; x < 15; ++x) f.mask.set(x, 9, true);
          }
          shockfilter(f, 3, 1, 0.1f, 0.3f, nullptr, cond);
        },
        cspace::kRGB | 0x5);  // green hidden
  };
  // An identity driver gives the unfiltered picture in the same colour space.
  const fpbuffer before = Expected([](fpbuffer&) {}, cspace::kRGB | 0x5);
  for (bool cond : {false, true}) {
    SCOPED_TRACE(cond);
    const fpbuffer masked = run(cond, true);
    int changed = 0;
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < before.n; ++k) {
        const bool same = masked.plane[c].x[k] == before.plane[c].x[k];
        // Sample k sits at row k / kW and column k % kW. For example, k = 9 * 24 + 3 = 219 is the
        // first masked sample.
        const bool inMask = k / kW == 9 && k % kW >= 3 && k % kW < 15;
        // Samples outside the mask never change. With cond on, channel 1 does not change even
        // inside the mask.
        if (!inMask || (cond && c == 1)) {
          EXPECT_TRUE(same) << c << " " << k;
        }
        changed += !same;
      }
    }
    EXPECT_GT(changed, 0);
    // Unmasked, the hidden channel changes with Cond off alone.
    const fpbuffer whole = run(cond, false);
    // The slice starting at byte kW*kH*4 = 1728 is channel 1. With no mask, it stays identical
    // exactly when cond is true.
    EXPECT_EQ(Bytes(whole).substr(kW * kH * 4, kW * kH * 4) ==
                  Bytes(before).substr(kW * kH * 4, kW * kH * 4),
              cond);
  }
}

TEST_F(ShockDriverTest, AFullSelectionTakesTheWholeGradientAndItsOwnWindow) {
  const fpbuffer plain =
      Expected([](fpbuffer& f) { shockfilter(f, 2, 1, 0.1f, 0.2f, nullptr, false); });
  // The bitmask is sized and then inverted. The empty case below, which is only sized, leaves the
  // picture unchanged.
  bitmask all;
  const fpbuffer selected = Expected([&all](fpbuffer& f) {
    all.dim(kW, kH);
    all.invert();
    shockfilter(f, 2, 1, 0.1f, 0.2f, &all, false);
  });
  // A selection covering every pixel still gives a different result from passing no selection at
  // all.
  EXPECT_NE(Bytes(plain), Bytes(selected));
  // An empty selection and a step or iteration count of 0 change nothing.
  const fpbuffer before = Expected([](fpbuffer&) {});
  bitmask none;
  EXPECT_EQ(Bytes(Expected([&none](fpbuffer& f) {
              none.dim(kW, kH);
              shockfilter(f, 2, 1, 0.1f, 0.2f, &none, false);
            })),
            Bytes(before));
  EXPECT_EQ(Bytes(Expected([](fpbuffer& f) { shockfilter(f, 4, 1, 0.1f, 0, nullptr, false); })),
            Bytes(before));
  EXPECT_EQ(Bytes(Expected([](fpbuffer& f) { shockfilter(f, 0, 1, 0.1f, 0.3f, nullptr, false); })),
            Bytes(before));
}

// Central differences see no slope at the crest of a two-pixel zigzag: on the ramp 20 ...
// 220 across the rows, repeated updates drove the knees and then zigzags to -770 and +1000
// at the default step 0.1 and to -13000 and +8500 at step 0.3 in 100 iterations. At every
// offered step, with or without a selection, the ramp now keeps its range and a smooth
// edge still steepens within it.
TEST_F(ShockDriverTest, EdgesKeepTheirRangeAtEveryOfferedStep) {
  // A flat run of 20, five steps of 40 up to 220, then a flat run of 220.
  const float ramp[] = {20, 20, 20, 20, 20, 60, 100, 140, 180, 220, 220, 220};
  fpbuffer edges[2] = {fpbuffer(24, 28, cspace::kDefault), fpbuffer(24, 28, cspace::kDefault)};
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < 28; ++y) {
      for (int x = 0; x < 24; ++x) {
        // Clamping x - 6 into 0..11 makes columns up to 10 read 20, columns 11-15 climb from 60 to
        // 220, and later columns read 220.
        edges[0].plane[c].z[y][x] = ramp[std::clamp(x - 6, 0, 11)];
        // The tanh edge runs from 20 to 220 and is centred between columns 11 and 12. Its steepest
        // neighbour step is 200 * tanh(1/6), about 33.
        edges[1].plane[c].z[y][x] = 120.0f + 100.0f * std::tanh((float(x) - 11.5f) / 3.0f);
      }
    }
  }
  // The largest step between neighbours along a row.
  const auto steepest = [](const fpbuffer& f) {
    // Only row 14 of channel 0 is measured. All channels hold the same values.
    float most = 0;
    for (int x = 1; x < f.width; ++x)
      most = std::max(most, std::fabs(f.plane[0].z[14][x] - f.plane[0].z[14][x - 1]));
    return most;
  };
  bitmask all;
  all.dim(24, 28);
  all.invert();
  for (const float step : {0.1f, 0.2f, 0.3f}) {
    for (const bool selected : {false, true}) {
      for (const fpbuffer& edge : edges) {
        const bool smooth = &edge == &edges[1];
        SCOPED_TRACE(testing::Message() << "step " << step << (selected ? ", selected" : "")
                                        << (smooth ? ", smooth edge" : ", ramp"));
        float lo = 1e9f, hi = -1e9f;
        // lo and hi start outside any sample, so finiteminmax narrows them to plane 0's range,
        // which bounds all three identical channels.
        finiteminmax(edge.plane[0], lo, hi);
        fpbuffer f(edge);
        // A fresh copy on each run, because shockfilter takes a non-const pointer to the
        // selection.
        bitmask selection = all;
        shockfilter(f, 100, 1.0f, 0.1f, step, selected ? &selection : nullptr, false);
        for (int c = 0; c < 3; ++c) {
          for (int k = 0; k < f.n; ++k) {
            ASSERT_GE(f.plane[c].x[k], lo) << c << ":" << k;
            ASSERT_LE(f.plane[c].x[k], hi) << c << ":" << k;
          }
        }
        if (smooth) {
          // The smooth edge must more than double its steepest step, from about 33 to over 66,
          // while staying inside 20..220.
          EXPECT_GT(steepest(f), 2 * steepest(edge));
        }
      }
    }
  }
}

TEST_F(ShockDriverTest, SmallImagesAndWideWindowsStayDefined) {
  struct Case {
    int w, h;
    float sigma;
    bool changes;
  };
  // 5 x 4 under sigma 10: a window of 66 x 65 samples folded many times over the image.
  for (const Case c :
       {Case{5, 4, 10, true}, Case{3, 3, 0, true}, Case{2, 9, 1, false}, Case{9, 2, 1, false}}) {
    // Encodes the size as w * 100 + h in the trace. For example, 5 x 4 shows as 504.
    SCOPED_TRACE(c.w * 100 + c.h);
    fpbuffer f(c.w, c.h, cspace::kDefault);
    for (int ch = 0; ch < 3; ++ch)
      for (int k = 0; k < f.n; ++k) f.plane[ch].x[k] = float((k * 37 + ch * 11) % 17) * 10;
    const fpbuffer before(f);
    bitmask selection;
    selection.dim(c.w, c.h);
    // Only two pixels are selected: index 1 and the second to last.
    selection.setbit(1, true);
    selection.setbit(f.n - 2, true);
    shockfilter(f, 3, c.sigma, 0.1f, 0.3f, &selection, false);
    int changed = 0;
    for (int ch = 0; ch < 3; ++ch) {
      for (int k = 0; k < f.n; ++k) {
        const bool same = f.plane[ch].x[k] == before.plane[ch].x[k];
        if (!selection.getbit(k)) {
          EXPECT_TRUE(same) << ch << " " << k;
        }
        changed += !same;
      }
    }
    // The 5 x 4 and 3 x 3 images must change, while the 2 x 9 and 9 x 2 images must stay untouched
    // even in their selected pixels.
    EXPECT_EQ(changed > 0, c.changes);
  }
}

TEST_F(PdeCommandTest, CtrlShowsThePageAndOnlySelects) {
  for (const auto& [id, page] : {std::pair{kShock, page::kShockFilter},
                                 std::pair{kTschumperle, page::kTschumperleRegularization},
                                 std::pair{kIsophote, page::kIsophoteSmoothing}}) {
    SCOPED_TRACE(page);
    Draw(v);
    const std::string before = Bytes(v.currentLayer());
    // The page is accepted, yet Ctrl means no filtering happens.
    ui.ExpectProperties(TypeAndOk(page));
    Flags().CtrlHeld = true;
    v.Dispatch(id);
    EXPECT_EQ(Bytes(v.currentLayer()), before);
    // Ctrl makes the command the F2 operation, and the dispatch clears the Ctrl flag afterwards.
    EXPECT_EQ(v.f2OperationId, int(id));
    EXPECT_FALSE(Flags().CtrlHeld);
  }
}

TEST_F(PdeCommandTest, TschumperleTakesItsPageF2AndProgramsAndF3IsTheMenuCall) {
  // Every argument is fixed except the iteration count and the mode, which are the two values the
  // test types or records.
  const auto regularized = [](int iterations, int mode) {
    return Bytes(Expected(
        [=](fpbuffer& f) { tschumperle(f, iterations, 5, 0.5f, 0.5f, 1, 1, mode, 1, nullptr); }));
  };
  ui.ExpectProperties([](Dialog2& d) {
    EXPECT_EQ(d.CurrentPage(), page::kTschumperleRegularization);
    EXPECT_EQ(d.FocusRow(), 1);
    d.SetText(1, "4");  // iterations
    d.SetText(3, "2");  // mode
    EXPECT_TRUE(d.PressOk());
    return DialogResult::Ok;
  });
  v.Dispatch(kTschumperle);
  EXPECT_EQ(Bytes(v.currentLayer()), regularized(4, 2));

  // Recorded under F2 with the whole block, replayed with the step's copy.
  RecordedProgram& program = LiveBlock<RecordedProgram>();
  program.stepCount = 0;
  R().tschumperleIterations = 3;
  Draw(v);
  Flags().F2Active = Flags().Recording = true;
  v.Dispatch(kTschumperle);
  Flags().Recording = false;
  EXPECT_EQ(Bytes(v.currentLayer()), regularized(3, 2));
  RegularizationParams recorded;
  std::memcpy(&recorded, program.steps[0].bytes, sizeof recorded);
  EXPECT_EQ(recorded.tschumperleIterations, 3);
  EXPECT_EQ(recorded.tschumperleMode, 2);
  // The live count differs from the recorded 3, so the replay must take the step's copy.
  R().tschumperleIterations = 6;
  Draw(v);
  Flags().F2Active = Flags().Playing = true;
  Flags().PlayStep = 0;
  v.Dispatch(kTschumperle);
  Flags().Playing = false;
  EXPECT_EQ(Bytes(v.currentLayer()), regularized(3, 2));

  // F3: the page, then the live settings.
  Draw(v);
  // The fixture's automatic query makes F3 show the page, and the page's values are then used.
  ui.ExpectProperties(TypeAndOk(page::kTschumperleRegularization, {{1, "2"}, {3, "1"}}));
  Flags().F3Active = true;
  v.Dispatch(kTschumperle);
  EXPECT_EQ(Bytes(v.currentLayer()), regularized(2, 1));
}

TEST_F(PdeCommandTest, IsophoteTakesItsPageAndF3RepeatsLikeF2) {
  const auto smoothed = [](int iterations) {
    return Bytes(
        Expected([=](fpbuffer& f) { isophote(f, iterations, 0.2f, 0, 0, 0, nullptr, false); }));
  };
  // The typed count of 3 stays in the live block and is what F2 and F3 reuse below.
  ui.ExpectProperties(TypeAndOk(page::kIsophoteSmoothing, {{1, "3"}}));
  v.Dispatch(kIsophote);
  EXPECT_EQ(Bytes(v.currentLayer()), smoothed(3));
  // The step is read back over the whole 59-word block.
  static_assert(sizeof(BlurParams) == 59 * 4);
  for (bool f3 : {false, true}) {
    Draw(v);
    // Resetting the count makes each recorded step land in step 0.
    LiveBlock<RecordedProgram>().stepCount = 0;
    (f3 ? Flags().F3Active : Flags().F2Active) = true;  // no page is expected
    Flags().Recording = true;
    v.Dispatch(kIsophote);
    Flags().Recording = false;
    EXPECT_EQ(Bytes(v.currentLayer()), smoothed(3));
    BlurParams recorded;
    std::memcpy(&recorded, LiveBlock<RecordedProgram>().steps[0].bytes, sizeof recorded);
    EXPECT_EQ(recorded.isophoteIterations, 3);
  }
}

TEST_F(PdeCommandTest, IsophoteFollowsCondForChannelsAndTheImageMask) {
  // Green hidden; the image mask on row 9, the painted selection on columns 4-11 of rows
  // 8-10. The disc's edge crosses both.
  struct Case {
    bool cond;
    bool selection;
  };
  for (const Case c :
       {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    SCOPED_TRACE(c.cond * 10 + c.selection);
    Draw(v, cspace::kRGB | 0x5);
    fpbuffer& f = v.currentLayer();
    f.mask.dim(kW, kH);
    // The image mask covers all of row 9.
    for (int x = 0; x < kW; ++x) f.mask.set(x, 9, true);
    // Each case starts without a selection.
    v.selection = bitmask();
    if (c.selection) {
      v.selection.dim(kW, kH);
      for (int y = 8; y <= 10; ++y)
        for (int x = 4; x <= 11; ++x) v.selection.set(x, y, true);
    }
    const fpbuffer before(f);
    // The conditional option supplies cond to the command.
    LiveOptions().conditional = c.cond;
    Flags().F2Active = true;
    v.Dispatch(kIsophote);
    int changed = 0;
    for (int k = 0; k < f.n; ++k) {
      const int x = k % kW, y = k / kW;
      // When there is no selection, every pixel counts as selected. When cond is off, every pixel
      // counts as masked.
      const bool inSelection = !c.selection || (x >= 4 && x <= 11 && y >= 8 && y <= 10);
      const bool inMask = !c.cond || y == 9;
      if (c.selection) {
        // With cond on, the painted selection is reduced to its overlap with the mask row: columns
        // 4-11 of row 9, 8 pixels.
        EXPECT_EQ(v.selection.getbit(k), inSelection && (!c.cond || y == 9)) << k;
      }
      for (int ch = 0; ch < 3; ++ch) {
        const bool same = f.plane[ch].x[k] == before.plane[ch].x[k];
        // Unchanged outside the selection or the active mask, and in the hidden channel 1 whenever
        // cond is on.
        if (!(inSelection && inMask) || (c.cond && ch == 1)) {
          EXPECT_TRUE(same) << ch << " " << k;
        }
        changed += !same;
      }
    }
    EXPECT_GT(changed, 0);
  }
  v.selection = bitmask();
}
