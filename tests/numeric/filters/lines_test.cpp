// The line loop of the filters: every instruction-set form gives the same bits, a list with
// mirrored weights adds its pairs first, and any other list keeps its plain sum.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/core/matrix.h"
#include "numeric/filters/filter.h"
#include "numeric/filters/gaussblur.h"
#include "numeric/filters/kernels.h"
#include "numeric/filters/lines.h"
#include "numeric/test_planes.h"

namespace {
constexpr LinesForm kForms[] = {LinesForm::Portable, LinesForm::Avx2, LinesForm::Avx512};

const char* Name(LinesForm f) {
  return f == LinesForm::Portable ? "portable" : f == LinesForm::Avx2 ? "avx2" : "avx512";
}

// Puts the fastest form back when a test ends, also when an assertion returns early.
struct FormGuard {
  ~FormGuard() { UseLinesForm(LinesForm::Best); }
};

// Samples whose exponents lie far apart: the pair sums are then not exact in double and the
// products of a weight and a pair are not exact either, so a form that rounds a product on
// its own, or adds in another order, gives other bits.
std::vector<float> WildLine(int n, uint32_t seed) {
  std::vector<float> v(static_cast<size_t>(n));
  for (float& s : v) {
    seed = seed * 1664525u + 1013904223u;
    const float mantissa = float(seed >> 8) / float(1 << 24) + 0.5f;
    s = std::ldexp(seed & 1 ? mantissa : -mantissa, int((seed >> 1) % 70) - 35);
  }
  return v;
}

// Weights of a kernel of `count` taps made here: a Gaussian-like hump, mirrored exactly or
// with the last tap one step off.
std::vector<double> Weights(size_t count, bool mirrored) {
  std::vector<double> w(count);
  for (size_t k = 0; k < count; ++k) {
    const double d = double(k) - double(count - 1) / 2.0;
    w[k] = double(float(std::exp(-d * d / 9.0)));
  }
  if (!mirrored) w.back() = double(std::nextafter(float(w.back()), 2.0f));
  return w;
}

// The sums as written out in the loop's contract: mirrored pairs from the outside in, each
// pair added in double and its product with the weight fused into the sum, the centre last;
// any other list term by term in its order.
double Expected(const std::vector<std::vector<float>>& lines, const std::vector<double>& w, int x) {
  const size_t count = w.size();
  bool mirrored = count >= 2;
  for (size_t k = 0; k < count; ++k) {
    mirrored &= std::bit_cast<uint64_t>(w[k]) == std::bit_cast<uint64_t>(w[count - 1 - k]);
  }
  double s = 0.0;
  if (!mirrored) {
    for (size_t k = 0; k < count; ++k) s = std::fma(w[k], double(lines[k][size_t(x)]), s);
    return s;
  }
  for (size_t k = 0; k < count / 2; ++k) {
    const double pair = double(lines[k][size_t(x)]) + double(lines[count - 1 - k][size_t(x)]);
    s = std::fma(w[k], pair, s);
  }
  if (count % 2 != 0) s = std::fma(w[count / 2], double(lines[count / 2][size_t(x)]), s);
  return s;
}
}  // namespace

