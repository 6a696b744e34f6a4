/*
 * Tests the colour-space conversions in four ways: every registered space must round-trip a fixed
 * and a random set of colours at two gamma settings, each forward conversion must match a table of
 * values worked out in double precision, code words must resolve to the right space or to null,
 * and edge inputs such as black and greys must give defined values. The gamma is the shared
 * setting ColourGammaX(), which the RGBX and YCbCrX values depend on. Tests that change it put it
 * back to 2.2, because the forward table was worked out at that gamma. Spaces with four channels
 * go through fromrgb4/torgb4 and the rest through fromrgb/torgb.
 */
#include "image/colorspace.h"

#include <cmath>
#include <random>
#include <vector>

#include "support/zep_test.h"

namespace {
// Black, white, greys, primaries, secondaries, saturated, near-grey and ordinary colours.
std::vector<fpixel> TestColours() {
  // The fixed colours include both extremes, greys one step from them, colours one level off grey,
  // and one pixel whose channels are all below 1.
  std::vector<fpixel> c = {{0, 0, 0},       {255, 255, 255}, {1, 1, 1},       {32, 32, 32},
                           {128, 128, 128}, {254, 254, 254}, {255, 0, 0},     {0, 255, 0},
                           {0, 0, 255},     {255, 255, 0},   {0, 255, 255},   {255, 0, 255},
                           {200, 10, 30},   {10, 200, 30},   {128, 129, 128}, {100, 100, 101},
                           {17, 42, 99},    {250, 128, 3},   {64, 0, 128},    {0.5f, 0.25f, 0.75f}};
  // A fixed seed gives the same 200 random colours on every run, so a failing colour can be
  // reproduced.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.0f, 255.0f);
  // Each channel is drawn from [0, 255), giving 220 colours in all with the fixed ones.
  for (int k = 0; k < 200; ++k) c.push_back({u(rng), u(rng), u(rng)});
  return c;
}

// The channel count picks the conversion pair, so a four-channel space is never pushed through the
// three-channel calls.
fpixel RoundTrip(const ColourSpace& s, const fpixel& p) {
  if (s.channels == 4) return s.torgb4(s.fromrgb4(p));
  return s.torgb(s.fromrgb(p));
}

// The largest absolute difference over the three channels; for example, (10, 20, 30) against
// (10.5, 19, 30) gives 1.
float MaxError(const fpixel& a, const fpixel& b) {
  return std::max(std::fabs(a.x - b.x), std::max(std::fabs(a.y - b.y), std::fabs(a.z - b.z)));
}
}  // namespace

TEST(ColourSpaceTest, EverySpaceRoundTrips) {
  int count = 0;
  const ColourSpace* spaces = ColourSpaces(count);
  // The count must equal the number of registered spaces, so adding or removing a space fails here
  // until this number and the forward table are updated.
  ASSERT_EQ(count, 18);
  const std::vector<fpixel> colours = TestColours();
  // A second gamma, besides 2.2, checks that the gamma-dependent spaces invert at a value other
  // than the usual one.
  for (float gamma : {2.2f, 1.7f}) {
    // This is a setting shared by all tests, so it stays changed until it is reset after the loop.
    ColourGammaX() = gamma;
    for (int s = 0; s < count; ++s) {
      for (const fpixel& p : colours) {
        // YCbCrX mixes gamma-compressed channels: a channel near black is then carried by
        // values of the others' size, and the float rounding of those, expanded by the
        // inverse gamma's steep start, returns it within a tenth of a grey level only.
        const bool nearBlack = std::min(p.x, std::min(p.y, p.z)) < 10.0f;
        // The looser bound applies only when YCbCrX meets a colour with some channel below 10;
        // every other space and colour must come back within a thousandth.
        const float tolerance = (spaces[s].bit == cspace::kYCbCrX && nearBlack) ? 0.2f : 1e-3f;
        const fpixel back = RoundTrip(spaces[s], p);
        EXPECT_LE(MaxError(back, p), tolerance)
            << spaces[s].name << " of (" << p.x << ", " << p.y << ", " << p.z << ") came back ("
            << back.x << ", " << back.y << ", " << back.z << ")";
      }
    }
  }
  // Put the gamma back to 2.2 so that later tests, and the table worked out at 2.2, see the usual
  // value.
  ColourGammaX() = 2.2f;
}

