// The TIFF reader against files of other writers, sample by sample as tifffile reads them.
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/fits.h"
#include "fileio/rgbpixel.h"
#include "fileio/test_tiff.h"
#include "fileio/tiff.h"
#include "platform/format.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;

namespace {
const std::string kPython = "/usr/bin/python3";

bool HaveModules(const std::string& modules) {
  return std::system((kPython + " -c 'import " + modules + "' 2>/dev/null").c_str()) == 0;
}

// A file's samples as tifffile reads them: its sample type, size and every sample, pixel by
// pixel from the top row.
struct Listed {
  std::string type;
  int width = 0, height = 0, per = 0;
  std::vector<double> v;
};

// Runs the reference script with args (see its text); true when it succeeded.
bool RunReference(const std::string& args) {
  const std::string script =
      std::string(ZEP_SOURCE_DIR) + "/tests/fileio/reference/tiff_layouts.py";
  return std::system((kPython + " " + script + " " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the reference script (make DIR, or list DIR NAME...) and reads the index it wrote.
std::map<std::string, Listed> Reference(const std::string& args, const fs::path& folder) {
  std::map<std::string, Listed> out;
  if (!RunReference(args)) return out;
  std::ifstream in(folder / "index.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    Listed s;
    words >> name >> s.type >> s.width >> s.height >> s.per;
    for (double x; words >> x;) s.v.push_back(x);
    out[name] = std::move(s);
  }
  return out;
}

// A sample of the type tifffile names on the 0-255 scale: unsigned integers from their full
// range, signed ones as the FITS reader scales them (the largest written value becomes
// 255), floats as they are.
float OnScale(const std::string& type, double v) {
  if (type == "uint8" || type.starts_with("float")) {
    return std::fabs(v) > std::numeric_limits<float>::max() ? float(std::copysign(INFINITY, v))
                                                            : float(v);
  }
  if (type == "uint16") return FromWordSample(uint16_t(v));
  if (type == "uint32") return float(v * (255.0 / 4294967295.0));
  const double full = type == "int8" ? 127.0 : type == "int16" ? 32767.0 : 214783647.0;
  const float factor = type == "int16" ? float(1.0 / 128.4980392) : float(1.0 / (full / 255.0));
  return float(v) * factor;
}

// Non-finite values as the readers settle them: infinities become the plane's finite
// extremes, NaN 0. Returns how many were replaced.
int64_t Settle(std::vector<float>& plane) {
  float lo = INFINITY, hi = -INFINITY;
  for (float x : plane) {
    if (std::isfinite(x)) lo = std::min(lo, x), hi = std::max(hi, x);
  }
  int64_t replaced = 0;
  for (float& x : plane) {
    if (std::isfinite(x)) continue;
    x = std::isnan(x) ? 0.0f : x > 0 ? hi : lo;
    ++replaced;
  }
  return replaced;
}

// The planes the reader should make of a listed file: its first sample (grey) or its first
// three (red, green, blue) on the 0-255 scale, bottom row first; replaced counts the
// samples made finite.
std::vector<std::vector<float>> ExpectedPlanes(const Listed& s, int64_t& replaced) {
  const int colours = s.per >= 3 ? 3 : 1;
  const size_t w = size_t(s.width), h = size_t(s.height);
  std::vector<std::vector<float>> planes(3, std::vector<float>(w * h));
  replaced = 0;
  for (int c = 0; c < colours; ++c) {
    for (size_t pixel = 0; pixel < w * h; ++pixel) {
      const size_t k = (h - 1 - pixel / w) * w + pixel % w;
      planes[size_t(c)][k] = OnScale(s.type, s.v[pixel * size_t(s.per) + size_t(c)]);
    }
    replaced += Settle(planes[size_t(c)]);
  }
  for (int c = colours; c < 3; ++c) planes[size_t(c)] = planes[0];
  return planes;
}

// The files of the reference script that no reader takes.
const std::set<std::string> kRefused = {"s64grey.tif", "u64grey.tif", "c64grey.tif"};

fpbuffer Marked() {
  fpbuffer image(2, 2, 0x17);
  image.plane[0].x[0] = 42.0f;
  return image;
}

bool IsMarked(const fpbuffer& image) {
  return image.width == 2 && image.height == 2 && image.plane[0].x[0] == 42.0f;
}

// Every sample of a read image against the planes expected.
void ExpectPlanes(const fpbuffer& image, const std::vector<std::vector<float>>& planes,
                  const std::string& what) {
  int wrong = 0;
  for (int c = 0; c < 3; ++c) {
    for (size_t k = 0; k < planes[size_t(c)].size(); ++k) {
      if (image.plane[c].x[k] != planes[size_t(c)][k] && wrong++ < 5) {
        ADD_FAILURE() << what << " plane " << c << " sample " << k << ": " << image.plane[c].x[k]
                      << " instead of " << planes[size_t(c)][k];
      }
    }
  }
  EXPECT_EQ(wrong, 0) << what;
}
}  // namespace

using TiffLayoutTest = ZepTest;

// Signed samples, 16 and 64-bit floats, tiles of every sample type, and RGB
// beside alpha (unassociated and associated, where low alphas would change blended colours):
// every colour sample comes through as stored, on the scale of its type.
TEST_F(TiffLayoutTest, LayoutsOfOtherWritersReadSampleBySample) {
  if (!HaveModules("numpy, tifffile")) GTEST_SKIP() << "python3-tifffile is missing";
  const auto files = Reference("make '" + home.string() + "'", home);
  ASSERT_EQ(files.size(), 30u);
  for (const auto& [name, file] : files) {
    if (kRefused.contains(name)) continue;
    SCOPED_TRACE(name);
    fpbuffer image = Marked();
    int64_t replaced = -1;
    bool eightBit = false;
    ASSERT_EQ(ReadTiffFloat(image, (home / name).string(), &replaced, &eightBit), kTiffRead);
    ASSERT_EQ(image.width, file.width);
    ASSERT_EQ(image.height, file.height);
    int64_t expectedReplaced = 0;
    ExpectPlanes(image, ExpectedPlanes(file, expectedReplaced), name);
    EXPECT_EQ(replaced, expectedReplaced);
    EXPECT_EQ(eightBit, file.per >= 3 && file.type.ends_with("int8"));
  }
  // 8-bit colours beside alpha, or in tiles, are read in any colour space: the general
  // library would blend them with the alpha, and refuses those tiles.
  for (const char* name : {"rgba8.tif", "rgba8planar.tif", "rgba8tiled.tif", "t8rgb.tif"}) {
    fpbuffer rgb, ycc(1, 1, 0x20000 | 7);
    const std::string path = (home / name).string();
    ASSERT_EQ(ReadTiffFloat(rgb, path), kTiffRead) << name;
    ASSERT_EQ(ReadTiffFloat(ycc, path), kTiffRead) << name;
    for (int k = 0; k < rgb.width * rgb.height; ++k) {
      const fpixel q = ycc.fromrgb(fpixel(rgb.plane[0].x[k], rgb.plane[1].x[k], rgb.plane[2].x[k]));
      EXPECT_EQ(ycc.plane[0].x[k], q.x) << name << k;
      EXPECT_EQ(ycc.plane[2].x[k], q.z) << name << k;
    }
  }
}

// A file that stores the bits of each byte lowest first (FillOrder 2) reads as tifffile and
// libtiff read it, by every road: uncompressed strips read at their places, compressed ones,
// separate planes; RGB of 8 and 16 bits and grey.
TEST_F(TiffLayoutTest, BitsStoredLowestFirstAreReversed) {
  const bool tifffile = HaveModules("numpy, tifffile");
  struct Case {
    const char* name;
    int bits, samples;
    bool separate;
    int compression;
  } cases[] = {{"rgb8.tif", 8, 3, false, COMPRESSION_NONE},
               {"rgb8z.tif", 8, 3, false, COMPRESSION_ADOBE_DEFLATE},
               {"rgb16.tif", 16, 3, false, COMPRESSION_NONE},
               {"planes16.tif", 16, 3, true, COMPRESSION_NONE},
               {"rgbf.tif", 32, 3, false, COMPRESSION_NONE}};
  std::string names;
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteTestTiff(home / c.name, 7, 5, c.bits, c.samples, c.separate, c.compression, 0,
                              FILLORDER_LSB2MSB));
    ASSERT_TRUE(WriteTestTiff(home / (std::string("msb") + c.name), 7, 5, c.bits, c.samples,
                              c.separate, c.compression));
    names += std::string(" ") + c.name;
  }
  const auto listed = tifffile ? Reference("list '" + home.string() + "'" + names, home)
                               : std::map<std::string, Listed>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bytes of the file differ from those of the same picture stored highest first.
    EXPECT_NE(ReadBytes(home / c.name), ReadBytes(home / (std::string("msb") + c.name)));
    fpbuffer lsb = Marked(), msb = Marked();
    ASSERT_EQ(ReadTiffFloat(lsb, (home / c.name).string()), kTiffRead);
    ASSERT_EQ(ReadTiffFloat(msb, (home / (std::string("msb") + c.name)).string()), kTiffRead);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(std::memcmp(lsb.plane[p].x, msb.plane[p].x, 35 * sizeof(float)), 0) << p;
    }
    if (tifffile) {
      int64_t replaced = 0;
      ExpectPlanes(lsb, ExpectedPlanes(listed.at(c.name), replaced), c.name);
    }
  }
}

