// The enlargement commands through a window's dispatcher: factor and adjustment rules,
// pages, F2/F3 and Ctrl, cancels that leave the image as it was, centroids, and the strip
// path beside the float path.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "bitmap_checks.h"
#include "image/rgbbuffer.h"
#include "numeric/core/plane.h"
#include "ops/resize/enlarge.h"
#include "params/blocks/resize.h"
#include "params/commandids/program.h"
#include "params/commandids/resize.h"
#include "params/commands.h"
#include "params/pageids/resize.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "platform/programdir.h"
#include "platform/progress.h"
#include "support/dialog_scripts.h"
#include "support/zep_test.h"

namespace {
using Id = CommandId;

struct PlanCase {
  const char* name;
  FactorRule factor;
  OffsetRule offsets;
  int setting, w, h, tw, th;
  double sx, sy, dx, dy;
  int passes, f;
  bool adjust;
  double rx, ry, ox, oy;
};

TEST(EnlargePlanTest, FactorsAndAdjustments) {
  const auto D = FactorRule::Doubling;
  const auto G = OffsetRule::Given, S = OffsetRule::HalfShift, O = OffsetRule::HalfOnly;
  const double r1 = 1000.0 / 1200, r2 = 500.0 / 800;
  const PlanCase cases[] = {
      {"Xin Li 300x200 to 1000x500", D, S, 0, 300, 200, 1000, 500, 0, 0, 0.25, -0.5, 2, 4, true, r1,
       r2, 0.25 - r1 / 2, -0.5 - r2 / 2},
      {"exact 2^n, given offsets: nothing follows", D, G, 0, 300, 200, 1200, 800, 4, 4, 0, 0, 2, 4,
       false, 1, 1, 0, 0},
      {"exact 2^n, half shift alone", D, S, 0, 300, 200, 1200, 800, 4, 4, 0, 0, 2, 4, true, 1, 1,
       -0.5, -0.5},
      {"stored offsets unused", D, O, 0, 300, 200, 600, 400, 2, 2, 3, 3, 1, 2, true, 1, 1, -0.5,
       -0.5},
      {"smaller target: no doubling, no half shift", D, S, 0, 300, 200, 150, 100, 0.5, 0.5, 0.1, 0,
       0, 1, true, 0.5, 0.5, 0.1, 0},
      {"smaller target, half only: no offset", D, O, 0, 300, 200, 150, 100, 0.5, 0.5, 0.1, 0, 0, 1,
       true, 0.5, 0.5, 0, 0},
      {"one dimension decides the doublings", D, G, 0, 300, 200, 310, 900, 310.0 / 300, 4.5, 0, 0,
       3, 8, true, 310.0 / 2400, 900.0 / 1600, 0, 0},
      {"MBS 4 -> 5", FactorRule::OddInteger, G, 0, 30, 20, 120, 80, 4, 4, 0, 0, 0, 5, true, 0.8,
       0.8, 0, 0},
      {"MBS 2.2 -> 3", FactorRule::OddInteger, G, 0, 30, 20, 66, 44, 2.2, 2.2, 0, 0, 0, 3, true,
       2.2 / 3, 2.2 / 3, 0, 0},
      {"MBS no enlargement -> 1", FactorRule::OddInteger, G, 0, 30, 20, 15, 60, 0.5, 3, 0, 0, 0, 1,
       true, 0.5, 3, 0, 0},
      {"PseudoInv 1.5 -> 2", FactorRule::Integer, G, 0, 30, 20, 45, 30, 1.5, 1.5, 0, 0, 0, 2, true,
       0.75, 0.75, 0, 0},
      {"PseudoInv 3.5 x 5 -> 4", FactorRule::Integer, G, 0, 30, 20, 105, 100, 3.5, 5, 0, 0, 0, 4,
       true, 3.5 / 4, 5.0 / 4, 0, 0},
      {"Pyramid 2.5 -> 3", FactorRule::Pyramid, G, 0, 30, 20, 75, 50, 2.5, 2.5, 0.2, 0, 0, 3, true,
       2.5 / 3, 2.5 / 3, 0.2, 0},
      {"given 2 doublings: x4 whatever the size", D, S, 2, 300, 200, 100, 100, 0.3, 0.3, 1, 1, 2, 4,
       false, 1, 1, 0, 0},
      {"given factor 3", FactorRule::Integer, G, 3, 30, 20, 1, 1, 0.1, 0.1, 0, 0, 0, 3, false, 1, 1,
       0, 0},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const EnlargePlan p = PlanEnlargement(c.factor, c.offsets, c.setting, c.w, c.h, c.tw, c.th,
                                          c.sx, c.sy, c.dx, c.dy);
    EXPECT_EQ(p.automatic, c.setting == 0);
    if (c.factor == FactorRule::Doubling) {
      EXPECT_EQ(p.passes, c.passes);
    }
    EXPECT_EQ(p.factor, c.f);
    EXPECT_EQ(p.adjust, c.adjust);
    EXPECT_DOUBLE_EQ(p.rx, c.rx);
    EXPECT_DOUBLE_EQ(p.ry, c.ry);
    EXPECT_DOUBLE_EQ(p.ox, c.ox);
    EXPECT_DOUBLE_EQ(p.oy, c.oy);
  }
}

TEST(EnlargePlanTest, StripMargins) {
  // Reaches add up over the grids they are read on, rounded up to whole source rows only
  // where a part of a row is read.
  const struct {
    std::vector<PassReach> chain;
    int rows;
  } chains[] = {{{}, 0},
                {{{9}, {9, 2}, {3, 4}}, 15},
                {{{8}, {4, 2}, {2, 4}}, 11},
                {{{3, 3}, {2.5}}, 4},
                {{{5, 0}, {-2}}, 0}};
  for (const auto& [chain, rows] : chains) EXPECT_EQ(ChainReach(chain), rows);

  ResizeParams p = DefaultBlock<ResizeParams>();
  EnlargePlan once, twice;
  once.passes = 1;
  once.factor = 2;
  twice.passes = 2;
  twice.factor = 4;
  auto margin = [&](Id id, const EnlargePlan& plan) {
    return FindEnlargeCommand(int(id))->strips.margin(p, plan);
  };
  // New DDL at order 0 without refinement: the doubling's decisions and midpoints, and the
  // recentring on the doubled grid; never no margin at all.
  p.ddlPost.superRezIters = 0;
  p.ddlPresharpen = 0;
  p.ddlOrder = 0;
  EXPECT_EQ(margin(cmd::NewDataDependentLanczos, once), 11);
  // Jensen-Xin Li with the classic model: the Jensen window's margin or the Xin Li
  // doubling's reach, at least 4; a second doubling reads as far again on a grid twice as
  // fine.
  p.zhaoModified12thOrder = 0;
  p.jensenWindowSize = 3;
  p.xinLiWindowSize = -2;
  EXPECT_EQ(margin(cmd::JensenXinLi, once), 4);
  p.jensenWindowSize = 7;
  EXPECT_EQ(margin(cmd::JensenXinLi, once), 9);
  EXPECT_EQ(margin(cmd::JensenXinLi, twice), 14);
  // Jensen windows: the odd table, and even lengths 3 ceil(L/2).
  const int windows[][2] = {{3, 3}, {5, 6}, {7, 9}, {9, 12}, {11, 15}, {4, 6}, {6, 9}, {10, 15}};
  for (const auto& [L, m] : windows) EXPECT_EQ(JensenMargin(L), m) << L;
}

// A picture with edges and texture, well inside 0-255.
float Detail(int c, int x, int y) {
  const float edge = (x - 0.4f * y) > 6 ? 60.0f : 0.0f;
  return 90.0f + edge + 30.0f * std::sin(0.5f * x + 0.8f * c) * std::cos(0.37f * y + 0.2f * c);
}

// A colour photograph's kind of content: saturated patches meeting at slanted edges, a
// smooth sky and fine texture, clipped to bytes as a photo is.
float Photo(int c, int x, int y) {
  static const float patch[4][3] = {{200, 30, 40}, {20, 160, 60}, {30, 50, 210}, {230, 210, 40}};
  const int k = (x + y / 2) / 9 % 2 + 2 * ((y - x / 3) / 11 % 2 != 0);
  const float sky = 60.0f + 4.0f * y + 20.0f * c;
  const float texture = 25.0f * std::sin(0.7f * x + 0.4f * y + c);
  const float v = 3 * x + 2 * y > 60 ? patch[k][c] + texture : sky;
  return std::clamp(v, 0.0f, 255.0f);
}

class EnlargeFlowTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    LiveOptions().autoQuery = 0;
    // Small work for every core: few Super Rez and back-projection rounds.
    P().ddlPost.superRezIters = 2;
    P().pseudoInversePost.superRezIters = 2;
    P().cgIterations = 8;
  }
  static ResizeParams& P() { return LiveBlock<ResizeParams>(); }

  // The window's display bitmap drawn by f; with a float image made from its bytes, so that
  // both paths start from the same values.
  static void Make(CImageView& v, int w, int h, bool withFloat, float (*f)(int, int, int)) {
    fpbuffer& layer = v.currentLayer();
    layer.dim(w, h, cspace::kDefault);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) layer.plane[c].z[y][x] = f(c, x, y);
    v.currentBitmap() = DisplayBitmap(w, h);
    layer.todib(v.currentBitmap().toprow());
    layer.fromdib(v.currentBitmap().toprow());
    if (!withFloat) layer.clear(true);
  }
  static void Scale(double s) {
    P().precedence = 6;
    P().horizontalScaleFactor = P().verticalScaleFactor = s;
    P().horizontalOffset = P().verticalOffset = 0;
  }
  // The command's pass setting (0 automatic); Pyramid Simulation has none.
  static void Setting(Id id, int value) {
    switch (id) {
      case cmd::NewDataDependentLanczos:
        P().ddlSizeIters = value;
        break;
      case cmd::ModifiedBSpline:
        P().mbsScaleFactor = value;
        break;
      case cmd::PseudoInverseEnlargement:
        P().integerEnlargementScale = value;
        break;
      case cmd::WindowlessXinLi:
        P().windowlessSizeIters = value;
        break;
      default:
        P().numberOfIterations = value;
    }
  }
  static std::vector<uint8_t> Bytes(const DisplayBitmap& b) { return BitmapBytes(b); }
  // The largest difference of two bitmaps' bytes; 256 when their sizes differ.
  static bool SameSize(const DisplayBitmap& x, const DisplayBitmap& y) {
    EXPECT_EQ(x.width(), y.width());
    EXPECT_EQ(x.height(), y.height());
    return x.width() == y.width() && x.height() == y.height();
  }
  static int WorstDifference(const DisplayBitmap& x, const DisplayBitmap& y) {
    if (!SameSize(x, y)) return 256;
    int worst = 0;
    for (int64_t i = 0; i < x.bytes(); ++i) {
      worst = std::max(worst, std::abs(x.data()[i] - y.data()[i]));
    }
    return worst;
  }
  // The largest difference of the float road's bitmap in window a and the bitmap b, over
  // the pixels whose float colours lie inside the gamut; 256 when the sizes differ.
  static int InGamutDifference(CImageView& a, const DisplayBitmap& b) {
    const DisplayBitmap& x = a.currentBitmap();
    const fpbuffer& f = a.currentLayer();
    EXPECT_EQ(f.code, cspace::kDefault);
    if (!SameSize(x, b) || f.width != x.width() || f.height != x.height()) return 256;
    int worst = 0;
    for (int y = 0; y < x.height(); ++y) {
      for (int i = 0; i < x.width(); ++i) {
        bool inside = true;
        for (int c = 0; c < 3; ++c) {
          const float v = f.plane[c].z[y][i];
          inside = inside && v >= 0.0f && v <= 255.0f;
        }
        if (!inside) continue;
        for (int c = 0; c < 3; ++c) {
          worst = std::max(worst, std::abs(x.row(y)[3 * i + c] - b.row(y)[3 * i + c]));
        }
      }
    }
    return worst;
  }
  static bool ScratchEmpty() { return ScratchFolderEmpty(); }
  // The pass setting that enlarges by a small factor: one doubling, or 3.
  static int SmallSetting(const EnlargeCommand& c) {
    return c.factor == FactorRule::Doubling ? 1 : 3;
  }

  FakeHost host;
};