TEST(Lines, EveryFormGivesTheSumsOfTheContractBitForBit) {
  const FormGuard guard;
  // Widths that take the blocks of 64 and 32, the blocks of 8 and the last few one at a
  // time; lists of one tap, two, the 13 of a Gaussian of sigma 2, an even 12, mirrored or
  // not.
  const int widths[] = {5, 8, 77, 200};
  const size_t counts[] = {1, 2, 3, 12, 13};
  int tried = 0;
  for (const LinesForm form : kForms) {
    if (!UseLinesForm(form)) continue;
    ++tried;
    for (const int n : widths) {
      for (const size_t count : counts) {
        for (const bool mirrored : {true, false}) {
          if (count == 1 && !mirrored) continue;
          SCOPED_TRACE(testing::Message() << Name(form) << " n " << n << " taps " << count
                                          << (mirrored ? " mirrored" : " asymmetric"));
          std::vector<std::vector<float>> lines;
          std::vector<std::vector<double>> wide;
          for (size_t k = 0; k < count; ++k) {
            lines.push_back(WildLine(n, uint32_t(97 * k + size_t(n))));
            wide.emplace_back(lines.back().begin(), lines.back().end());
          }
          std::vector<const float*> narrowLines;
          std::vector<const double*> wideLines;
          for (size_t k = 0; k < count; ++k) {
            narrowLines.push_back(lines[k].data());
            wideLines.push_back(wide[k].data());
          }
          const std::vector<double> w = Weights(count, mirrored);
          std::vector<double> sums(static_cast<size_t>(n)), wideSums(static_cast<size_t>(n));
          WeightedLines(narrowLines.data(), w.data(), count, n, Sink{sums.data()});
          WeightedLines(wideLines.data(), w.data(), count, n, Sink{wideSums.data()});
          // Rounded to float and kept in double, set and added into float outputs: each sum
          // rounded once, or added to what is there and then rounded.
          std::vector<double> rounded(static_cast<size_t>(n));
          WeightedLines(narrowLines.data(), w.data(), count, n,
                        Sink{rounded.data(), nullptr, false, true});
          std::vector<float> set(static_cast<size_t>(n)), added(lines[0]);
          WeightedLines(narrowLines.data(), w.data(), count, n, Sink{nullptr, set.data()});
          WeightedLines(narrowLines.data(), w.data(), count, n, Sink{nullptr, added.data(), true});
          for (int x = 0; x < n; ++x) {
            const double e = Expected(lines, w, x);
            ASSERT_EQ(std::bit_cast<uint64_t>(sums[size_t(x)]), std::bit_cast<uint64_t>(e)) << x;
            ASSERT_EQ(std::bit_cast<uint64_t>(wideSums[size_t(x)]), std::bit_cast<uint64_t>(e))
                << x;
            ASSERT_EQ(std::bit_cast<uint64_t>(rounded[size_t(x)]),
                      std::bit_cast<uint64_t>(double(float(e))))
                << x;
            ASSERT_EQ(std::bit_cast<uint32_t>(set[size_t(x)]), std::bit_cast<uint32_t>(float(e)))
                << x;
            ASSERT_EQ(std::bit_cast<uint32_t>(added[size_t(x)]),
                      std::bit_cast<uint32_t>(float(double(lines[0][size_t(x)]) + e)))
                << x;
          }
        }
      }
    }
  }
  EXPECT_GE(tried, 1);
}

TEST(Lines, TheFiltersGiveTheSameBytesWithEveryForm) {
  const FormGuard guard;
  // The Gaussian a row at a time and in two passes (a kernel as long as the plane is wide),
  // a symmetric and an asymmetric correlation down the columns, on samples far apart in
  // size.
  matrix picture(203, 71);
  const std::vector<float> wild = WildLine(picture.n, 5);
  std::copy(wild.begin(), wild.end(), picture.x);
  matrix symmetric, asymmetric(5, 1);
  gaussian(symmetric, 1.5f, 3.0f);
  for (int k = 0; k < 5; ++k) asymmetric.x[k] = 0.1f * float(k + 1);
  const auto run = [&]() {
    std::vector<matrix> out;
    out.push_back(picture);
    gaussblur(out.back(), 2.0f, 2.0f, nullptr);
    out.push_back(picture);
    gaussblur(out.back(), 2.5f, 40.0f, nullptr);
    out.emplace_back();
    correlatey(out.back(), symmetric, picture);
    out.emplace_back();
    correlatey(out.back(), asymmetric, picture);
    return out;
  };
  ASSERT_TRUE(UseLinesForm(LinesForm::Portable));
  const std::vector<matrix> reference = run();
  for (const LinesForm form : {LinesForm::Avx2, LinesForm::Avx512}) {
    if (!UseLinesForm(form)) continue;
    const std::vector<matrix> mine = run();
    for (size_t i = 0; i < mine.size(); ++i) {
      EXPECT_TRUE(BitsEqual(mine[i], reference[i])) << Name(form) << " filter " << i;
    }
  }
}
