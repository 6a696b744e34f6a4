/*
 * Tests moving tiles between whole images and resampling them. Tiles are read from float images
 * and byte bitmaps with mirroring past the edges, and written back without their margins, clipped
 * and optionally masked; byte tiles must match the float image. Byte and float resampling and byte
 * triangulation must keep constant or unscaled pictures, and return true once a cancel is
 * requested.
 */
#include <cstring>
#include <utility>
#include <vector>

#include "image/fpbuffer.h"
#include "image/fpresample.h"
#include "image/rgbbuffer.h"
#include "numeric/filters/kernels.h"
#include "numeric/resample/resample.h"
#include "support/zep_test.h"

using TileTest = ZepTest;

namespace {
// Plane c holds 100 * c plus the pixel's flat index, so in these small images each value tells
// which plane and pixel it came from.
fpbuffer Numbered(int w, int h) {
  fpbuffer f(w, h, 0x17);
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < f.n; ++k) f.plane[c].x[k] = float(100 * c + k);
  }
  return f;
}
}  // namespace

TEST_F(TileTest, GetMirrorsAndPutDropsTheMargins) {
  const fpbuffer source = Numbered(8, 6);
  fpbuffer tile(6, 3, 0x17);
  // Tile column i of row 0 reads source column i - 2; columns -2 and -1 reflect about column 0
  // without repeating it, and plane 0 on row 0 holds the column number itself.
  tile.gettile(source, -2, 0);
  const float row0[6] = {2, 1, 0, 1, 2, 3};  // columns 2, 1, 0, 1, 2, 3
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tile.plane[0].z[0][i], row0[i]) << i;

  // Margins far larger than the image fold back inside it.
  fpbuffer small = Numbered(2, 1);
  fpbuffer wide(40, 40, 0x17);
  // The 2x1 source has only flat indices 0 and 1, so every folded read gives plane 1 the value 100
  // or 101.
  wide.gettile(small, -17, -19);
  for (int k = 0; k < wide.n; ++k)
    ASSERT_TRUE(wide.plane[1].x[k] == 100 || wide.plane[1].x[k] == 101);

  // A 40x40 tile with margins of 4 writes a 32x32 block at (x0, y0).
  fpbuffer target(50, 50, 0x17);
  fpbuffer t(40, 40, 0x17);
  for (int c = 0; c < 3; ++c) t.plane[c].fill(7.0f);
  // With margins of 4, tile pixel (4, 4) lands on (10, 12), so the block covers columns 10 to 41
  // and rows 12 to 43; the checks below probe both corners and the row just past.
  target.puttile(10, 12, t, nullptr, 4, 4, 4, 4);
  int written = 0;
  for (int k = 0; k < target.n; ++k) written += target.plane[2].x[k] == 7.0f;
  EXPECT_EQ(written, 32 * 32);
  EXPECT_EQ(target.plane[0].z[12][10], 7.0f);
  EXPECT_EQ(target.plane[0].z[43][41], 7.0f);
  EXPECT_EQ(target.plane[0].z[44][41], 0.0f);

  // Near the corner the block is clipped; with a mask only set pixels change.
  fpbuffer clipped(10, 10, 0x17);
  bitmask only(10, 10);
  only.set(9, 9, true);
  only.set(8, 9, true);
  // The block starts at (8, 8), but the 10x10 image keeps only columns and rows 8 and 9, four
  // pixels; the mask leaves two of them.
  clipped.puttile(8, 8, t, &only, 4, 4, 4, 4);
  int changed = 0;
  for (int k = 0; k < clipped.n; ++k) changed += clipped.plane[0].x[k] != 0.0f;
  EXPECT_EQ(changed, 2);
}