TEST_F(EnlargeFlowTest, EveryCommandFromItsMenuOnBothPaths) {
  LiveOptions().autoQuery = 1;
  for (const EnlargeCommand& c : EnlargeCommands()) {
    for (bool withFloat : {true, false}) {
      SCOPED_TRACE(testing::Message() << int(c.id) << " float " << withFloat);
      CImageView v(&host);
      Make(v, 12, 10, withFloat, Detail);
      if (c.setting) Setting(c.id, 0);
      P().precedence = 3;
      // The tile page (20) only without float image; the size dialog for automatic runs.
      const CommandDescriptor* d = CommandDescriptorOf(int(c.id));
      if (c.tileFirst && !withFloat) ui.ExpectProperties(TypeAndOk(page::kResizingMethods));
      for (PageId page : d->pages) {
        if (page != page::kNone) ui.ExpectProperties(TypeAndOk(page));
      }
      if (!c.tileFirst && !withFloat) ui.ExpectProperties(TypeAndOk(page::kResizingMethods));
      ui.ExpectProperties(TypeAndOk(page::kArbitraryResize, {{3, "2"}}));
      v.Dispatch(c.id);
      ui.VerifyAllAnswered();
      EXPECT_EQ(v.currentBitmap().width(), 24);
      EXPECT_EQ(v.currentBitmap().height(), 20);
      EXPECT_EQ(v.HasFloat(), withFloat);
      if (withFloat) {
        EXPECT_EQ(v.currentLayer().width, 24);
      }
      EXPECT_FALSE(v.elapsedText.empty());
      EXPECT_TRUE(ScratchEmpty());
      // A given setting asks no size: the image grows by the setting's factor.
      if (!c.setting) continue;
      Setting(c.id, SmallSetting(c));
      if (c.tileFirst && !withFloat) ui.ExpectProperties(TypeAndOk(page::kResizingMethods));
      for (PageId page : d->pages) {
        if (page != page::kNone) ui.ExpectProperties(TypeAndOk(page));
      }
      v.Dispatch(c.id);
      EXPECT_EQ(v.currentBitmap().width(), c.factor == FactorRule::Doubling ? 48 : 72);
    }
  }
}

