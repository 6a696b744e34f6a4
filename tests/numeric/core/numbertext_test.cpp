#include "numeric/core/numbertext.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "numeric/core/matrix.h"
#include "numeric/test_planes.h"
#include "platform/errors.h"
#include "support/platform_test.h"

using NumberTextTest = PlatformTest;

namespace {
std::string Thrown(const std::string& text) {
  try {
    ParseNumber(text);
  } catch (const TextException& e) {
    return e.text();
  }
  return "(no exception)";
}
}  // namespace

TEST_F(NumberTextTest, AcceptedNumbers) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"2.5", 2.5},
      {"3*4", 12},
      {"3 / 4", 0.75},
      {"1e3", 1000},
      {"  -7", -7},
      {"+4", 4},
      {"1.5*2", 3},
      {"1.5 * 0.123", 1.5 * 0.123},
      {"0.123/1.5", 0.123 / 1.5},
      {"5a", 5},
      {"1,2", 2},
      {"8 ", 8},
      {"1,", 1},
      {"0x10", 16},
      {"2*-3", -6},
      {"1e-400", 0},  // an underflow is a tiny number, not an error
  };
  for (const Case& c : cases) {
    double got = -12345;
    EXPECT_NO_THROW(got = ParseNumber(c.text)) << c.text;
    EXPECT_DOUBLE_EQ(got, c.value) << c.text;
  }
}

TEST_F(NumberTextTest, RejectedNumbersThrowTheEntryBack) {
  const char* cases[] = {"",      "5/0", "*3",  "abc",         "2*",   " ",    "5ab",
                         "1e999", "inf", "nan", "1e300*1e300", "1,,2", "3/ x", "-"};
  for (const char* text : cases) {
    EXPECT_EQ(Thrown(text), std::string("Invalid entry:\n") + text + "\nTry again!") << text;
    EXPECT_EQ(InvalidEntryText(text), Thrown(text)) << text;
  }
}

TEST_F(NumberTextTest, ListsFillAPlane) {
  struct Case {
    const char* text;
    std::vector<float> values;
  } cases[] = {
      {"1, 2*3, 8/2", {1, 6, 4}},
      {"1,2", {1, 2, 0}},
      {"1,2,", {1, 2, 0}},
      {"1,2,3,4,5", {1, 2, 3}},
      {" 0.1 ,0.2,0.3", {0.1f, 0.2f, 0.3f}},
      {"1/3", {1.0f / 3.0f, 0, 0}},
  };
  for (const Case& c : cases) {
    matrix m(3, 1);
    m.fill(9);
    parse(m, c.text);
    EXPECT_EQ(Values(m), c.values) << c.text;
  }
  // A bad list leaves the plane as it was.
  for (const char* bad : {"1;2", "", "1,x", "1,2/0", "4e38*10"}) {
    matrix m(3, 1);
    m.fill(9);
    EXPECT_THROW(parse(m, bad), TextException) << bad;
    EXPECT_EQ(Values(m), (std::vector<float>{9, 9, 9})) << bad;
  }

  matrix kernel;
  parselist(kernel, "-0.5,0,0.5", 1);
  EXPECT_EQ(kernel.nx, 3);
  EXPECT_EQ(kernel.ny, 1);
  EXPECT_EQ(Values(kernel), (std::vector<float>{-0.5f, 0, 0.5f}));
  matrix two;
  parselist(two, "1,2,3,4,5,6", 2);
  EXPECT_EQ(two.nx, 3);
  EXPECT_EQ(two.ny, 2);
  EXPECT_EQ(two.z[1][0], 4.0f);
}

