// Coding and decoding run on the parallel helper: the same bytes with any number of threads.
#include <cmath>
#include <string>
#include <utility>

#include "image/fpbuffer.h"
#include "ops/ifs/ifs.h"
#include "platform/parallel.h"
#include "platform/progress.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {
// A busy picture: every block sees other values, and no two rows are alike.
float Busy(int c, int x, int y) {
  return 20.0f + 200.0f * float(PixelHash(c, x, y) % 1000u) / 1000.0f +
         10.0f * std::sin(0.11f * float(x) + 0.07f * float(y));
}

std::string Enlarged(int w, int h) {
  fpbuffer f = FilledImage(w, h, Busy);
  const IfsPlaneParams y{3, 1, 2, 0.1f, 0.05f, 2}, c{2, 0, 3, 0.2f, 0.1f, 1.3f};
  ifsenlarge(f, {y, y, c, c}, 1, IfsDecoding{2, 3, {1, 0, 1, 0}, false});
  std::string b = std::to_string(f.width) + "x" + std::to_string(f.height) + ":";
  for (int k = 0; k < f.channels; ++k)
    b.append(reinterpret_cast<const char*>(f.plane[k].x), size_t(f.plane[k].n) * sizeof(float));
  return b;
}

class ThreadCountTest : public ZepTest {
 protected:
  void TearDown() override {
    SetParallelThreads(0);
    ZepTest::TearDown();
  }
};
}  // namespace

// Sizes that are multiples of no block size, from 1x1 up to one that gives every loop that
// can have several blocks two or more (the decoding's two, the search's some seventy).
TEST_F(ThreadCountTest, IfsCodingAndDecodingGiveTheSameBytesWithAnyThreadCount) {
  for (const auto& [w, h] : {std::pair{1, 1}, {1, 263}, {263, 1}, {173, 97}}) {
    SetParallelThreads(1);
    StartProgress(100);
    const std::string one = Enlarged(w, h);
    for (int threads : {2, 3, 8}) {
      SetParallelThreads(threads);
      StartProgress(100);
      EXPECT_TRUE(Enlarged(w, h) == one) << w << "x" << h << " with " << threads << " threads";
    }
  }
}