TEST_F(EnlargeFlowTest, F2AndF3RunWithoutDialogsAndCtrlOnlySelects) {
  LiveOptions().autoQuery = 1;  // any dialog would fail the test
  CImageView v(&host);
  Make(v, 10, 8, true, Detail);
  Scale(2);
  P().numberOfIterations = 0;
  P().mbsScaleFactor = 0;
  Flags().F2Active = true;
  v.Dispatch(cmd::OldDataDependentLanczos);
  EXPECT_EQ(v.currentBitmap().width(), 20);
  EXPECT_FALSE(Flags().F2Active);
  Flags().F3Active = true;
  v.Dispatch(cmd::ModifiedBSpline);
  EXPECT_EQ(v.currentBitmap().width(), 40);

  // Ctrl after the pages: the command becomes the F2/F3 operation and nothing runs.
  ui.ExpectProperties(TypeAndOk(page::kModifiedBSpline));
  ui.ExpectProperties(TypeAndOk(page::kArbitraryResize));
  Flags().CtrlHeld = true;
  v.Dispatch(cmd::ModifiedBSpline);
  EXPECT_EQ(v.currentBitmap().width(), 40);
  EXPECT_EQ(v.f2OperationId, int(cmd::ModifiedBSpline));
  EXPECT_FALSE(Flags().CtrlHeld);

  // A cancelled tile page stops the command before anything else is asked.
  v.currentLayer().clear(true);
  ui.ExpectProperties(CancelOn(page::kResizingMethods));
  v.Dispatch(cmd::XinLi);
  EXPECT_EQ(v.currentBitmap().width(), 40);
}