// Layouts that neither this reader nor the general library reads as they are, refused with
// the layout in words, the image as it was.
TEST_F(TiffLayoutTest, LayoutsNoReaderTakesAreNamed) {
  if (!HaveModules("numpy, tifffile")) GTEST_SKIP() << "python3-tifffile is missing";
  ASSERT_FALSE(Reference("make '" + home.string() + "'", home).empty());
  // A compression this build of libtiff does not decode, in a file otherwise read here.
  ASSERT_TRUE(WriteTestTiff(home / "jpeg2000.tif", 4, 3, 16, 3, false));
  ASSERT_EQ(std::system(
                ("tiffset -s 259 34712 '" + (home / "jpeg2000.tif").string() + "' >/dev/null 2>&1")
                    .c_str()),
            0);
  const struct {
    const char* name;
    const char* layout;
  } cases[] = {
      {"s64grey.tif", "64-bit signed integer samples, 1 per pixel, grey."},
      {"u64grey.tif", "64-bit unsigned integer samples, 1 per pixel, grey."},
      {"c64grey.tif", "64-bit complex floating-point samples, 1 per pixel, grey."},
      {"jpeg2000.tif", "Compression 34712."},
  };
  for (const auto& c : cases) {
    fpbuffer image = Marked();
    std::string layout;
    EXPECT_EQ(ReadTiffFloat(image, (home / c.name).string(), nullptr, nullptr, &layout),
              kTiffUnsupported)
        << c.name;
    EXPECT_EQ(layout, c.layout) << c.name;
    EXPECT_TRUE(IsMarked(image)) << c.name;
  }
}

