// The filters whose pass count has no upper bound (typed, or carried by a program file) end
// at the cancel keys between their passes, the picture as it was before the command.
#include <cstdint>
#include <functional>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "params/settings.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {
constexpr int kW = 9, kH = 7;
constexpr int32_t kForever = 2'000'000'000;

float Busy(int c, int x, int y) { return 10.0f + float(PixelHash(c, x, y) % 230u); }

class PassCountTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    LiveSettings().autoQuery = 0;
    v.currentLayer() = FilledImage(kW, kH, Busy);
    v.currentBitmap() = DisplayBitmap(kW, kH);
    v.currentLayer().todib(v.currentBitmap().toprow());
  }
  std::vector<float> Samples() {
    std::vector<float> all;
    const fpbuffer& f = v.currentLayer();
    for (int c = 0; c < f.channels; ++c) all.insert(all.end(), f.plane[c].x, f.plane[c].x + f.n);
    return all;
  }

  FakeHost host;
  CImageView v{&host};
};
}  // namespace

TEST_F(PassCountTest, ALongRunEndsAtTheCancelKeysWithThePictureAsItWas) {
  Settings& s = LiveSettings();
  struct Case {
    const char* name;
    CommandId id;
    std::function<void()> set;
  } cases[] = {
      {"Fast 3x3 Average", CommandId::Fast3x3Average, [&] { s.blur.averageIterations = kForever; }},
      {"WMMR", CommandId::WeightedMajorityWithMinimumRange,
       [&] { s.blur.wmmrIterations = kForever; }},
      {"Median", CommandId::Median, [&] { s.blur.medianIterations = kForever; }},
      {"Lens Blur", CommandId::LensBlur, [&] { s.blur.lensBlurIterations = kForever; }},
      {"Motion Blur", CommandId::MotionBlur, [&] { s.blur.lensBlurIterations = kForever; }},
      {"Xsharpen", CommandId::Xsharpen, [&] { s.blur.xsharpenIterations = kForever; }},
      {"Shock Filter", CommandId::ShockFilter,
       [&] { s.regularization.shockIterations = kForever; }},
      {"Isophote Smoothing", CommandId::IsophoteSmoothing,
       [&] { s.blur.isophoteIterations = kForever; }},
      {"Periodic Smoothing", CommandId::PeriodicSmoothing,
       [&] {
         s.periodic.periodicIterations = kForever;
         s.periodic.periodicPoints = 2;
         s.periodic.periodicDx[0] = 1;
         s.periodic.periodicDy[1] = 1;
       }},
  };
  const std::vector<float> before = Samples();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    // The first pass runs, the key is seen before the second.
    platform.CancelAtPoll(2);
    v.Dispatch(c.id);
    EXPECT_GE(platform.polls, 2);
    EXPECT_TRUE(v.operationFailed);
    EXPECT_EQ(Samples(), before);
    platform.CancelAtPoll(0);
  }
}
