/*
 * Checks the FITS writer against outside tools and against this program's own reader. Each case
 * writes the same small test image with a sample type and compression code, has fitsverify (and
 * funpack for compressed files) accept it, and compares the samples another library dumps with the
 * scaled values. It then compares what ReadFits gives back with the original. Other tests cover
 * refused writes keeping the old file, folder names with brackets, four-channel images, and PLIO
 * tiles of many shapes.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fileio/fits.h"
#include "fileio/fits_fixtures.h"
#include "fileio/fitswrite.h"
#include "fileio/marked.h"
#include "fileio/reference.h"
#include "platform/format.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;
using namespace fitstest;
using namespace reference;
using FitsWriteTest = ZepTest;

TEST_F(FitsWriteTest, WrittenFilesVerifyAndReadBackHereAndElsewhere) {
  if (!Have("astropy", "fitsverify") || !Have("sys", "funpack")) {
    GTEST_SKIP() << "python3-astropy, fitsverify or funpack is missing";
  }
  struct Case {
    int type, compression;
    double scale;  // writer's full-scale factor
  };
  const Case cases[] = {
      {8, 0, 1},
      {16, 0, 128.4980392},
      {20, 0, 257},
      {32, 0, 214783647 / 255.0},
      {40, 0, 4294966016 / 255.0},
      {64, 0, 1},
      {-32, 0, 1},
      {-64, 0, 1},
      {20, 1, 257},
      {-32, 2, 1},
      {16, 3, 128.4980392},
      {8, 4, 1},
  };
  const fpbuffer image = TestImage(false);
  for (const Case& c : cases) {
    const std::string label = Format("type %d compression %d", c.type, c.compression);
    const fs::path path = home / Format("t%d_%d.fit", c.type, c.compression);
    ASSERT_STREQ(WriteFits(image, path.string(), c.type, c.compression), nullptr) << label;
    EXPECT_EQ(Shell("fitsverify -q -e '" + path.string() + "'"), 0) << label;
    if (c.compression) {
      EXPECT_EQ(Shell("funpack -S '" + path.string() + "'"), 0) << label;
    }
    // The other library sees the samples we meant: the scaled values, rounded when integer.
    const Samples theirs = Dump(path);
    // The other library reports type 20 as 16 and type 40 as 32; every other type is reported as
    // written.
    EXPECT_EQ(theirs.kind, std::to_string(c.type == 20 ? 16 : c.type == 40 ? 32 : c.type));
    // 18 values: TestImage is 3 wide with 6 samples a plane across 3 planes, so e = 7 is plane 1,
    // sample 1.
    ASSERT_EQ(theirs.v.size(), 18u) << label;
    fpbuffer back = Marked();
    ImageFileInfo info;
    ASSERT_EQ(ReadFits(back, path.string(), info), nullptr) << label;
    ASSERT_EQ(back.width, 3);
    for (size_t e = 0; e < 18; ++e) {
      const float value = image.plane[e / 6].x[e % 6];
      const double scaled = value * c.scale;
      // Integer types round half up, e.g. 1.5 at scale 1 gives floor(2.0) = 2; float types keep
      // the scaled value.
      const double sample = c.type < 0 ? scaled : std::floor(scaled + 0.5);
      EXPECT_NEAR(theirs.v[e], sample, 1e-6 * std::max(1.0, scaled)) << label << " " << e;
      // For integer types, rounding loses up to half a step in image units, e.g. 0.5 / 128.498 ≈
      // 0.0039 for type 16, plus a small relative term.
      const double tolerance = (c.type < 0 ? 1e-6 : 0.5 / c.scale) + 2e-6 * value;
      EXPECT_NEAR(back.plane[e / 6].x[e % 6], value, tolerance) << label << " " << e;
    }
    if (c.compression == 0) {
      // Only uncompressed files are checked for their text here; the next test covers the
      // compressed names.
      EXPECT_NE(info.text.find("Compression = None"), std::string::npos) << label;
    }
  }
  // Signed 32-bit samples never pass the program's full scale.
  fpbuffer bright = TestImage(false);
  bright.plane[0].x[0] = 255.0f;
  ASSERT_EQ(WriteFits(bright, (home / "full.fit").string(), 32, 0), nullptr);
  // 255 is the full scale, so the sample is exactly the case table's factor for type 32 times 255.
  EXPECT_EQ(Dump(home / "full.fit").v[0], 214783647.0);
}

TEST_F(FitsWriteTest, FloatFilesKeepEveryValueAndCompressionIsReported) {
  const fpbuffer image = TestImage(true);
  // Indexed by compression code; codes 1 and 3 both report Rice.
  const char* names[] = {"None", "Rice", "GZIP", "Rice", "PLIO"};
  for (int compression = 0; compression <= 4; ++compression) {
    const int type = compression == 4 ? 8 : -32;  // PLIO holds small non-negative integers
    const fs::path path = home / Format("f%d.fit", compression);
    ASSERT_STREQ(WriteFits(image, path.string(), type, compression), nullptr) << compression;
    fpbuffer back;
    ImageFileInfo info;
    ASSERT_EQ(ReadFits(back, path.string(), info), nullptr) << compression;
    EXPECT_NE(info.text.find(std::string("Compression = ") + names[compression]), std::string::npos)
        << info.text;
    // Files with other codes are only checked for their reported compression.
    if (compression == 0 || compression == 2) {  // exact: uncompressed, and lossless GZIP
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 6; ++k) EXPECT_EQ(back.plane[c].x[k], image.plane[c].x[k]) << c << k;
      }
    }
  }
}

TEST_F(FitsWriteTest, FailedWritesKeepThePreviousFile) {
  const fs::path path = home / "kept.fit";
  ASSERT_EQ(WriteFits(TestImage(false), path.string(), 8, 0), nullptr);
  const std::string before = ReadBytes(path);
  // Each refused write below must leave kept.fit byte for byte as the first write made it.
  EXPECT_STREQ(WriteFits(TestImage(false), path.string(), 12, 0),
               "Can't create image, status = 211 (illegal BITPIX keyword value)");
  // PLIO holds non-negative integers only.
  fpbuffer negative = TestImage(false);
  negative.plane[0].x[0] = -100.0f;
  // Type 32 is given the image with a negative sample and type -32 the plain image; both are
  // refused with the same text.
  for (int type : {32, -32}) {
    EXPECT_STREQ(WriteFits(type == 32 ? negative : TestImage(false), path.string(), type, 4),
                 "PLIO compression needs integer samples from 0 to 16777215!");
  }
  EXPECT_STREQ(WriteFits(TestImage(false), (home / "no" / "x.fit").string(), 8, 0),
               "Can't create file, status = 105 (couldn't create the named file)\n"
               "No such file or directory");
  EXPECT_EQ(ReadBytes(path), before);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(home)) entries += e.is_regular_file();
  // The only regular file left is kept.fit, so none of the failed writes leaves a partial file
  // behind.
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

TEST_F(FitsWriteTest, BracketsInTheFolderNameAreNotFilterSyntax) {
  const fs::path folder = home / "a[1]";
  fs::create_directories(folder);
  ASSERT_STREQ(WriteFits(TestImage(false), (folder / "x.fit").string(), 20, 2), nullptr);
  fpbuffer back;
  ImageFileInfo info;
  EXPECT_EQ(ReadFits(back, (folder / "x.fit").string(), info), nullptr);
  // A folder named a is not created, so the path is used as given and not split at its brackets.
  EXPECT_FALSE(fs::exists(home / "a"));
}

TEST_F(FitsWriteTest, OtherColourSpacesGoThroughRgb) {
  // A four-channel image is written as its RGB and read back into its own space.
  fpbuffer cmyk = TestImage(false);
  cmyk.convert(0x2007);
  const fs::path path = home / "cmyk.fit";
  ASSERT_EQ(WriteFits(cmyk, path.string(), -32, 0), nullptr);
  fpbuffer rgb;
  ImageFileInfo info;
  ASSERT_EQ(ReadFits(rgb, path.string(), info), nullptr);
  // back is given code 0x2007 before the read, so ReadFits fills that space; rgb, left default,
  // gets the stored RGB.
  fpbuffer back(1, 1, 0x2007);
  ASSERT_EQ(ReadFits(back, path.string(), info), nullptr);
  ASSERT_EQ(back.channels, 4);
  const fpbuffer original = TestImage(false);
  for (int k = 0; k < 6; ++k) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb.plane[c].x[k], original.plane[c].x[k], 1e-3f);
    // The fourth plane must equal exactly what fromrgb4 makes of the RGB read back.
    const fpixel4 q =
        back.fromrgb4(fpixel(rgb.plane[0].x[k], rgb.plane[1].x[k], rgb.plane[2].x[k]));
    EXPECT_EQ(back.plane[3].x[k], q.w);
  }
}

// PLIO tiles of every shape the writer makes: wide and narrow images, and heights that
// leave a short last tile, read back sample for sample. 16-bit samples are refused: the
// library's PLIO coder reads past its buffer on them.
TEST_F(FitsWriteTest, PlioFilesOfAnyShapeWriteCleanlyAndReadBack) {
  // Widths and heights of 1, odd sizes, and a 311 x 131 image give tile rows of every length,
  // including a short last tile.
  const std::pair<int, int> sizes[] = {{311, 131}, {1, 9}, {9, 1}, {1, 300}, {300, 1},
                                       {8, 8},     {7, 3}, {2, 5}, {64, 1},  {1, 64}};
  const int type = 8;  // 32-bit samples at full scale are beyond PLIO's range
  for (const auto& [w, h] : sizes) {
    fpbuffer image(w, h, 0x17);
    for (int k = 0; k < w * h; ++k) {
      // Samples stay within 0 to 255, e.g. k = 1, c = 2 gives (7 + 62) % 256 = 69.
      for (int c = 0; c < 3; ++c) image.plane[c].x[k] = float((k * 7 + c * 31) % 256);
    }
    const fs::path path = home / Format("plio_%d_%dx%d.fit", type, w, h);
    ASSERT_STREQ(WriteFits(image, path.string(), type, 4), nullptr) << w << "x" << h;
    fpbuffer back;
    // The reader fills the same code the image was written with, so planes compare one to one.
    back.setcode(0x17);
    ImageFileInfo info;
    ASSERT_EQ(ReadFits(back, path.string(), info), nullptr) << w << "x" << h;
    ASSERT_EQ(back.width, w);
    ASSERT_EQ(back.height, h);
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < w * h; ++k) {
        ASSERT_NEAR(back.plane[c].x[k], image.plane[c].x[k], 0.01)
            << type << " " << w << "x" << h << " plane " << c << " sample " << k;
      }
    }
  }
  EXPECT_STREQ(WriteFits(TestImage(false), (home / "plio16.fit").string(), 16, 4),
               "PLIO compression needs 8-bit or 32-bit integer samples!");
  // The refused 16-bit write creates no file at all.
  EXPECT_FALSE(fs::exists(home / "plio16.fit"));
}