// Signed samples are on the FITS reader's scale: the same samples written as FITS by astropy
// read as the same values, grey and colour, 16 and 32 bits.
TEST_F(TiffLayoutTest, SignedSamplesReadAsFitsReadsThem) {
  if (!HaveModules("numpy, tifffile, astropy")) GTEST_SKIP() << "tifffile or astropy is missing";
  ASSERT_FALSE(Reference("make '" + home.string() + "'", home).empty());
  const char* names[] = {"s16grey.tif", "s16rgb.tif", "s32grey.tif", "s32rgb.tif"};
  std::string list;
  for (const char* name : names) list += std::string(" ") + name;
  ASSERT_TRUE(RunReference("fits '" + home.string() + "'" + list));
  for (const char* name : names) {
    fpbuffer tiff, fits;
    ASSERT_EQ(ReadTiffFloat(tiff, (home / name).string()), kTiffRead) << name;
    ImageFileInfo info;
    ASSERT_EQ(ReadFits(fits, (home / (std::string(name) + ".fits")).string(), info), nullptr)
        << name;
    ASSERT_EQ(fits.width, tiff.width) << name;
    ASSERT_EQ(fits.height, tiff.height) << name;
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(std::memcmp(tiff.plane[c].x, fits.plane[c].x, size_t(tiff.n) * sizeof(float)), 0)
          << name << " plane " << c;
    }
  }
}