TEST_F(EnlargeFlowTest, AProgramReplaysItsStepsSettings) {
  RecordedProgram& program = LiveBlock<RecordedProgram>();
  ResizeParams first = P(), second = P();
  first.numberOfIterations = 1;
  second.mbsScaleFactor = 3;
  program.stepCount = 2;
  program.stepIds[0] = int(cmd::JensenDdl);
  program.stepIds[1] = int(cmd::ModifiedBSpline);
  std::memcpy(program.steps[0].bytes, &first, sizeof first);
  std::memcpy(program.steps[1].bytes, &second, sizeof second);
  P().numberOfIterations = 3;  // the snapshots win over the live settings
  P().mbsScaleFactor = 7;
  CImageView v(&host);
  Make(v, 12, 10, true, Detail);
  v.Dispatch(cmd::RunProgram);
  EXPECT_EQ(v.currentBitmap().width(), 72);
  EXPECT_EQ(v.currentLayer().height, 60);
}

TEST_F(EnlargeFlowTest, CancelAtTheFirstTickOfEachPhaseKeepsTheImage) {
  P().tileHeight = 8;
  for (const EnlargeCommand& c : EnlargeCommands()) {
    for (int run = 0; run < 4; ++run) {
      // Both paths, with and without the scratch disk (parked bitmap, channel files).
      const bool withFloat = run < 2;
      P().useScratchDisk = uint8_t(run % 2);
      SCOPED_TRACE(testing::Message()
                   << int(c.id) << " float " << withFloat << " scratch " << run % 2);
      // Polls of the core (or the strips) alone: the same factor without adjustment; then
      // an automatic run that adjusts after it.
      const bool doubling = c.factor == FactorRule::Doubling;
      if (c.setting) Setting(c.id, doubling ? 2 : 3);
      Scale(3);
      CImageView probe(&host);
      Make(probe, 12, 10, withFloat, Detail);
      platform.CancelAtPoll(0);
      probe.Dispatch(c.id);
      // Pyramid Simulation reaches the size itself on both paths: it has no adjustment.
      const int corePolls = c.exactOnFloat ? 0 : platform.polls;
      if (c.setting) Setting(c.id, 0);
      Scale(doubling ? 3 : 2.5);
      std::vector<int> polls = {1};
      if (corePolls > 0) polls.push_back(corePolls + 1);
      for (int poll : polls) {
        SCOPED_TRACE(poll);
        CImageView v(&host);
        Make(v, 12, 10, withFloat, Detail);
        const std::vector<uint8_t> before = Bytes(v.currentBitmap());
        platform.CancelAtPoll(poll);
        v.Dispatch(c.id);
        platform.CancelAtPoll(0);
        EXPECT_EQ(Bytes(v.currentBitmap()), before);
        EXPECT_EQ(v.HasFloat(), withFloat);
        if (withFloat) {
          EXPECT_EQ(v.currentLayer().width, 12);
        }
        EXPECT_TRUE(v.elapsedText.empty());
        EXPECT_TRUE(ScratchEmpty());
      }
    }
  }
}

namespace {
// The centroid of channel 1 above the blob's floor of 20.
std::pair<double, double> BlobCentroid(const matrix& g) {
  double s = 0, sx = 0, sy = 0;
  for (int y = 0; y < g.ny; ++y) {
    for (int x = 0; x < g.nx; ++x) {
      const double w = std::max(0.0, double(g.z[y][x]) - 20);
      s += w;
      sx += w * x;
      sy += w * y;
    }
  }
  return {sx / s, sy / s};
}

// A grey blob off the pixel grid at (13.3, 10.6) on a floor of 20.
float Blob(int, int x, int y) {
  const double dx = x - 13.3, dy = y - 10.6;
  return float(20 + 200 * std::exp(-(dx * dx + dy * dy) / (2 * 2.5 * 2.5)));
}
}  // namespace

TEST_F(EnlargeFlowTest, AutomaticCentroidsStayOnTheSourceBlob) {
  const double cx = 13.3, cy = 10.6;
  for (const EnlargeCommand& c : EnlargeCommands()) {
    for (int f : {2, 3, 4}) {
      SCOPED_TRACE(testing::Message() << int(c.id) << " f " << f);
      CImageView v(&host);
      Make(v, 28, 22, true, Blob);
      if (c.setting) Setting(c.id, 0);
      Scale(f);
      v.Dispatch(c.id);
      ASSERT_EQ(v.currentLayer().width, 28 * f);
      // Mapped back to source pixels on the centred grid.
      const auto [x, y] = BlobCentroid(v.currentLayer().plane[1]);
      EXPECT_NEAR((x + 0.5) / f - 0.5, cx, 0.05);
      EXPECT_NEAR((y + 0.5) / f - 0.5, cy, 0.05);
    }
  }
}

// Back-projection and "Super Rez" centre the windowless enlargement themselves: the given
// offsets stay, without either the half shift does it.
TEST_F(EnlargeFlowTest, WindowlessCentroidsWithAndWithoutReprojection) {
  const double cx = 13.3, cy = 10.6;
  const int runs[][2] = {{0, 0}, {0, 20}, {2, 0}};
  for (const auto& [backProjections, superRez] : runs) {
    for (int f : {2, 4}) {
      SCOPED_TRACE(testing::Message() << backProjections << "/" << superRez << " f " << f);
      CImageView v(&host);
      Make(v, 28, 22, true, Blob);
      P().windowlessSizeIters = 0;
      P().windowlessBackProjIters = backProjections;
      P().windowlessPost.superRezIters = superRez;
      Scale(f);
      v.Dispatch(cmd::WindowlessXinLi);
      ASSERT_EQ(v.currentLayer().width, 28 * f);
      const auto [x, y] = BlobCentroid(v.currentLayer().plane[1]);
      EXPECT_NEAR((x + 0.5) / f - 0.5, cx, 0.05);
      EXPECT_NEAR((y + 0.5) / f - 0.5, cy, 0.05);
    }
  }
}

