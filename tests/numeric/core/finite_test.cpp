/*
 * Checks that MakeFinite turns NaN into 0, +infinity into the largest finite sample and −infinity
 * into the smallest, while it and CountNonFinite both return how many samples were not finite. The
 * first test runs this over a table of small cases. The second spreads the replacements and the
 * extremes across several parallel blocks and compares the bytes on one thread and on four.
 */
#include "numeric/core/finite.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/parallel.h"
#include "support/platform_test.h"

using FiniteTest = PlatformTest;

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
}  // namespace

// In the first case the finite samples are 3, −7 and 12.5, so +inf takes 12.5 and −inf takes −7;
// with nothing finite every sample falls back to 0.
TEST_F(FiniteTest, NonFiniteSamplesTakeZeroOrTheFiniteExtremes) {
  const float kMax = std::numeric_limits<float>::max();
  const float kDenormal = std::numeric_limits<float>::denorm_min();
  struct Case {
    const char* what;
    std::vector<float> in, out;
  } cases[] = {
      {"NaN, both infinities", {3, kNaN, -7, kInf, -kInf, 12.5f}, {3, 0, -7, 12.5f, -7, 12.5f}},
      {"the extremes of float stay",
       {kMax, -kInf, -kMax, kInf, kDenormal},
       {kMax, -kMax, -kMax, kMax, kDenormal}},
      {"negative NaN", {-std::nanf(""), 4}, {0, 4}},
      {"nothing finite", {kNaN, kInf, -kInf}, {0, 0, 0}},
      {"only +infinity beside negatives", {-5, kInf, -2}, {-5, -2, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> v = c.in;
    int64_t bad = 0;
    // The expected count is taken from the untouched input, so it does not depend on either
    // function under test.
    for (float x : c.in) bad += std::isfinite(x) ? 0 : 1;
    // CountNonFinite has to run before MakeFinite, which rewrites v in place and would leave
    // nothing to count.
    EXPECT_EQ(CountNonFinite(v.data(), int64_t(v.size())), bad);
    EXPECT_EQ(MakeFinite(v.data(), int64_t(v.size())), bad);
    EXPECT_EQ(v, c.out);
  }
  EXPECT_EQ(CountNonFinite(nullptr, 0), 0);
  EXPECT_EQ(MakeFinite(nullptr, 0), 0);
}

// A run of many blocks finds its extremes in whichever block holds them, and gives the same
// bytes on one thread and on many; the finite samples are left as they were.
TEST_F(FiniteTest, ExtremesComeFromEveryBlockOnAnyThreadCount) {
  // Five full blocks plus 17 samples give a short last block, so the extreme at n − 1 sits in a
  // partial block.
  const int64_t block = BlockFor(1), n = 5 * block + 17;
  std::vector<float> in(static_cast<size_t>(n));
  // The ramp stays within −400..599, so ±9000 are the only extremes and each replacement has one
  // right value.
  for (int64_t k = 0; k < n; ++k) in[size_t(k)] = float(k % 1000) - 400.0f;
  in[size_t(n - 1)] = 9000.0f;  // the largest sits in the last block
  in[3] = -9000.0f;             // the smallest in the first
  std::vector<float> expected = in;
  const struct {
    int64_t at;
    float bad, good;
  } replaced[] = {{2 * block, kInf, 9000.0f}, {n - 2, -kInf, -9000.0f}, {block + 5, kNaN, 0.0f}};
  for (const auto& r : replaced) {
    in[size_t(r.at)] = r.bad;
    expected[size_t(r.at)] = r.good;
  }
  for (int threads : {1, 4}) {
    SetParallelThreads(threads);
    std::vector<float> v = in;
    EXPECT_EQ(MakeFinite(v.data(), n), 3) << threads;
    EXPECT_EQ(std::memcmp(v.data(), expected.data(), sizeof(float) * size_t(n)), 0) << threads;
  }
  // Sets the thread count back to 0 so later tests do not keep the 4 set in the loop.
  SetParallelThreads(0);
}