// The forward conversions against values worked out from their formulas in double
// precision (reference/colour_table.py prints this table): black, white, a grey, the
// primaries and one ordinary colour. A round trip cannot see a wrong weight, since the
// inverses are derived from the forward conversions; these can. A grey has no hue, so
// its hue is not compared.
TEST(ColourSpaceTest, ForwardConversionsGiveTheFormulasValues) {
  // A colour in, and what its space should give; value[3] is read only for four-channel spaces,
  // because the check loop stops at the space's channel count.
  struct Known {
    CSpaceCode space;
    float rgb[3];
    double value[4];
  };
  // For example, L1 of (200, 100, 50) has the norm 200+100+50 = 350 and the shares 200/350 =
  // 0.5714, 100/350 = 0.2857 and 50/350 = 0.1429.
  const Known known[] = {
      {cspace::kRGB, {0, 0, 0}, {0, 0, 0, 0}},
      {cspace::kRGB, {255, 255, 255}, {255, 255, 255, 0}},
      {cspace::kRGB, {128, 128, 128}, {128, 128, 128, 0}},
      {cspace::kRGB, {255, 0, 0}, {255, 0, 0, 0}},
      {cspace::kRGB, {0, 255, 0}, {0, 255, 0, 0}},
      {cspace::kRGB, {0, 0, 255}, {0, 0, 255, 0}},
      {cspace::kRGB, {200, 100, 50}, {200, 100, 50, 0}},
      {cspace::kL1, {0, 0, 0}, {0.333333333, 0.333333333, 0.333333333, 0}},
      {cspace::kL1, {255, 255, 255}, {0.333333333, 0.333333333, 0.333333333, 765}},
      {cspace::kL1, {128, 128, 128}, {0.333333333, 0.333333333, 0.333333333, 384}},
      {cspace::kL1, {255, 0, 0}, {1, 0, 0, 255}},
      {cspace::kL1, {0, 255, 0}, {0, 1, 0, 255}},
      {cspace::kL1, {0, 0, 255}, {0, 0, 1, 255}},
      {cspace::kL1, {200, 100, 50}, {0.571428571, 0.285714286, 0.142857143, 350}},
      {cspace::kL2, {0, 0, 0}, {0.577350269, 0.577350269, 0.577350269, 0}},
      {cspace::kL2, {255, 255, 255}, {0.577350269, 0.577350269, 0.577350269, 441.672956}},
      {cspace::kL2, {128, 128, 128}, {0.577350269, 0.577350269, 0.577350269, 221.702503}},
      {cspace::kL2, {255, 0, 0}, {1, 0, 0, 255}},
      {cspace::kL2, {0, 255, 0}, {0, 1, 0, 255}},
      {cspace::kL2, {0, 0, 255}, {0, 0, 1, 255}},
      {cspace::kL2, {200, 100, 50}, {0.872871561, 0.43643578, 0.21821789, 229.128785}},
      {cspace::kLinf, {0, 0, 0}, {1, 1, 1, 0}},
      {cspace::kLinf, {255, 255, 255}, {1, 1, 1, 255}},
      {cspace::kLinf, {128, 128, 128}, {1, 1, 1, 128}},
      {cspace::kLinf, {255, 0, 0}, {1, 0, 0, 255}},
      {cspace::kLinf, {0, 255, 0}, {0, 1, 0, 255}},
      {cspace::kLinf, {0, 0, 255}, {0, 0, 1, 255}},
      {cspace::kLinf, {200, 100, 50}, {1, 0.5, 0.25, 200}},
      {cspace::kHSV, {0, 0, 0}, {0, 1, 1e-05, 0}},
      {cspace::kHSV, {255, 255, 255}, {0, 3.92156847e-08, 255.00001, 0}},
      {cspace::kHSV, {128, 128, 128}, {0, 7.81249939e-08, 128.00001, 0}},
      {cspace::kHSV, {255, 0, 0}, {0, 1, 255, 0}},
      {cspace::kHSV, {0, 255, 0}, {120, 1, 255, 0}},
      {cspace::kHSV, {0, 0, 255}, {240, 1, 255, 0}},
      {cspace::kHSV, {200, 100, 50}, {20, 0.75, 200, 0}},
      {cspace::kHSL, {0, 0, 0}, {0, 1, 5e-06, 0}},
      {cspace::kHSL, {255, 255, 255}, {0, -1, 255.000005, 0}},
      {cspace::kHSL, {128, 128, 128}, {0, 3.93700803e-08, 128.000005, 0}},
      {cspace::kHSL, {255, 0, 0}, {0, 1, 127.5, 0}},
      {cspace::kHSL, {0, 255, 0}, {120, 1, 127.5, 0}},
      {cspace::kHSL, {0, 0, 255}, {240, 1, 127.5, 0}},
      {cspace::kHSL, {200, 100, 50}, {20, 0.6, 125, 0}},
      {cspace::kHSI, {0, 0, 0}, {0.00233909066, 1, 3.33333333e-07, 0}},
      {cspace::kHSI, {255, 255, 255}, {0.00233909066, 1.30718958e-09, 255, 0}},
      {cspace::kHSI, {128, 128, 128}, {0.00233909066, 2.60416666e-09, 128, 0}},
      {cspace::kHSI, {255, 0, 0}, {0.00233909034, 1, 85, 0}},
      {cspace::kHSI, {0, 255, 0}, {120, 1, 85, 0}},
      {cspace::kHSI, {0, 0, 255}, {240, 1, 85, 0}},
      {cspace::kHSI, {200, 100, 50}, {19.1066055, 0.571428571, 116.666667, 0}},
      {cspace::kCMY, {0, 0, 0}, {255, 255, 255, 0}},
      {cspace::kCMY, {255, 255, 255}, {0, 0, 0, 0}},
      {cspace::kCMY, {128, 128, 128}, {127, 127, 127, 0}},
      {cspace::kCMY, {255, 0, 0}, {0, 255, 255, 0}},
      {cspace::kCMY, {0, 255, 0}, {255, 0, 255, 0}},
      {cspace::kCMY, {0, 0, 255}, {255, 255, 0, 0}},
      {cspace::kCMY, {200, 100, 50}, {55, 155, 205, 0}},
      {cspace::kCMYK, {0, 0, 0}, {1, 1, 1, 255}},
      {cspace::kCMYK, {255, 255, 255}, {0, 0, 0, 0}},
      {cspace::kCMYK, {128, 128, 128}, {0, 0, 0, 127}},
      {cspace::kCMYK, {255, 0, 0}, {0, 1, 1, 0}},
      {cspace::kCMYK, {0, 255, 0}, {1, 0, 1, 0}},
      {cspace::kCMYK, {0, 0, 255}, {1, 1, 0, 0}},
      {cspace::kCMYK, {200, 100, 50}, {0, 0.5, 0.75, 55}},
      {cspace::kLogCMY, {0, 0, 0}, {12.4490227, 12.4490227, 12.4490227, 0}},
      {cspace::kLogCMY, {255, 255, 255}, {0, 0, 0, 0}},
      {cspace::kLogCMY, {128, 128, 128}, {0.68922939, 0.68922939, 0.68922939, 0}},
      {cspace::kLogCMY, {255, 0, 0}, {0, 12.4490227, 12.4490227, 0}},
      {cspace::kLogCMY, {0, 255, 0}, {12.4490227, 0, 12.4490227, 0}},
      {cspace::kLogCMY, {0, 0, 255}, {12.4490227, 12.4490227, 0, 0}},
      {cspace::kLogCMY, {200, 100, 50}, {0.2429451, 0.936087281, 1.62922446, 0}},
      {cspace::kLAB, {0, 0, 0}, {-0.00012, 0, 0, 0}},
      {cspace::kLAB, {255, 255, 255}, {100.000309, 0, 0.00170000538, 0}},
      {cspace::kLAB, {128, 128, 128}, {76.1897018, 0, 0.00135105665, 0}},
      {cspace::kLAB, {255, 0, 0}, {53.2404794, 80.0964504, 67.211062, 0}},
      {cspace::kLAB, {0, 255, 0}, {87.735728, -86.181541, 83.1800235, 0}},
      {cspace::kLAB, {0, 0, 255}, {32.2947803, 79.187906, -107.863098, 0}},
      {cspace::kLAB, {200, 100, 50}, {73.6369334, 17.0217991, 32.3677146, 0}},
      {cspace::kHCL, {0, 0, 0}, {-1e+32, 0, -0.00012, 0}},
      {cspace::kHCL, {255, 255, 255}, {90, 0.00170000538, 100.000309, 0}},
      {cspace::kHCL, {128, 128, 128}, {90, 0.00135105665, 76.1897018, 0}},
      {cspace::kHCL, {255, 0, 0}, {40.0009067, 104.559879, 53.2404794, 0}},
      {cspace::kHCL, {0, 255, 0}, {136.015321, 119.775516, 87.735728, 0}},
      {cspace::kHCL, {0, 0, 255}, {306.284327, 133.810211, 32.2947803, 0}},
      {cspace::kHCL, {200, 100, 50}, {62.2606476, 36.5706247, 73.6369334, 0}},
      {cspace::kYCbCr, {0, 0, 0}, {0, 0, 0, 0}},
      {cspace::kYCbCr, {255, 255, 255}, {255, 7.10542736e-15, -3.55271368e-15, 0}},
      {cspace::kYCbCr, {128, 128, 128}, {128, 3.55271368e-15, -1.77635684e-15, 0}},
      {cspace::kYCbCr, {255, 0, 0}, {76.245, -43.0185, 127.5, 0}},
      {cspace::kYCbCr, {0, 255, 0}, {149.685, -84.4815, -106.7685, 0}},
      {cspace::kYCbCr, {0, 0, 255}, {29.07, 127.5, -20.7315, 0}},
      {cspace::kYCbCr, {200, 100, 50}, {124.2, -41.87, 54.065, 0}},
      {cspace::kLogRGB, {0, 0, 0}, {-6.90775528, -6.90775528, -6.90775528, 0}},
      {cspace::kLogRGB, {255, 255, 255}, {5.54126747, 5.54126747, 5.54126747, 0}},
      {cspace::kLogRGB, {128, 128, 128}, {4.85203808, 4.85203808, 4.85203808, 0}},
      {cspace::kLogRGB, {255, 0, 0}, {5.54126747, -6.90775528, -6.90775528, 0}},
      {cspace::kLogRGB, {0, 255, 0}, {-6.90775528, 5.54126747, -6.90775528, 0}},
      {cspace::kLogRGB, {0, 0, 255}, {-6.90775528, -6.90775528, 5.54126747, 0}},
      {cspace::kLogRGB, {200, 100, 50}, {5.29832237, 4.60518019, 3.91204301, 0}},
      {cspace::kRGBX, {0, 0, 0}, {0, 0, 0, 0}},
      {cspace::kRGBX, {255, 255, 255}, {255, 255, 255, 0}},
      {cspace::kRGBX, {128, 128, 128}, {55.9775281, 55.9775281, 55.9775281, 0}},
      {cspace::kRGBX, {255, 0, 0}, {255, 0, 0, 0}},
      {cspace::kRGBX, {0, 255, 0}, {0, 255, 0, 0}},
      {cspace::kRGBX, {0, 0, 255}, {0, 0, 255, 0}},
      {cspace::kRGBX, {200, 100, 50}, {149.423111, 32.5200933, 7.07759639, 0}},
      {cspace::kYCbCrX, {0, 0, 0}, {0, 0, 0, 0}},
      {cspace::kYCbCrX, {255, 255, 255}, {255, 7.10542736e-15, -3.55271368e-15, 0}},
      {cspace::kYCbCrX, {128, 128, 128}, {55.9775281, 0, 0, 0}},
      {cspace::kYCbCrX, {255, 0, 0}, {76.245, -43.0185, 127.5, 0}},
      {cspace::kYCbCrX, {0, 255, 0}, {149.685, -84.4815, -106.7685, 0}},
      {cspace::kYCbCrX, {0, 0, 255}, {29.07, 127.5, -20.7315, 0}},
      {cspace::kYCbCrX, {200, 100, 50}, {64.5736509, -32.4427875, 60.5199838, 0}},
      {cspace::kYCbCr2, {0, 0, 0}, {0, 0, 0, 0}},
      {cspace::kYCbCr2, {255, 255, 255}, {255, 0, 0, 0}},
      {cspace::kYCbCr2, {128, 128, 128}, {128, 0, 0, 0}},
      {cspace::kYCbCr2, {255, 0, 0}, {85, -85, 170, 0}},
      {cspace::kYCbCr2, {0, 255, 0}, {85, -85, -85, 0}},
      {cspace::kYCbCr2, {0, 0, 255}, {85, 170, -85, 0}},
      {cspace::kYCbCr2, {200, 100, 50}, {116.666667, -66.6666667, 83.3333333, 0}},
      {cspace::kYUV, {0, 0, 0}, {0, 0, 0, 0}},
      {cspace::kYUV, {255, 255, 255}, {255, 0.00255, 1.42108547e-14, 0}},
      {cspace::kYUV, {128, 128, 128}, {128, 0.00128, 5.32907052e-15, 0}},
      {cspace::kYUV, {255, 0, 0}, {76.245, -37.51815, 156.825, 0}},
      {cspace::kYUV, {0, 255, 0}, {149.685, -73.6593, -131.32245, 0}},
      {cspace::kYUV, {0, 0, 255}, {29.07, 111.18, -25.50255, 0}},
      {cspace::kYUV, {200, 100, 50}, {124.2, -36.512, 66.5005, 0}},
  };
  // The table's RGBX and YCbCrX values assume gamma 2.2, for instance 255·(128/255)^2.2 ≈ 55.98
  // for the grey 128.
  ColourGammaX() = 2.2f;
  for (const Known& k : known) {
    const ColourSpace* s = FindColourSpace(k.space);
    ASSERT_NE(s, nullptr);
    const fpixel in(k.rgb[0], k.rgb[1], k.rgb[2]);
    // Zeros fill the fourth slot for three-channel spaces, but that slot is never compared for
    // them.
    float got[4] = {0, 0, 0, 0};
    if (s->channels == 4) {
      const fpixel4 q = s->fromrgb4(in);
      got[0] = q.x, got[1] = q.y, got[2] = q.z, got[3] = q.w;
    } else {
      const fpixel q = s->fromrgb(in);
      got[0] = q.x, got[1] = q.y, got[2] = q.z;
    }
    // For a grey the hue is not defined, so the first channel of the hue spaces is skipped.
    const bool grey = k.rgb[0] == k.rgb[1] && k.rgb[1] == k.rgb[2];
    const bool hue = k.space == cspace::kHSV || k.space == cspace::kHSL ||
                     k.space == cspace::kHSI || k.space == cspace::kHCL;
    for (int c = 0; c < s->channels; ++c) {
      if (grey && hue && c == 0) continue;
      // A hue from an arc cosine near 1 (HSI's primaries) moves by a hundredth of a degree
      // with the float rounding of its argument.
      const double floor = hue && c == 0 ? 0.01 : 1e-4;
      EXPECT_NEAR(got[c], k.value[c], std::max(floor, 1e-4 * std::fabs(k.value[c])))
          << s->name << " channel " << c + 1 << " of (" << k.rgb[0] << ", " << k.rgb[1] << ", "
          << k.rgb[2] << ")";
    }
  }
}