TEST_F(TileTest, TilesThroughAColourSpaceRoundTrip) {
  rgbbuffer source(7, 5);
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 7; ++i) source.at(i, j) = bytepixel{uint8_t(30 * i), uint8_t(40 * j), 99};
  }
  fpbuffer tile(7, 5, 0x200 | 7);  // HSV tile
  // Bytes are converted into the tile's colour space on the way in, and the put with zero margins
  // converts them back, so every channel must return to its exact byte.
  tile.gettilergb(source, 0, 0);
  rgbbuffer back(7, 5);
  back.fill(0);
  back.puttile(0, 0, tile, nullptr, 0, 0, 0, 0);
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(back.at(i, j).b, source.at(i, j).b);
      EXPECT_EQ(back.at(i, j).g, source.at(i, j).g);
      EXPECT_EQ(back.at(i, j).r, source.at(i, j).r);
    }
  }
}

// A bitmap's tiles follow the float image's rules: a tile taken from a bitmap is the float
// tile of the same picture, mirrored past its edges, and a tile put into a bitmap gives the
// bytes that the float image renders after the same put, clipped at the edges and under a
// mask, in spaces of three and four channels.
TEST_F(TileTest, BitmapTilesFollowTheFloatImagesRules) {
  rgbbuffer picture(9, 7);
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i < 9; ++i)
      picture.at(i, j) = bytepixel{uint8_t(29 * i + 3 * j), uint8_t(17 * i * j), uint8_t(250 - i)};
  }
  const struct {
    int x0, y0, left, right, bottom, top;
    bool masked, writes;
  } puts[] = {{2, 1, 1, 1, 1, 1, false, true},
              {-4, -3, 2, 0, 1, 2, false, true},
              {8, 5, 0, 3, 0, 0, true, true},
              {-20, 0, 1, 1, 1, 1, false, false},
              {0, 0, 6, 6, 5, 5, false, false}};
  for (const CSpaceCode code : {cspace::kDefault, cspace::kHSV | 7, cspace::kCMYK | 15}) {
    SCOPED_TRACE(code);
    fpbuffer whole(9, 7, code);
    whole.fromdib(picture.rows[6]);
    // The 12x10 tiles are larger than the 9x7 picture, so every offset reads mirrored pixels, and
    // both routes must agree exactly.
    for (const auto& [x0, y0] : {std::pair{0, 0}, {-3, -2}, {5, 4}}) {
      fpbuffer fromBytes(12, 10, code), fromFloats(12, 10, code);
      fromBytes.gettilergb(picture, x0, y0);
      fromFloats.gettile(whole, x0, y0);
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < fromBytes.n; ++k)
          ASSERT_EQ(fromBytes.plane[c].x[k], fromFloats.plane[c].x[k])
              << x0 << " " << c << " " << k;
      }
    }
    // A float put writes channels 0-2: the fourth holds the bitmap's own colour.
    fpbuffer tile(12, 10, code);
    for (int c = 0; c < 3; ++c) {
      // Values run from -60 to 339, past the byte range, so the byte put is compared with whatever
      // the float render makes of them.
      for (int k = 0; k < tile.n; ++k) tile.plane[c].x[k] = float((37 * k + 90 * c) % 400) - 60.0f;
    }
    if (tile.channels == 4) tile.plane[3].fill(tile.colourfromrgb(0x12, 0x34, 0x56).w);
    bitmask only(15, 11);
    // Every even flat index is set; with the odd width 15, row 0 gets even columns and row 1 odd
    // ones, a checkerboard.
    for (int k = 0; k < 15 * 11; k += 2) only.set(k % 15, k / 15, true);
    for (const auto& p : puts) {
      SCOPED_TRACE(testing::Message() << p.x0 << " " << p.y0);
      fpbuffer floats(15, 11, code);
      // Both buffers start from the same 0x123456 picture, the bytes through the float render, so
      // only the put can make them differ.
      floats.fromdib(rgbbuffer(15, 11).fill(0x123456).rows[10]);
      rgbbuffer bytes(15, 11), expected(15, 11);
      floats.todib(bytes.rows[10]);
      const std::vector<uint8_t> before(bytes.rows[0], bytes.rows[0] + bytes.bytes);
      const bitmask* mask = p.masked ? &only : nullptr;
      bytes.puttile(p.x0, p.y0, tile, mask, p.left, p.right, p.bottom, p.top);
      floats.puttile(p.x0, p.y0, tile, mask, p.left, p.right, p.bottom, p.top);
      floats.todib(expected.rows[10]);
      for (int j = 0; j < 11; ++j) {
        ASSERT_EQ(std::memcmp(bytes.rows[size_t(j)], expected.rows[size_t(j)], 3 * 15), 0) << j;
      }
      EXPECT_EQ(std::memcmp(before.data(), bytes.rows[0], before.size()) != 0, p.writes);
    }
  }
}

