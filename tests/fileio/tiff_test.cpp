// The TIFF reader against files of other writers, sample by sample as tifffile reads them.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/byteranges.h"
#include "fileio/fits.h"
#include "fileio/imaging.h"
#include "fileio/rgbpixel.h"
#include "fileio/test_tiff.h"
#include "fileio/tiff.h"
#include "platform/format.h"
#include "platform/parallel.h"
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
    ASSERT_EQ(ReadTiffFloat(image, OpenedFile((home / name).string()), &replaced, &eightBit),
              kTiffRead);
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
    ASSERT_EQ(ReadTiffFloat(rgb, OpenedFile(path)), kTiffRead) << name;
    ASSERT_EQ(ReadTiffFloat(ycc, OpenedFile(path)), kTiffRead) << name;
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
    ASSERT_EQ(ReadTiffFloat(lsb, OpenedFile((home / c.name).string())), kTiffRead);
    ASSERT_EQ(ReadTiffFloat(msb, OpenedFile((home / (std::string("msb") + c.name)).string())),
              kTiffRead);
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
    EXPECT_EQ(ReadTiffFloat(image, OpenedFile((home / c.name).string()), nullptr, nullptr, &layout),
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
    ASSERT_EQ(ReadTiffFloat(tiff, OpenedFile((home / name).string())), kTiffRead) << name;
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

// The first overlap of a list of byte ranges, whatever their order: a range overlaps when it
// starts before an earlier one ends, down to one byte; ranges that meet or lie apart, and one
// place given whole to two pieces, do not.
TEST(ByteRangeTest, TheFirstOverlapIsFoundDownToOneByte) {
  const struct {
    const char* what;
    std::vector<ByteRange> ranges;
    int piece, owner;  // numbers of the overlap found; 0: none
  } cases[] = {
      {"none", {}, 0, 0},
      {"one", {{10, 5, 1}}, 0, 0},
      {"one byte inside", {{10, 5, 1}, {14, 5, 2}}, 2, 1},
      {"adjacent", {{10, 5, 1}, {15, 5, 2}}, 0, 0},
      {"one byte apart", {{10, 5, 1}, {16, 5, 2}}, 0, 0},
      {"one byte inside, listed first", {{14, 5, 2}, {10, 5, 1}}, 2, 1},
      {"the same place whole", {{10, 5, 1}, {10, 5, 2}, {15, 1, 3}}, 0, 0},
      {"the same place, shorter", {{10, 5, 1}, {10, 4, 2}}, 2, 1},
      // A short range inside a long one that ends after it, found against the long one.
      {"nested", {{0, 100, 1}, {20, 5, 2}, {99, 1, 3}}, 2, 1},
      {"within the furthest reach", {{0, 100, 1}, {0, 100, 2}, {99, 1, 3}}, 3, 1},
      {"after the furthest reach", {{0, 100, 1}, {0, 100, 2}, {100, 1, 3}}, 0, 0},
      {"the last one byte inside", {{0, 4, 1}, {4, 4, 2}, {8, 4, 3}, {11, 1, 4}}, 4, 3},
  };
  for (const auto& c : cases) {
    // Every order of the list finds the same overlap.
    std::vector<ByteRange> ranges = c.ranges;
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.number < b.number; });
    do {
      std::vector<ByteRange> tried = ranges;
      const auto found = FirstOverlap(tried);
      ASSERT_EQ(found.has_value(), c.piece != 0) << c.what;
      if (!found) continue;
      // The duplicates of a place may own it in any order.
      const bool twin = c.ranges.size() > 1 && c.ranges[0].offset == c.ranges[1].offset &&
                        c.ranges[0].bytes == c.ranges[1].bytes;
      EXPECT_EQ(found->first.number, uint64_t(c.piece)) << c.what;
      if (!twin) {
        EXPECT_EQ(found->second.number, uint64_t(c.owner)) << c.what;
      }
    } while (std::next_permutation(
        ranges.begin(), ranges.end(),
        [](const ByteRange& a, const ByteRange& b) { return a.number < b.number; }));
  }
}