// A given pass count has no adjustment: the doublings that start their grid at the first
// sample put source pixel i at 2i, the others keep the centred grid.
TEST_F(EnlargeFlowTest, GivenPassCountsKeepTheirDocumentedGrids) {
  const double cx = 13.3, cy = 10.6;
  for (const EnlargeCommand& c : EnlargeCommands()) {
    if (!c.setting) continue;
    SCOPED_TRACE(int(c.id));
    CImageView v(&host);
    Make(v, 28, 22, true, Blob);
    const bool doubling = c.factor == FactorRule::Doubling;
    Setting(c.id, doubling ? 1 : 3);
    v.Dispatch(c.id);
    const int f = doubling ? 2 : 3;
    ASSERT_EQ(v.currentLayer().width, 28 * f);
    const auto [x, y] = BlobCentroid(v.currentLayer().plane[1]);
    const double shift = c.offsets == OffsetRule::Given ? 0.5 * (f - 1) : 0;
    EXPECT_NEAR(x, f * cx + shift, 0.1);
    EXPECT_NEAR(y, f * cy + shift, 0.1);
  }
}

// Rounding to bytes apart (2 levels), the strips give what the float path gives, on a
// textured picture and on a photograph's colours.
TEST_F(EnlargeFlowTest, StripsMatchTheFloatPath) {
  P().tileHeight = 16;
  // A windowless fit far from converged still depends on the whole tile it is given.
  P().cgIterations = 30;
  for (bool photo : {false, true}) {
    for (const EnlargeCommand& c : EnlargeCommands()) {
      for (int larger : {0, 1}) {
        if (larger && !c.setting) continue;
        // A method that runs the whole picture as one tile does so with the scratch disk
        // too, its channels waiting in files as on the float path.
        for (int scratch : {0, 1}) {
          if (scratch && (c.strips.margin || !photo || !larger)) continue;
          SCOPED_TRACE(testing::Message() << int(c.id) << " larger " << larger << " photo " << photo
                                          << " scratch " << scratch);
          P().useScratchDisk = uint8_t(scratch);
          CImageView a(&host), b(&host);
          Make(a, photo ? 24 : 20, 40, true, photo ? Photo : Detail);
          Make(b, photo ? 24 : 20, 40, false, photo ? Photo : Detail);
          // One doubling or a factor of 3; then two doublings or a factor of 5.
          const bool doubling = c.factor == FactorRule::Doubling;
          if (c.setting) Setting(c.id, SmallSetting(c) + (doubling ? larger : 2 * larger));
          Scale(2);
          a.Dispatch(c.id);
          b.Dispatch(c.id);
          // The whole picture as one tile is the float path's own work, rounded once.
          EXPECT_LE(WorstDifference(a.currentBitmap(), b.currentBitmap()), c.strips.margin ? 2 : 0);
          EXPECT_TRUE(ScratchEmpty());
        }
      }
    }
  }
}

// A Tile Height below the margin grows the strips to several margins (fewer rows enlarged
// twice); on a picture tall enough for several of those strips, the seams still match the
// float path as closely as the setting's own strips do.
TEST_F(EnlargeFlowTest, GrownStripsMatchTheFloatPath) {
  P().tileHeight = 2;
  P().cgIterations = 30;
  for (const EnlargeCommand& c : EnlargeCommands()) {
    if (!c.strips.margin) continue;
    SCOPED_TRACE(int(c.id));
    CImageView a(&host), b(&host);
    Make(a, 16, 240, true, Detail);
    Make(b, 16, 240, false, Detail);
    if (c.setting) Setting(c.id, SmallSetting(c));
    Scale(2);
    a.Dispatch(c.id);
    b.Dispatch(c.id);
    EXPECT_LE(WorstDifference(a.currentBitmap(), b.currentBitmap()), 2);
  }
}

// Modified B-Spline with an automatic factor: the strips, then the adjustment to the target,
// made on the strips' floats as the float path makes it on its enlargement. Made on the
// strips' bytes, it differed by a level on a fifth of the samples, and by up to 15 beside
// colours that the enlargement took past the bytes' range.
TEST_F(EnlargeFlowTest, AutomaticStripsAdjustLikeTheFloatPath) {
  P().tileHeight = 16;
  Setting(cmd::ModifiedBSpline, 0);
  for (double scale : {2.6, 4.0}) {
    SCOPED_TRACE(scale);
    Scale(scale);
    CImageView a(&host), b(&host);
    Make(a, 24, 40, true, Photo);
    Make(b, 24, 40, false, Photo);
    a.Dispatch(cmd::ModifiedBSpline);
    b.Dispatch(cmd::ModifiedBSpline);
    const DisplayBitmap &x = a.currentBitmap(), &y = b.currentBitmap();
    EXPECT_LE(WorstDifference(x, y), 2);
    int64_t differing = 0;
    for (int64_t i = 0; i < std::min(x.bytes(), y.bytes()); ++i)
      differing += x.data()[i] != y.data()[i];
    EXPECT_LE(double(differing), 0.05 * double(x.bytes()));
  }
}

