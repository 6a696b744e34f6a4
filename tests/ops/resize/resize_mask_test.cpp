// Every command that changes the picture's size keeps the selection mask on the picture:
// of its size, over the same part of it, and saved with it.
#include <cmath>
#include <filesystem>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "fileio/imagefile.h"
#include "ops/resize/enlarge.h"
#include "params/blocks/resize.h"
#include "params/commandids/geometric.h"
#include "params/commandids/resize.h"
#include "support/zep_test.h"

namespace {
using Id = CommandId;

constexpr double kCx = 13.3, kCy = 10.6, kSigma = 2.5;

float Blob(double x, double y) {
  const double dx = x - kCx, dy = y - kCy;
  return float(20 + 200 * std::exp(-(dx * dx + dy * dy) / (2 * kSigma * kSigma)));
}

// The level of the blob at radius 5: the mask marks what lies above it.
const float kLevel = Blob(kCx + 5, kCy);

struct Region {
  int count = 0;
  double x = 0, y = 0;
};

template <class Inside>
Region RegionOf(int w, int h, Inside inside) {
  Region r;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!inside(x, y)) continue;
      ++r.count;
      r.x += x;
      r.y += y;
    }
  }
  if (r.count) {
    r.x /= r.count;
    r.y /= r.count;
  }
  return r;
}

bool Repurposes(Id id) {
  return id == cmd::JensenXinLi || id == cmd::JensenDdl || id == cmd::BackprojectedJddl ||
         id == cmd::BackprojectedJensenXinLi;
}

class ResizeMaskTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    SetAutoQuery(false);
    ResizeParams& p = LiveBlock<ResizeParams>();
    p.precedence = 6;  // both scale factors
    p.horizontalScaleFactor = p.verticalScaleFactor = 2;
    p.horizontalOffset = p.verticalOffset = 0;
    // Little work for the iterative cores.
    p.ddlPost.superRezIters = 2;
    p.pseudoInversePost.superRezIters = 2;
    p.cgIterations = 8;
  }

  // A 28 x 22 blob with the mask over its bright middle.
  static void Make(CImageView& v) {
    fpbuffer& layer = v.currentLayer();
    const int w = 28, h = 22;
    layer.dim(w, h, cspace::kDefault);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) layer.plane[c].z[y][x] = Blob(x, y);
    layer.clearmask();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) layer.mask.set(x, y, Blob(x, y) > kLevel);
    v.currentBitmap() = DisplayBitmap(w, h);
    layer.todib(v.currentBitmap().toprow());
  }

  FakeHost host;
};

// The resize commands, each on its own and, for those with a pass setting, with a given
// one: the mask has the picture's size and covers what lies above the level there, and a
// saved FDIB file gives back planes and mask bit for bit.
TEST_F(ResizeMaskTest, TheMaskFollowsThePictureAndIsSavedWithIt) {
  struct Run {
    Id id;
    int setting;  // for the enlargement rows: their pass setting (0 automatic)
    double scale = 2;
  };
  std::vector<Run> runs = {{cmd::BoxNearestNeighbor, 0},
                           {cmd::Bilinear, 0},
                           {cmd::Bicubic, 0},
                           {cmd::Lanczos, 0},
                           {cmd::Triangulation, 0},
                           {cmd::StairInterpolation, 0},
                           // So close to 1 that Stair makes no step and only extends.
                           {cmd::StairInterpolation, 0, 1.04},
                           {cmd::Rotate90Degrees, 0},
                           // Pyramid Simulation in five small steps: its mask, cut back to
                           // bits after each, had wandered more than a pixel off the picture.
                           {cmd::PyramidSimulation, 0, 1.1}};
  for (const EnlargeCommand& c : EnlargeCommands()) {
    runs.push_back({c.id, 0});
    if (c.setting) runs.push_back({c.id, c.factor == FactorRule::Doubling ? 2 : 3});
  }
  const std::filesystem::path file = home / "masked.fdib";
  for (const Run& run : runs) {
    for (int scratch : {0, 1}) {
      SCOPED_TRACE(testing::Message() << int(run.id) << " setting " << run.setting << " scale "
                                      << run.scale << " scratch " << scratch);
      ResizeParams& p = LiveBlock<ResizeParams>();
      p.horizontalScaleFactor = p.verticalScaleFactor = run.scale;
      p.useScratchDisk = uint8_t(scratch);
      p.numberOfIterations = p.ddlSizeIters = p.windowlessSizeIters = run.setting;
      p.mbsScaleFactor = p.integerEnlargementScale = run.setting;
      CImageView v(&host);
      Make(v);
      v.Dispatch(run.id);
      const fpbuffer& layer = v.currentLayer();
      ASSERT_NE(layer.width, 28);
      ASSERT_EQ(layer.mask.width, layer.width);
      ASSERT_EQ(layer.mask.height, layer.height);
      const matrix& g = layer.plane[1];
      const Region marked =
          RegionOf(layer.width, layer.height, [&](int x, int y) { return layer.mask.get(x, y); });
      const Region bright =
          RegionOf(layer.width, layer.height, [&](int x, int y) { return g.z[y][x] > kLevel; });
      ASSERT_GT(bright.count, 0);
      // Resampled masks gain or lose a rim but stay put, within a quarter of a source
      // pixel: the exact half-pixel shift that ends an automatic doubling leaves the mask
      // where it is. The Jensen commands make the mask mark what their edge model left
      // alone.
      if (!Repurposes(run.id)) {
        const double tolerance = 0.25 * layer.width / 28.0;
        EXPECT_NEAR(double(marked.count) / bright.count, 1.0, 0.25);
        EXPECT_NEAR(marked.x, bright.x, tolerance);
        EXPECT_NEAR(marked.y, bright.y, tolerance);
      }

      ASSERT_FALSE(SaveFdibFile(v, file.string(), 0));
      fpbuffer back;
      ASSERT_FALSE(back.read(file.string(), false));
      ASSERT_EQ(back.width, layer.width);
      ASSERT_EQ(back.height, layer.height);
      for (int c = 0; c < layer.channels; ++c) {
        EXPECT_EQ(0, std::memcmp(back.plane[c].x, layer.plane[c].x, sizeof(float) * layer.n));
      }
      ASSERT_EQ(back.mask.words, layer.mask.words);
      EXPECT_EQ(0, std::memcmp(back.mask.bits, layer.mask.bits, 4 * size_t(layer.mask.words)));
    }
  }
}
}  // namespace