namespace {
// The file's picture as the reader should make it from the planes' bottom row up: value(x, y,
// c) of pixel (x, y) counted from the top.
template <class Value>
void ExpectPicture(const fpbuffer& image, int w, int h, Value value, const std::string& what) {
  ASSERT_EQ(image.width, w) << what;
  ASSERT_EQ(image.height, h) << what;
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float expected = value(x, y, c);
        if (image.plane[c].z[h - 1 - y][x] != expected && wrong++ < 5) {
          ADD_FAILURE() << what << " (" << x << ", " << y << ") " << c << ": "
                        << image.plane[c].z[h - 1 - y][x] << " instead of " << expected;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << what;
}
}  // namespace

// A strip or tile that starts one byte inside another is refused; one that starts where the
// other ends, or a byte after it, is read from its own place.
TEST_F(TiffLayoutTest, StripsAndTilesMeetingAtTheirLastByteAreTold) {
  const uint32_t d = kTestTiffData;
  std::string data;
  for (int i = 0; i < 600; ++i) data += char(i * 13 + 1);
  // A 2 x 3 RGB picture in strips of a row, or a 32 x 16 grey one in two tiles of 16 x 16.
  const auto strips = [&](std::vector<uint32_t> offsets) {
    return TestTiffRgbStrips(offsets, data.substr(0, 19));
  };
  const auto tiles = [&](std::vector<uint32_t> offsets) {
    return TestTiffBytes({{256, 3, {32}},
                          {257, 3, {16}},
                          {258, 3, {8}},
                          {259, 3, {1}},
                          {262, 3, {1}},
                          {277, 3, {1}},
                          {322, 3, {16}},
                          {323, 3, {16}},
                          {324, 4, offsets},
                          {325, 4, {256, 256}}},
                         data.substr(0, 513));
  };
  const struct {
    const char* name;
    std::string bytes;
    std::vector<uint32_t> offsets;
    const char* detail;  // empty: read
  } cases[] = {
      {"inside.tif",
       strips({d, d + 5, d + 13}),
       {d, d + 5, d + 13},
       "Strip 2 starts at byte 4101, inside strip 1 (bytes 4096 to 4101)."},
      {"adjacent.tif", strips({d, d + 6, d + 13}), {d, d + 6, d + 13}, ""},
      {"apart.tif", strips({d, d + 7, d + 13}), {d, d + 7, d + 13}, ""},
      // Strip 2 first in the file, strip 1 starting on its last byte.
      {"before.tif",
       strips({d + 6, d + 1, d + 13}),
       {d + 6, d + 1, d + 13},
       "Strip 1 starts at byte 4102, inside strip 2 (bytes 4097 to 4102)."},
      {"tileinside.tif",
       tiles({d, d + 255}),
       {d, d + 255},
       "Tile 2 starts at byte 4351, inside tile 1 (bytes 4096 to 4351)."},
      {"tileadjacent.tif", tiles({d, d + 256}), {d, d + 256}, ""},
      {"tileapart.tif", tiles({d, d + 257}), {d, d + 257}, ""},
      {"tilebefore.tif",
       tiles({d + 256, d + 1}),
       {d + 256, d + 1},
       "Tile 1 starts at byte 4352, inside tile 2 (bytes 4097 to 4352)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (home / c.name).string();
    ASSERT_FALSE(c.bytes.empty());
    std::ofstream(path, std::ios::binary) << c.bytes;
    std::string detail;
    const uint32_t code = *c.detail ? kImagingInvalidData : kImagingOk;
    EXPECT_EQ(TiffDamage(OpenedFile(path), &detail), code);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(TiffCheckForGeneralLibrary(OpenedFile(path)), code);
    fpbuffer image = Marked();
    if (*c.detail) {
      EXPECT_EQ(ReadTiffFloat(image, OpenedFile(path)), kTiffDeclined);
      EXPECT_TRUE(IsMarked(image));
      continue;
    }
    ASSERT_EQ(ReadTiffFloat(image, OpenedFile(path)), kTiffRead);
    const bool tiled = c.offsets.size() == 2;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    ExpectPicture(
        image, tiled ? 32 : 2, tiled ? 16 : 3,
        [&](int x, int y, int colour) {
          return float(tiled ? bytes[c.offsets[size_t(x / 16)] + size_t(16 * y + x % 16)]
                             : bytes[c.offsets[size_t(y)] + size_t(3 * x + colour)]);
        },
        c.name);
  }
}

// A palette picture's colour map is used only when its bytes are proven to lie in the file
// where its entry says, apart from the header, the directory and the strips, and libtiff holds
// those very values; anything else is refused naming the map, before either reader sees it.
TEST_F(TiffLayoutTest, ColourMapsAreUsedOnlyWhereProvenTheFiles) {
  const uint32_t d = kTestTiffData;
  std::vector<uint32_t> values(768);
  for (uint32_t i = 0; i < 768; ++i) values[i] = i * 85 % 65536;
  // A 2 x 3 picture of 8-bit indices 0 to 5 in one strip at d; its directory takes bytes 8 to
  // 133 (ten entries) and a map written after it bytes 134 to 1669. The map entry comes
  // first in the directory when not sorted.
  const auto palette = [](std::optional<TestTiffEntry> map, uint16_t photometricType = 3,
                          bool sorted = true) {
    std::vector<TestTiffEntry> entries = {{256, 3, {2}},
                                          {257, 3, {3}},
                                          {258, 3, {8}},
                                          {259, 3, {1}},
                                          {262, photometricType, {3}},
                                          {273, 4, {kTestTiffData}},
                                          {277, 3, {1}},
                                          {278, 3, {3}},
                                          {279, 4, {6}}};
    if (map) entries.insert(entries.begin(), *map);
    return TestTiffBytes(entries, std::string("\0\1\2\3\4\5", 6), sorted);
  };
  const auto at = [&](uint32_t place, uint16_t type = 3) {
    return TestTiffEntry{320, type, values, place};
  };
  const TestTiffEntry written{320, 3, values};
  const struct {
    const char* name;
    std::string bytes;
    uint32_t code;
    const char* detail;
  } cases[] = {
      {"palette.tif", palette(written), kImagingOk, ""},
      // The map beside the strip, its bytes zeros.
      {"beforestrip.tif", palette(at(d - 1536)), kImagingOk, ""},
      {"pastend.tif", palette(at(d + 6)), kImagingDataMissing,
       "The colour map ends at byte 5638; the file has 4102 bytes."},
      {"far.tif", palette(at(1u << 30)), kImagingDataMissing,
       "The colour map ends at byte 1073743360; the file has 4102 bytes."},
      {"onebytepast.tif", palette(at(d + 6 - 1535)), kImagingDataMissing,
       "The colour map ends at byte 4103; the file has 4102 bytes."},
      {"zero.tif", palette(at(0)), kImagingInvalidData,
       "The colour map starts at byte 0, inside the file's header."},
      {"header.tif", palette(at(7)), kImagingInvalidData,
       "The colour map starts at byte 7, inside the file's header."},
      {"directory.tif", palette(at(8)), kImagingInvalidData,
       "The colour map (bytes 8 to 1543) overlaps the file's directory (bytes 8 to 133)."},
      {"directoryend.tif", palette(at(133)), kImagingInvalidData,
       "The colour map (bytes 133 to 1668) overlaps the file's directory (bytes 8 to 133)."},
      {"strip.tif", palette(at(d - 1535)), kImagingInvalidData,
       "Strip 1 (bytes 4096 to 4101) overlaps the colour map (bytes 2561 to 4096)."},
      {"long.tif", palette(TestTiffEntry{320, 4, values}), kImagingInvalidData,
       "The colour map holds numbers of type 4; it needs 16-bit ones (type 3)."},
      // libtiff drops a map listed before the samples' size and calls the picture grey.
      {"unsorted.tif", palette(written, 3, false), kImagingInvalidData,
       "The colour map cannot be read."},
      // A palette picture told by a signed short, which libtiff takes as palette.
      {"signed.tif", palette(std::nullopt, 8), kImagingInvalidData,
       "The palette picture has no colour map."},
      {"signedmap.tif", palette(written, 8), kImagingOk, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    const std::string path = (home / c.name).string();
    std::ofstream(path, std::ios::binary) << c.bytes;
    std::string detail, general;
    EXPECT_EQ(TiffDamage(OpenedFile(path), &detail), c.code);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(TiffCheckForGeneralLibrary(OpenedFile(path), &general), c.code);
    EXPECT_EQ(general, c.detail);
    // 8-bit indices are the general library's to show; the own reader declines them, whole
    // or not, and changes nothing.
    fpbuffer image = Marked();
    EXPECT_EQ(ReadTiffFloat(image, OpenedFile(path)), kTiffDeclined);
    EXPECT_TRUE(IsMarked(image));
  }
}

// A colour map is proven apart from every value its directory points to, not only from the
// directory and the strips: the places and sizes of the strips, a text, any other tag's
// array. libtiff reads each of them from the very bytes it shows as colours, so a map that
// shares even one byte with one is refused, naming both; one that ends just before is not.
TEST_F(TiffLayoutTest, ColourMapsApartFromEveryValueTheDirectoryPointsTo) {
  std::vector<uint32_t> map(768);
  for (uint32_t i = 0; i < 768; ++i) map[i] = i * 85 % 65536;
  // Twelve entries: the directory takes bytes 8 to 157 and the map, written after it, 158 to
  // 1693. The other arrays lie where each case puts them, their values written there.
  constexpr uint32_t kMap = 158, kMapEnd = 1693;
  const std::vector<uint32_t> offsets = {kTestTiffData, kTestTiffData + 2, kTestTiffData + 4},
                              counts = {2, 2, 2}, text(16, 'a'), extra(8, 7);
  const auto file = [&](uint32_t offsetsAt, uint32_t countsAt, uint32_t textAt, uint32_t extraAt) {
    std::string bytes = TestTiffBytes({{256, 3, {2}},
                                       {257, 3, {3}},
                                       {258, 3, {8}},
                                       {259, 3, {1}},
                                       {262, 3, {3}},
                                       {270, 2, text, textAt},
                                       {273, 4, offsets, offsetsAt},
                                       {277, 3, {1}},
                                       {278, 3, {1}},
                                       {279, 4, counts, countsAt},
                                       {320, 3, map},
                                       {65000, 3, extra, extraAt}},
                                      std::string("\0\1\2\3\4\5", 6));
    const auto put = [&](uint32_t at, const std::vector<uint32_t>& values, int size) {
      for (size_t k = 0; k < values.size(); ++k) {
        for (int i = 0; i < size; ++i)
          bytes[at + k * size_t(size) + size_t(i)] = char(values[k] >> (8 * i));
      }
    };
    put(offsetsAt, offsets, 4);
    put(countsAt, counts, 4);
    put(textAt, text, 1);
    put(extraAt, extra, 2);
    return bytes;
  };
  const std::string overlap = Format("The colour map (bytes %u to %u) overlaps ", kMap, kMapEnd);
  const struct {
    const char* name;
    uint32_t offsetsAt, countsAt, textAt, extraAt;
    std::string detail;  // empty: whole
  } cases[] = {
      {"apart", 2000, 2100, 2200, 2300, ""},
      {"text just after", 2000, 2100, kMapEnd + 1, 2300, ""},
      {"strip offsets inside", kMap + 100, 2100, 2200, 2300,
       overlap + "the strip offsets (bytes 258 to 269)."},
      {"strip byte counts inside", 2000, kMap + 600, 2200, 2300,
       overlap + "the strip byte counts (bytes 758 to 769)."},
      {"text on its last byte", 2000, 2100, kMapEnd, 2300,
       overlap + "the values of tag 270 (bytes 1693 to 1708)."},
      {"another tag's array inside", 2000, 2100, 2200, kMap + 1000,
       overlap + "the values of tag 65000 (bytes 1158 to 1173)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (home / "palette.tif").string();
    std::ofstream(path, std::ios::binary) << file(c.offsetsAt, c.countsAt, c.textAt, c.extraAt);
    const uint32_t code = c.detail.empty() ? kImagingOk : kImagingInvalidData;
    std::string detail, general;
    EXPECT_EQ(TiffDamage(OpenedFile(path), &detail), code);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(TiffCheckForGeneralLibrary(OpenedFile(path), &general), code);
    EXPECT_EQ(general, c.detail);
  }
}

// 16-bit palette indices, which the general library cannot show, are read here in the
// colours of their map, by every road (strips read at their places, compressed strips,
// tiles with partial ones at the edges); files of tifffile in both byte orders too. Where
// only that library reads (without float images, or under its names) the layout is named.
TEST_F(TiffLayoutTest, SixteenBitPalettesReadInTheirMapsColours) {
  const int w = 37, h = 19;
  std::vector<std::string> names = {"strips.tif", "deflate.tif", "tiles.tif"};
  ASSERT_TRUE(WriteTestPaletteTiff(home / names[0], w, h));
  ASSERT_TRUE(WriteTestPaletteTiff(home / names[1], w, h, COMPRESSION_ADOBE_DEFLATE));
  ASSERT_TRUE(WriteTestPaletteTiff(home / names[2], w, h, COMPRESSION_NONE, 16));
  if (HaveModules("numpy, tifffile")) {
    // The same indices and map, as TestTiffSample and TestTiffMap make them.
    const std::string script =
        "import sys, numpy as np, tifffile\n"
        "y, x = np.mgrid[0:19, 0:37]\n"
        "data = ((x * 7919 + y * 104729) % 65536).astype(np.uint16)\n"
        "i = np.arange(65536)\n"
        "cmap = np.array([(i * (2 * c + 3) + 1000 * c) % 65536 for c in range(3)], np.uint16)\n"
        "for order in '<>':\n"
        "    tifffile.imwrite(sys.argv[1] + '/tifffile' + ('le' if order == '<' else 'be') + "
        "'.tif', data, photometric='palette', colormap=cmap, byteorder=order)\n";
    std::ofstream(home / "palette.py") << script;
    ASSERT_EQ(
        std::system((kPython + " '" + (home / "palette.py").string() + "' '" + home.string() + "'")
                        .c_str()),
        0);
    names.push_back("tifffilele.tif");
    names.push_back("tifffilebe.tif");
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = (home / name).string();
    EXPECT_EQ(TiffDamage(OpenedFile(path)), kImagingOk);
    const std::string layout = "16-bit unsigned integer samples, 1 per pixel, palette.";
    EXPECT_EQ(TiffLayoutBeyondLibrary(OpenedFile(path)), layout);
    // Under a name the general library reads, it is refused with its layout.
    std::string detail;
    EXPECT_EQ(TiffCheckForGeneralLibrary(OpenedFile(path), &detail), kImagingUnknownFormat);
    EXPECT_EQ(detail, layout);
    for (int threads : {1, 3}) {
      SetParallelThreads(threads);
      fpbuffer image = Marked();
      int64_t replaced = -1;
      bool eightBit = true;
      ASSERT_EQ(ReadTiffFloat(image, OpenedFile(path), &replaced, &eightBit), kTiffRead);
      EXPECT_EQ(replaced, 0);
      EXPECT_FALSE(eightBit);
      ExpectPicture(
          image, w, h,
          [](int x, int y, int c) {
            return FromWordSample(TestTiffMap(c, TestTiffSample(x, y, 0)));
          },
          name);
    }
    SetParallelThreads(0);
  }
}