// Old DDL's strips at every order and over one and two doublings: each strip takes the
// rows its direction decisions and midpoints read, so no seam shows where strips meet.
// With margins of twice the order, orders 0 and 1 left seams of up to 116 levels exactly at
// the strips' edges.
TEST_F(EnlargeFlowTest, OldDdlStripsMatchTheFloatPathAtEveryOrder) {
  P().tileHeight = 16;
  for (int passes : {1, 2}) {
    for (int order : {0, 1, 2, 3, 5, -1, -2, -5}) {
      SCOPED_TRACE(testing::Message() << "order " << order << ", passes " << passes);
      P().oldDdlOrder = order;
      P().numberOfIterations = passes;
      CImageView a(&host), b(&host);
      Make(a, 24, 56, true, Photo);
      Make(b, 24, 56, false, Photo);
      a.Dispatch(cmd::OldDataDependentLanczos);
      b.Dispatch(cmd::OldDataDependentLanczos);
      EXPECT_LE(WorstDifference(a.currentBitmap(), b.currentBitmap()), 2);
    }
  }
}

// Every command with a strip road, at every order, over one and two passes (doublings and
// the half-pixel shift that follows them, factors 3 and 5, scales 2 and 3), without refinement,
// with presharpening alone and with a back-projection and "Super Rez", on a picture of six strips:
// each strip reads the rows its passes read, so where strips meet the strip road gives the float
// road's picture, byte rounding apart, wherever the float road's colours lie inside the gamut. The
// picture is wider than the pseudo-inverse prefilters, which filter only planes longer than
// themselves. With twice the order as New DDL's margin, order 0 left seams of up to 177
// levels; with 20 rows as the pseudo-inverse's, 89; with the Xin Li window as the Xin Li
// doublings', 6; with the Lanczos matrices for the half-pixel shift, 14 along the borders.
TEST_F(EnlargeFlowTest, EveryStripRoadMatchesTheFloatPathAtEveryOrder) {
  P().tileHeight = 16;
  struct Refinement {
    uint8_t presharpen;
    int backProjections, superRez;
  };
  const Refinement refinements[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 2}};
  const int w = 40, h = 96;
  for (const EnlargeCommand& c : EnlargeCommands()) {
    if (!c.strips.margin) continue;
    // A case whose float road gives a picture already checked at the same margin is a
    // setting the core does not read: its strip road is the one already checked.
    std::vector<std::pair<int, std::vector<uint8_t>>> checked;
    for (const Refinement& r : refinements) {
      for (int passes : {1, 2}) {
        for (int order : {0, 1, 2, 3, 5}) {
          SCOPED_TRACE(testing::Message()
                       << int(c.id) << " order " << order << ", passes " << passes
                       << ", presharpen " << int(r.presharpen) << ", back-projections "
                       << r.backProjections << ", Super Rez " << r.superRez);
          P().oldDdlOrder = P().ddlOrder = order;
          P().ddlPresharpen = r.presharpen;
          P().ddlBackProjIters = r.backProjections;
          P().ddlPost.superRezIters = P().pseudoInversePost.superRezIters = r.superRez;
          // Automatic: the pass setting follows the scale, and doublings that the grid leaves
          // half an output sample off the source's are shifted back onto it.
          if (c.setting) Setting(c.id, 0);
          const double scale = c.factor == FactorRule::Doubling ? std::ldexp(1.0, passes)
                               : c.setting                      ? 2 * passes + 1
                                                                : passes + 1;
          Scale(scale);
          CImageView a(&host), b(&host);
          Make(a, w, h, true, Photo);
          a.Dispatch(c.id);
          const EnlargePlan plan = PlanEnlargement(c.factor, c.offsets, 0, w, h, int(scale * w),
                                                   int(scale * h), scale, scale, 0, 0);
          std::pair<int, std::vector<uint8_t>> seen{c.strips.margin(P(), plan),
                                                    Bytes(a.currentBitmap())};
          if (std::find(checked.begin(), checked.end(), seen) != checked.end()) continue;
          checked.push_back(std::move(seen));
          Make(b, w, h, false, Photo);
          b.Dispatch(c.id);
          EXPECT_LE(InGamutDifference(a, b.currentBitmap()), 2);
        }
      }
    }
  }
}

// Pyramid Simulation's strips at scales between whole ones, unequal scales and offsets:
// they run the steps at the picture's own scales and give the float path's picture. Run at
// the next whole factor and then reduced on bytes, they differed by up to 38 levels at x1.5.
TEST_F(EnlargeFlowTest, PyramidStripsMatchTheFloatPathAtEveryScale) {
  P().tileHeight = 16;
  struct Case {
    double sx, sy, dx, dy;
    float sharpness;
  };
  const Case cases[] = {{1.5, 1.5, 0, 0, P().pyramidSharpness},
                        {1.3, 1.3, 0, 0, P().pyramidSharpness},
                        {2.7, 2.7, 0, 0, 0},
                        {1.5, 2.2, 0, 0, 1},
                        {2.2, 1.5, 0.4, -0.7, 1},
                        {3, 3, 0, 0, P().pyramidSharpness},
                        {1, 1.4, 0, 0.5, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.sx << " x " << k.sy << ", offsets " << k.dx << ", " << k.dy
                                    << ", sharpness " << k.sharpness);
    P().precedence = 6;
    P().horizontalScaleFactor = k.sx;
    P().verticalScaleFactor = k.sy;
    P().horizontalOffset = k.dx;
    P().verticalOffset = k.dy;
    P().pyramidSharpness = k.sharpness;
    CImageView a(&host), b(&host);
    Make(a, 24, 56, true, Photo);
    Make(b, 24, 56, false, Photo);
    a.Dispatch(cmd::PyramidSimulation);
    b.Dispatch(cmd::PyramidSimulation);
    EXPECT_EQ(b.currentBitmap().width(), int(std::trunc(24 * k.sx + 0.5)));
    EXPECT_LE(WorstDifference(a.currentBitmap(), b.currentBitmap()), 2);
  }
}