TEST_F(TileTest, RgbResampleKeepsConstantsAndCancels) {
  // Bilinear 2x enlargement kernels, border taps dropped.
  const int in = 5, out = 10;
  matrix kx;
  kx.dim(2, out);
  kernelmatrix(kx, KernelTriangle, 1.0, 0.5, -0.25, false);
  rgbbuffer src(in, 3), dst(out, 2);
  src.fill(0x405060);
  matrix ky;
  ky.dim(2, 2);
  kernelmatrix(ky, KernelTriangle, 1.0, 1.5, 0.25, false);
  // false means the resample completed; the constant source must come out unchanged in every
  // channel of the 10x2 result.
  EXPECT_FALSE(dst.resample(src, kx, ky, true, true));
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < out; ++i) {
      ASSERT_EQ(dst.at(i, j).r, 0x40) << i << "," << j;
      ASSERT_EQ(dst.at(i, j).g, 0x50);
      ASSERT_EQ(dst.at(i, j).b, 0x60);
    }
  }
  // A cancel at the third poll makes the same call return true.
  platform.CancelAtPoll(3);
  EXPECT_TRUE(dst.resample(src, kx, ky, true, true));
}

TEST_F(TileTest, RgbTriangulationAtScaleOneIsTheSource) {
  rgbbuffer src(7, 5), out(7, 5);
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 7; ++i) {
      src.at(i, j) =
          bytepixel{uint8_t(i * 31 + j * 7), uint8_t((i * j * 13) % 256), uint8_t(200 - i)};
    }
  }
  EXPECT_FALSE(out.triangulate(src, 0, 0));
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 7; ++i) {
      ASSERT_EQ(out.at(i, j).r, src.at(i, j).r) << i << "," << j;
      ASSERT_EQ(out.at(i, j).g, src.at(i, j).g);
      ASSERT_EQ(out.at(i, j).b, src.at(i, j).b);
    }
  }
  // A one-pixel-wide source and a cancel.
  rgbbuffer thin(1, 3), wide(4, 6);
  thin.fill(0x102030);
  EXPECT_FALSE(wide.triangulate(thin, 0, 0));
  // The far corner of the 4x6 result still holds red 0x10, so a one-column source spreads its
  // colour over the whole output.
  EXPECT_EQ(wide.at(3, 5).r, 0x10);
  platform.CancelAtPoll(2);
  EXPECT_TRUE(wide.triangulate(thin, 0, 0));
}

TEST_F(TileTest, FloatResamplingKeepsConstantsAndViews) {
  fpbuffer f(9, 7, 0x200 | 7);
  for (int c = 0; c < 3; ++c) f.plane[c].fill(10.0f * (c + 1));
  matrix kx, ky;
  BuildLanczosKernelForSizes(kx, 3, 9, 4, 0.0f);
  BuildLanczosKernelForSizes(ky, 3, 7, 3, 0.0f);
  fpbuffer g(1, 1, 0x200 | 7);
  // g is resized from 1x1 to the kernels' 4x3 output, and its views must point at the new planes.
  EXPECT_FALSE(resamplefrom(g, f, kx, ky, true, true));
  EXPECT_EQ(g.width, 4);
  EXPECT_EQ(g.height, 3);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(g.view[c].x, g.plane[c].x);
    for (int k = 0; k < g.n; ++k) EXPECT_NEAR(g.plane[c].x[k], 10.0f * (c + 1), 1e-4f);
  }
  EXPECT_FALSE(resample(f, kx, ky, true, true));
  EXPECT_EQ(f.width, 4);
  EXPECT_EQ(f.view[2].nx, 4);
  fpbuffer h(9, 7, 0x17);
  platform.CancelAtPoll(1);
  EXPECT_TRUE(resample(h, kx, ky, true, true));
}