TEST_F(NumberTextTest, DecimalPointDoesNotFollowTheDesktopLocale) {
  const char* comma[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  const char* used = nullptr;
  for (const char* name : comma) {
    if (std::setlocale(LC_ALL, name)) {
      used = name;
      break;
    }
  }
  if (!used) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(ParseNumber("2.5"), 2.5);
  matrix m(2, 1);
  parse(m, "1.5,2.25");
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(Values(m), (std::vector<float>{1.5f, 2.25f}));
}

namespace {
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What a one-element list entry stores, as a prompt reads it back (float plane).
float ReadAsFloat(const std::string& text) {
  matrix m(1, 1);
  parse(m, text);
  return m.x[0];
}
}  // namespace

// A form that prints the value so that it reads back is kept as it looks; one that does
// not gives way to the shortest text that does, never to fewer digits.
TEST_F(NumberTextTest, ShownNumbersKeepTheirFormOnlyWhereItReadsBack) {
  const float third = 1.0f / 3.0f;
  struct Case {
    double value;
    const char* format;
    bool single;
    const char* shown;
  } cases[] = {
      {0.25, "%9.2f", true, "     0.25"},
      {0.25, " %2.0f", true, "0.25"},
      {0.5, " %2.0f", true, "0.5"},
      {3, " %2.0f", true, "  3"},
      {-0.0, " %2.0f", true, " -0"},
      {-0.0, "%d", false, "-0"},
      {third, "%6.3f", true, "0.33333334"},
      {0.1f, "%f", true, "0.100000"},
      {0.1, "%f", false, "0.100000"},
      {1.0 / 3.0, "%f", false, "0.3333333333333333"},
      {1e-7f, "%f", true, "1e-07"},
      {1e-7, "%.16f", false, "0.0000001000000000"},
      {123456.789, "%f", false, "123456.789000"},
      {123456.789f, "%9.2f", true, "123456.79"},
      {double(std::numeric_limits<float>::max()), "%e", true, "3.4028235e+38"},
      {std::numeric_limits<double>::max(), "%e", false, "1.7976931348623157e+308"},
      {1e-12f, "%e", true, "1.000000e-12"},
      {2147483647, "%d", false, "2147483647"},
      {4294967295.0, "%d", false, "4294967295"},
      {2.5, "%d", false, "2.5"},
      // A double that a float cannot hold shows all of itself rather than fewer digits.
      {1.1, "%f", true, "1.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExactNumberText(c.value, c.format, c.single), c.shown) << c.value << " " << c.format;
  }
}

// Every finite float read back from its text as a prompt reads it (through a double, then
// rounded to float) is the same float, whatever the form; every finite double reads back
// from its text through the number parser. Values spread over every exponent, and their
// neighbours, where a double rounding would show.
TEST_F(NumberTextTest, EveryShownNumberReadsBackToItsBits) {
  const char* forms[] = {"%9.2f", " %2.0f", " %0.2f", "%6.3f", "%f", "%e", "%g", "%.1f", "%d"};
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  std::vector<float> floats = {0.0f,
                               -0.0f,
                               0.25f,
                               1.0f / 3.0f,
                               1e-7f,
                               123456.789f,
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::min(),
                               16777217.0f};
  for (int i = 0; i < 20000; ++i) {
    const uint32_t bits = next();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (std::isfinite(f)) floats.push_back(f);
  }
  for (const float f : floats) {
    for (const char* form : forms) {
      const std::string text = ExactNumberText(f, form, true);
      ASSERT_TRUE(SameBits(ReadAsFloat(text), f)) << f << " " << form << " shows " << text;
    }
  }
  std::vector<double> doubles = {1.0 / 3.0,
                                 1e-7,
                                 123456.789,
                                 -0.0,
                                 1e-300,
                                 std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::denorm_min()};
  for (int i = 0; i < 20000; ++i) {
    const uint64_t bits = uint64_t(next()) << 32 | next();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) doubles.push_back(d);
  }
  for (const double d : doubles) {
    for (const char* form : forms) {
      const std::string text = ExactNumberText(d, form, false);
      ASSERT_TRUE(SameBits(ParseNumber(text), d)) << d << " " << form << " shows " << text;
    }
  }
}