TEST_F(EnlargeFlowTest, ProgressTotalsMatchTheTicks) {
  P().tileHeight = 10;
  for (const EnlargeCommand& c : EnlargeCommands()) {
    for (bool withFloat : {true, false}) {
      for (int large : {0, 1}) {
        if (large && c.factor != FactorRule::Doubling) continue;
        for (int twelve : {0, 1}) {
          if (twelve && c.id != cmd::XinLi) continue;
          SCOPED_TRACE(testing::Message() << int(c.id) << " float " << withFloat << " large "
                                          << large << " twelve " << twelve);
          CImageView v(&host);
          Make(v, 20, 24, withFloat, Detail);
          P().zhaoModified12thOrder = uint8_t(twelve);
          if (c.setting) Setting(c.id, SmallSetting(c) + large);
          Scale(2);
          v.Dispatch(c.id);
          const double total = 101.0 / Progress().factor, ticks = Progress().count;
          EXPECT_NEAR(ticks, total, 0.1 * total);
        }
      }
    }
  }
}

TEST_F(EnlargeFlowTest, ADamagedKernelFileGivesOneMessageOverAllStrips) {
  std::ofstream(ProgramDirectory() / "Kernels", std::ios::binary) << "not a table";
  CImageView v(&host);
  Make(v, 12, 20, false, Detail);
  P().tileHeight = 2;  // far below the picture: still one message
  P().numberOfIterations = 1;
  P().presharpenAmount = 1;
  ui.ExpectMessage("File, \"Kernels\" (included in zep.zip), is damaged.");
  v.Dispatch(cmd::BackprojectedDdl);
  EXPECT_EQ(v.currentBitmap().width(), 24);
}

TEST_F(EnlargeFlowTest, SizesBeyondMemoryOrInt32AreRefusedFirst) {
  CImageView v(&host);
  Make(v, 40, 30, true, Detail);
  const std::vector<uint8_t> before = Bytes(v.currentBitmap());
  P().numberOfIterations = 20;  // 40 * 2^20 wide: beyond what an image holds
  ui.ExpectMessageStartingWith("Cannot resize to");
  v.Dispatch(cmd::XinLi);
  platform.memory.availPhys = 1 << 20;
  P().numberOfIterations = 4;
  ui.ExpectMessageStartingWith("Cannot resize to 640 x 480");
  v.Dispatch(cmd::BackprojectedDdl);
  EXPECT_EQ(Bytes(v.currentBitmap()), before);
  EXPECT_EQ(v.currentLayer().width, 40);

  // Without float image the bitmaps alone would fit, but back-projection runs the whole
  // picture as one float tile, which does not.
  CImageView b(&host);
  Make(b, 40, 30, false, Detail);
  platform.memory.availPhys = 3 << 20;
  P().numberOfIterations = 4;
  ui.ExpectMessageStartingWith("Cannot resize to 640 x 480");
  b.Dispatch(cmd::BackprojectedDdl);
  EXPECT_EQ(Bytes(b.currentBitmap()), before);
  EXPECT_FALSE(b.HasFloat());
  // A margin's strips hold one tile at a time: the same size goes ahead.
  b.Dispatch(cmd::JensenDdl);
  EXPECT_EQ(b.currentBitmap().width(), 640);
}

// Windowless Xin Li by a given k = 2 on a bitmap is four times larger, whatever the size
// dialog says; a fit beyond the memory available is refused before anything changes.
TEST_F(EnlargeFlowTest, WindowlessGivenFactorAndMemoryRefusal) {
  CImageView v(&host);
  Make(v, 12, 10, false, Detail);
  P().windowlessSizeIters = 2;
  Scale(3);
  v.Dispatch(cmd::WindowlessXinLi);
  EXPECT_EQ(v.currentBitmap().width(), 48);
  EXPECT_EQ(v.currentBitmap().height(), 40);

  CImageView w(&host);
  Make(w, 60, 40, true, Detail);
  const std::vector<uint8_t> before = Bytes(w.currentBitmap());
  P().windowlessSizeIters = 1;
  platform.memory.availPhys = 1 << 20;  // the image fits, the fit's lists do not
  ui.ExpectMessageStartingWith("Cannot resize to 120 x 80");
  w.Dispatch(cmd::WindowlessXinLi);
  EXPECT_EQ(Bytes(w.currentBitmap()), before);
  EXPECT_EQ(w.currentLayer().width, 60);
  EXPECT_TRUE(w.elapsedText.empty());
}
}  // namespace

// The road's last tile holds planes of hundreds of megabytes on a large picture: kept for
// reuse once freed, they stayed resident beside the finished bitmap through the save, a
// third of the process's peak. Planes here are from one huge page up, the size kept.
// Between tiles, a tile's freed planes wait for the next tile, which asks for the same ones,
// only where two tiles are within the bound a tile is chosen in (two thirds of the
// picture's rows): the second tile's core finds them kept for short tiles, none for tall.
TEST_F(EnlargeFlowTest, TheStripRoadKeepsNoFreedPlaneAfterItsLastTile) {
  static const EnlargeCommand& mbsRow = *FindEnlargeCommand(int(cmd::ModifiedBSpline));
  static std::vector<uint64_t> kept;
  EnlargeCommand recording = mbsRow;
  recording.core = [](fpbuffer& tile, const EnlargeRun& run) {
    kept.push_back(KeptPlaneBytes());
    mbsRow.core(tile, run);
  };
  ResizeParams p = DefaultBlock<ResizeParams>();
  EnlargePlan plan;
  plan.factor = 3;
  const EnlargeRun run{plan, p, false};
  rgbbuffer source(1024, 192);
  source.fill(0x405060);
  rgbbuffer enlarged(3 * 1024, 3 * 192);
  // Tiles of one height (two strips of 96), of three heights (strips of 64), and short ones
  // (strips of 48, tiles of 64 rows): the blocks are gone at the end either way.
  for (const auto& [strip, keeps] : {std::pair{96, false}, {64, false}, {48, true}}) {
    SCOPED_TRACE(strip);
    const int tallest = TallestTile(192, mbsRow, run, strip);
    ASSERT_GE(int64_t(3 * 1024) * 3 * tallest * int64_t(sizeof(float)), int64_t(2) << 20);
    ASSERT_EQ(2 * tallest <= 128, keeps);
    kept.clear();
    RunStrips(enlarged, source, recording, run, cspace::kDefault, strip);
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(kept[1] > 0, keeps);
    EXPECT_EQ(KeptPlaneBytes(), 0u);
    EXPECT_EQ(enlarged.at(1500, 200).r, 0x40);
  }
}