// Checks that several code words can name the same space (0x17 and 0x10 both give RGB) and that
// each found space has the expected name and channel count.
TEST(ColourSpaceTest, CodeWordsAndTheirSpaces) {
  struct Case {
    CSpaceCode code;
    const char* name;
    int channels;
  };
  const Case cases[] = {{0x17, "RGB", 3},       {0x10, "RGB", 3},    {0x2F, "L1", 4},
                        {0x8000 | 7, "LAB", 3}, {0x2000, "CMYK", 4}, {0x800000, "YUV", 3}};
  for (const Case& c : cases) {
    const ColourSpace* s = FindColourSpace(c.code);
    ASSERT_NE(s, nullptr) << c.code;
    EXPECT_STREQ(s->name, c.name);
    EXPECT_EQ(s->channels, c.channels);
  }
  // Each of these codes, zero included, must name no space, and lookup must report that as null
  // rather than fall back to some other space.
  for (CSpaceCode bad : {0x0u, 0x7u, 0x100u, 0x80000u, 0x30u, 0x1000000u}) {
    EXPECT_EQ(FindColourSpace(bad), nullptr) << bad;
  }
}

TEST(ColourSpaceTest, SpecialCases) {
  // Black in HSV has saturation 1 and a small nonzero value rather than zeros; the next checks
  // show that this still converts back to black.
  const fpixel hsvBlack = fpixel::rgbtohsv({0, 0, 0});
  EXPECT_EQ(hsvBlack.x, 0.0f);
  EXPECT_EQ(hsvBlack.y, 1.0f);
  EXPECT_FLOAT_EQ(hsvBlack.z, 0.00001f);
  EXPECT_LT(MaxError(fpixel::hsvtorgb(hsvBlack), {0, 0, 0}), 1e-3f);

  // For greys the hue must be a number near 0, never NaN, while the saturation stays just above
  // zero (about 1e-7 in the table).
  for (float grey : {32.0f, 128.0f, 250.0f}) {
    const fpixel hsv = fpixel::rgbtohsv({grey, grey, grey});
    EXPECT_FALSE(std::isnan(hsv.x)) << grey;
    EXPECT_NEAR(hsv.x, 0.0f, 1e-3f) << grey;
    EXPECT_GT(hsv.y, 0.0f);
    const fpixel hsi = fpixel::rgbtohsi({grey, grey, grey});
    EXPECT_FALSE(std::isnan(hsi.x)) << grey;
    // The HSI hue of a grey can fall just below 360 instead of just above 0, so the distance to 0
    // is measured around the circle.
    EXPECT_LT(std::min(hsi.x, 360.0f - hsi.x), 0.01f) << grey;  // a few thousandths of a degree
  }
  // The primaries and secondaries lie 60 degrees apart, in the order red, yellow, green, cyan,
  // blue, magenta.
  const float hues[6] = {0, 60, 120, 180, 240, 300};
  const fpixel pure[6] = {{255, 0, 0},   {255, 255, 0}, {0, 255, 0},
                          {0, 255, 255}, {0, 0, 255},   {255, 0, 255}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(fpixel::rgbtohsv(pure[k]).x, hues[k], 1e-3f) << k;
    EXPECT_NEAR(fpixel::rgbtohsi(pure[k]).x, hues[k], 1e-3f) << k;
  }

  // Black has a = b = 0 exactly: the grey hue sentinel. Other greys keep a chroma of about
  // a thousandth, since the Lab weights' rows do not sum to exactly the same value.
  const fpixel hclBlack = fpixel::rgbtohcl({0, 0, 0});
  // The hue -1e32 marks a pixel with no hue, and black must still convert back to black from it.
  EXPECT_EQ(hclBlack.x, -1e32f);
  EXPECT_EQ(hclBlack.y, 0.0f);
  EXPECT_LT(MaxError(fpixel::hcltorgb(hclBlack), {0, 0, 0}), 1e-3f);
  // A mid grey keeps some chroma, but it must stay under 2e-3.
  EXPECT_LT(fpixel::rgbtohcl({90, 90, 90}).y, 2e-3f);

  // White must land at L = 100 with a and b near 0, within the small error the weights leave.
  const fpixel labWhite = fpixel::rgbtolab({255, 255, 255});
  EXPECT_NEAR(labWhite.x, 100.0f, 1e-2f);
  EXPECT_NEAR(labWhite.y, 0.0f, 0.05f);
  EXPECT_NEAR(labWhite.z, 0.0f, 0.05f);

  // White needs no ink, while black gives CMY all 1 with K at 255; converting that back must give
  // exactly black.
  EXPECT_EQ(fpixel4::rgbtocmyk({255, 255, 255}), fpixel4(0, 0, 0, 0));
  EXPECT_EQ(fpixel4::rgbtocmyk({0, 0, 0}), fpixel4(1, 1, 1, 255));
  EXPECT_EQ(fpixel4::cmyktorgb(fpixel4(1, 1, 1, 255)), fpixel(0, 0, 0));

  // Black has no norm, so L1 shares it in equal thirds with a norm of 0, and that converts back to
  // exactly black; L2 gives 1/√3 in each channel and Linf gives ones.
  EXPECT_EQ(fpixel4::rgbtol1({0, 0, 0}), fpixel4(0.33333334f, 0.33333334f, 0.33333334f, 0));
  EXPECT_EQ(fpixel4::l1torgb(fpixel4(0.33333334f, 0.33333334f, 0.33333334f, 0)), fpixel(0, 0, 0));
  EXPECT_EQ(fpixel4::rgbtol2({0, 0, 0}), fpixel4(0.57735026f, 0.57735026f, 0.57735026f, 0));
  EXPECT_EQ(fpixel4::rgbtolinf({0, 0, 0}), fpixel4(1, 1, 1, 0));

  // With gamma 2.2, 127.5 is half of 255, and 0.5^2.2 ≈ 0.2176 times 255 gives about 55.5; the
  // negative channel maps to -55.5, so the sign is kept.
  ColourGammaX() = 2.2f;
  const fpixel x = fpixel::rgbtorgbx({127.5f, -127.5f, 0});
  EXPECT_NEAR(x.x, 55.5f, 0.05f);
  EXPECT_NEAR(x.y, -55.5f, 0.05f);

  // Log RGB of a bright pixel: scaled so that the largest channel is 255 first.
  const fpixel logBright = fpixel::rgbtologrgb({510, 255, 0});
  // Scaling by 255/510 gives (255, 127.5, 0), and then the log of each channel plus 0.001, which
  // also keeps 0 finite at ln 0.001 ≈ -6.91.
  EXPECT_NEAR(logBright.x, std::log(255.001f), 1e-5f);
  EXPECT_NEAR(logBright.y, std::log(127.501f), 1e-5f);

  // Pure red gives Cr = 127.5 in the third channel and Cb = -43.0185 in the second, matching the
  // table's YCbCr row for red.
  const fpixel ycc = fpixel::rgbtoycbcr({255, 0, 0});
  EXPECT_NEAR(ycc.z, 127.5f, 1e-4f);
  EXPECT_NEAR(ycc.y, -43.0185f, 1e-4f);
}