// The strip loop on its own: a source lower than the strip is one strip, and the rows of
// the last strip past the destination are never written.
TEST_F(EnlargeFlowTest, StripLoopEdges) {
  const EnlargeCommand& mbsRow = *FindEnlargeCommand(int(cmd::ModifiedBSpline));
  ResizeParams p = DefaultBlock<ResizeParams>();
  EnlargePlan plan;
  plan.factor = 3;
  const EnlargeRun run{plan, p, false};
  rgbbuffer source(7, 5);
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 7; ++i) {
      bytepixel& q = source.at(i, j);
      q.b = uint8_t(40 * j);
      q.g = uint8_t(30 * i);
      q.r = 99;
    }
  // A method without a margin takes the whole source as its one tile, whatever the strip.
  const EnlargeCommand& fitRow = *FindEnlargeCommand(int(cmd::WindowlessXinLi));
  EXPECT_EQ(TallestTile(5, fitRow, run, 2), 5);
  EXPECT_EQ(TallestTile(5, mbsRow, run, 2), 5);  // 2 rows and margins of 8, cut at the edges
  EXPECT_EQ(TallestTile(40, mbsRow, run, 2), 18);
  // The destination has sentinel rows above the enlarged picture.
  for (int strip : {64, 2}) {
    SCOPED_TRACE(strip);
    rgbbuffer tall(21, 15 + 4);
    tall.fill(0x123456);
    // The bottom 15 rows: the top one is row 14 of tall.
    rgbbuffer wrapped(tall.rows[14], 21, 15);
    RunStrips(wrapped, source, mbsRow, run, cspace::kDefault, strip);
    for (int j = 15; j < 19; ++j)
      for (int i = 0; i < 21; ++i) ASSERT_EQ(tall.at(i, j).r, 0x12) << j;
    // Whole strips or not, the result is the same where there is no seam to hide.
    rgbbuffer whole(21, 15);
    RunStrips(whole, source, mbsRow, run, cspace::kDefault, 64);
    for (int j = 0; j < 15; ++j)
      for (int i = 0; i < 21; ++i) EXPECT_LE(std::abs(whole.at(i, j).g - wrapped.at(i, j).g), 2);
  }
}

// The strip height of every command with a strip road, on pictures from a few rows to the
// tall ones, at Tile Heights from 1 row to more than the picture: never below the setting,
// no tile taller than two thirds of the picture or the setting's own tiles, and the rows
// enlarged (the picture's and the margins' again) at most 9/8 of the picture's unless no
// taller strip within that bound enlarges fewer. A memory that does not allow the grown
// tile leaves the setting.
TEST_F(EnlargeFlowTest, StripHeightsGrowWithinTheirBound) {
  const struct {
    int w, h;
  } pictures[] = {{40, 96}, {16, 240}, {300, 8000}, {1500, 8000}, {2000, 30}};
  for (const EnlargeCommand& row : EnlargeCommands()) {
    if (!row.strips.margin) continue;
    // The row with a tick for every row a tile enlarges.
    EnlargeCommand c = row;
    c.ticks = [](int, int rows, const EnlargeRun&) { return double(rows); };
    for (const auto& [w, h] : pictures) {
      const EnlargePlan plan =
          PlanEnlargement(c.factor, c.offsets, 0, w, h, 2 * w, 2 * h, 2, 2, 0, 0);
      const EnlargeRun run{plan, P(), true};
      auto enlarged = [&](int s) { return StripTicks(w, h, c, run, s); };
      for (int setting : {1, 16, 64, 10000}) {
        SCOPED_TRACE(testing::Message() << int(c.id) << " " << w << " x " << h << ", Tile Height "
                                        << setting << ", margin " << c.strips.margin(P(), plan));
        const int s = StripHeight(w, h, c, run, setting);
        EXPECT_GE(s, setting);
        const int bound = std::max(int(int64_t(h) * 2 / 3), TallestTile(h, c, run, setting));
        EXPECT_LE(TallestTile(h, c, run, s), bound);
        if (8 * enlarged(s) <= 9.0 * h) continue;
        for (int taller = s + 1; taller <= h; taller += std::max(1, (h - s) / 64)) {
          if (TallestTile(h, c, run, taller) <= bound) {
            EXPECT_GE(enlarged(taller), enlarged(s));
          }
        }
      }
      if (h < 8000) continue;
      const uint64_t available = platform.memory.availPhys;
      platform.memory.availPhys = 1 << 20;
      EXPECT_EQ(StripHeight(w, h, c, run, 16), 16);
      platform.memory.availPhys = available;
    }
  }
}
