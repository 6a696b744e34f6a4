#include <fcntl.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

#include "fileio/fits.h"
#include "fileio/imaging.h"
#include "fileio/marked.h"
#include "fileio/reference.h"
#include "fileio/rgbpixel.h"
#include "fileio/test_tiff.h"
#include "fileio/tiff.h"
#include "fileio/tiffwrite.h"
#include "platform/format.h"
#include "platform/parallel.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;
using namespace reference;
using TiffTest = ZepTest;

// Grey files (one sample, or grey and alpha) become equal red, green and blue: the first
// sample of each pixel on the 0-255 scale. Colours beside alpha come through as stored.
TEST_F(TiffTest, FilesOfAnotherWriterAreReadOrDeclined) {
  if (!Have("tifffile", "tiffcp")) GTEST_SKIP() << "python3-tifffile or libtiff-tools is missing";
  const auto files = Make("make-tiff", home);
  ASSERT_EQ(files.size(), 20u);
  enum Kind { kNo, kByte, kWord, kLong, kFloat, kSigned16, kSigned32 };
  const struct {
    const char* name;
    Kind kind;  // how a sample comes to the 0-255 scale; kNo: declined
  } cases[] = {
      {"rgb16.tif", kWord},         {"rgb16be.tif", kWord},   {"rgb16lzw.tif", kWord},
      {"rgbf.tif", kFloat},         {"rgbfzip.tif", kFloat},  {"planar16.tif", kWord},
      {"planarf.tif", kFloat},      {"grey8.tif", kByte},     {"grey16.tif", kWord},
      {"grey32.tif", kLong},        {"greyf.tif", kFloat},    {"greyaf.tif", kFloat},
      {"greya16planar.tif", kWord}, {"tiled16.tif", kWord},   {"rgba16.tif", kWord},
      {"int32.tif", kSigned32},     {"rgb8.tif", kByte},      {"greys16.tif", kSigned16},
      {"rgb32.tif", kLong},         {"rgb32bare.tif", kLong},
  };
  for (const auto& c : cases) {
    fpbuffer image = Marked();
    int64_t replaced = -1;
    const int result = ReadTiffFloat(image, OpenedFile((home / c.name).string()), &replaced);
    if (c.kind == kNo) {
      EXPECT_EQ(result, kTiffDeclined) << c.name;
      ExpectMarked(image, c.name);
      continue;
    }
    ASSERT_EQ(result, kTiffRead) << c.name;
    EXPECT_EQ(replaced, 0) << c.name;
    const Samples& file = files.at(c.name);
    ASSERT_EQ(image.width, file.width);
    ASSERT_EQ(image.height, file.height);
    const size_t pixels = size_t(file.width) * size_t(file.height);
    const size_t per = file.v.size() / pixels;  // samples per pixel in the index
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
      // Pixels from the top row; the planes keep the bottom row first.
      const size_t row = pixel / size_t(file.width), x = pixel % size_t(file.width);
      const size_t k = (size_t(file.height) - 1 - row) * size_t(file.width) + x;
      for (int p = 0; p < 3; ++p) {
        const double v = file.v[pixel * per + (per >= 3 ? size_t(p) : 0)];
        // Signed samples on the FITS reader's scales: 32767 and 214783647 become 255.
        const float expected = c.kind == kWord       ? FromWordSample(uint16_t(v))
                               : c.kind == kLong     ? float(v * (255.0 / 4294967295.0))
                               : c.kind == kSigned16 ? float(v) * float(1.0 / 128.4980392)
                               : c.kind == kSigned32 ? float(v) * float(255.0 / 214783647.0)
                                                     : float(v);
        EXPECT_EQ(image.plane[p].x[k], expected) << c.name << " pixel " << pixel << " plane " << p;
      }
    }
    if (per < 3) {  // in a space of four planes grey is the colour (g, g, g)
      fpbuffer four(1, 1, 0x2000 | 0xF);
      ASSERT_EQ(ReadTiffFloat(four, OpenedFile((home / c.name).string())), kTiffRead) << c.name;
      for (size_t k = 0; k < pixels; ++k) {
        const float g = image.plane[0].x[k];
        const fpixel4 q = four.fromrgb4(fpixel(g, g, g));
        const float expected[4] = {q.x, q.y, q.z, q.w};
        for (int p = 0; p < 4; ++p) EXPECT_EQ(four.plane[p].x[k], expected[p]) << c.name << k;
      }
    }
  }
}

// NaN becomes 0 and infinities the finite extremes of their plane, as numpy makes them, in
// TIFF (RGB and grey) and FITS files; the count is the file's samples replaced.
TEST_F(TiffTest, NonFiniteSamplesAreMadeFiniteAsNumpyMakesThem) {
  if (!Have("tifffile", "true") || !Have("astropy", "true")) {
    GTEST_SKIP() << "python3-tifffile or python3-astropy is missing";
  }
  const auto files = Make("make-nonfinite", home);
  ASSERT_EQ(files.size(), 3u);
  std::map<std::string, int64_t> counts;
  {
    std::ifstream in(home / "counts.txt");
    std::string name;
    for (int64_t n; in >> name >> n;) counts[name] = n;
  }
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    fpbuffer image = Marked();
    int64_t replaced = -1;
    const bool fits = name.find(".fits") != std::string::npos;
    if (fits) {
      ImageFileInfo info;
      ASSERT_EQ(ReadFits(image, (home / name).string(), info), nullptr);
      replaced = info.nonFinite;
    } else {
      ASSERT_EQ(ReadTiffFloat(image, OpenedFile((home / name).string()), &replaced), kTiffRead);
    }
    EXPECT_EQ(replaced, counts.at(name));
    const size_t w = size_t(file.width), h = size_t(file.height), pixels = w * h;
    const size_t per = file.v.size() / pixels;
    for (size_t e = 0; e < file.v.size(); ++e) {
      // FITS lists plane after plane, rows from row 0 (the planes' own order); TIFF lists
      // pixels from the top row.
      const size_t p = fits ? e / pixels : e % per, pixel = fits ? e % pixels : e / per;
      const size_t k = fits ? pixel : (h - 1 - pixel / w) * w + pixel % w;
      for (size_t q = p; q < (per == 1 ? 3 : p + 1); ++q) {
        EXPECT_EQ(image.plane[q].x[k], float(file.v[e])) << e;
      }
    }
  }
}

TEST_F(TiffTest, WrittenFilesReadBackHereAndElsewhere) {
  const bool tools = Have("tifffile", "tiffdump");
  const fpbuffer image = TestImage(true);
  for (bool is32 : {true, false}) {
    const fs::path path = home / (is32 ? "f.tif" : "w.tif");
    ASSERT_EQ(WriteTiffFloat(image, path.string(), is32), nullptr);
    fpbuffer back = Marked();
    ASSERT_EQ(ReadTiffFloat(back, OpenedFile(path.string())), 0);
    ASSERT_EQ(back.width, 3);
    ASSERT_EQ(back.height, 2);
    const Samples theirs = tools ? Dump(path) : Samples();
    if (tools) {
      EXPECT_EQ(theirs.kind, is32 ? "float32" : "uint16");
      ASSERT_EQ(theirs.v.size(), 18u);
      EXPECT_EQ(Shell("tiffinfo -D '" + path.string() + "'"), 0);
      EXPECT_EQ(Shell("tiffdump '" + path.string() + "'"), 0);
      // Floats are marked as floats; 16-bit files carry no sample format at all.
      const int marked = Shell("tiffdump '" + path.string() +
                               "' | grep -q 'SampleFormat (339) SHORT (3) 3<3 3 3>'");
      EXPECT_EQ(marked == 0, is32);
    }
    for (int row = 0; row < 2; ++row) {
      for (int x = 0; x < 3; ++x) {
        const size_t k = size_t(1 - row) * 3 + x;  // the file starts with the top row
        const fpixel rgb(image.plane[0].x[k], image.plane[1].x[k], image.plane[2].x[k]);
        const wordpixel wp = wordpixel::fromfpixel(rgb);
        const float in[3] = {rgb.x, rgb.y, rgb.z};
        const uint16_t word[3] = {wp.r, wp.g, wp.b};
        for (int c = 0; c < 3; ++c) {
          const float expected = is32 ? in[c] : FromWordSample(word[c]);
          EXPECT_EQ(back.plane[c].x[k], expected) << is32 << k << c;
          if (tools) {
            EXPECT_EQ(theirs.v[(size_t(row) * 3 + x) * 3 + c], is32 ? in[c] : word[c]);
          }
        }
      }
    }
  }
}

// The sample (x, y, c) of a 32-bit test file: the bits of a float, as an unsigned integer
// a number of its own.
uint32_t UnmarkedSample(int x, int y, int c) {
  return std::bit_cast<uint32_t>(TestTiffFloat(x, y, c));
}

// Writes a 3 x 2 RGB file of 32-bit samples without a sample format, as this program once
// wrote its float files: exactly those tags, a row to a strip, and the rows written from
// the bottom one up, unless topFirst; change then alters one thing. mode is libtiff's.
bool WriteUnmarkedTiff(const fs::path& path, bool topFirst, void (*change)(TIFF*),
                       const char* mode = "w") {
  TIFF* tif = TIFFOpen(path.c_str(), mode);
  if (!tif) return false;
  const int w = 3, h = 2;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 1));
  if (change) change(tif);
  bool ok = true;
  for (int i = 0; i < h && ok; ++i) {
    const int y = topFirst ? i : h - 1 - i;
    uint32_t line[3 * w];
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) line[3 * x + c] = UnmarkedSample(x, y, c);
    }
    ok = TIFFWriteScanline(tif, line, uint32_t(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

// Only this program's old float files are floats without the mark: any other unmarked
// 32-bit file, however near, holds unsigned integers, as the format says.
TEST_F(TiffTest, OnlyTheOldFloatFilesAreFloatsWithoutTheMark) {
  // The old writer's layout with its directory first and the rows at byte 4096, as other
  // writers lay out files.
  std::string rows;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = UnmarkedSample(x, y, c);
        rows.append(reinterpret_cast<const char*>(&v), 4);
      }
    }
  }
  std::ofstream(home / "first.tif", std::ios::binary)
      << TestTiffBytes({{256, 3, {3}},
                        {257, 3, {2}},
                        {258, 3, {32, 32, 32}},
                        {259, 3, {1}},
                        {262, 3, {2}},
                        {273, 4, {kTestTiffData, kTestTiffData + 36}},
                        {274, 3, {1}},
                        {277, 3, {3}},
                        {278, 3, {1}},
                        {279, 4, {36, 36}},
                        {284, 3, {1}}},
                       rows);
  const struct {
    const char* name;
    bool topFirst;
    void (*change)(TIFF*);
    const char* mode;
    bool floats;
  } cases[] = {
      {"old.tif", false, nullptr, "w", true},
      {"oldtopfirst.tif", true, nullptr, "w", true},
      {"described.tif", false,
       [](TIFF* t) { TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "{\"shape\": [2, 3, 3]}"); }, "w",
       false},
      {"tworows.tif", true, [](TIFF* t) { TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2u); }, "w", false},
      {"unoriented.tif", true, [](TIFF* t) { TIFFUnsetField(t, TIFFTAG_ORIENTATION); }, "w", false},
      {"deflate.tif", false,
       [](TIFF* t) { TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE); }, "w",
       false},
      {"big.tif", false, nullptr, "w8", false},
      {"first.tif", false, nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mode) {
      ASSERT_TRUE(WriteUnmarkedTiff(home / c.name, c.topFirst, c.change, c.mode));
    }
    fpbuffer image = Marked();
    ASSERT_EQ(ReadTiffFloat(image, OpenedFile((home / c.name).string())), kTiffRead);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        for (int c3 = 0; c3 < 3; ++c3) {
          const float expected = c.floats
                                     ? TestTiffFloat(x, y, c3)
                                     : float(UnmarkedSample(x, y, c3) * (255.0 / 4294967295.0));
          EXPECT_EQ(image.plane[c3].z[1 - y][x], expected) << x << y << c3;
        }
      }
    }
    // The general library is told the layout it cannot read.
    EXPECT_EQ(TiffLayoutBeyondLibrary(OpenedFile((home / c.name).string())),
              c.floats ? "32-bit floating-point samples, 3 per pixel, RGB."
                       : "32-bit unsigned integer samples, 3 per pixel, RGB.");
  }
}

TEST_F(TiffTest, DamagedFilesAreDeclined) {
  ASSERT_EQ(WriteTiffFloat(TestImage(false), (home / "whole.tif").string(), true), nullptr);
  const std::string whole = ReadBytes(home / "whole.tif");
  const std::string cuts[] = {whole.substr(0, 8 + 20), whole.substr(0, whole.size() / 2), ""};
  for (const std::string& bytes : cuts) {
    std::ofstream(home / "cut.tif", std::ios::binary) << bytes;
    fpbuffer marked = Marked();
    EXPECT_EQ(ReadTiffFloat(marked, OpenedFile((home / "cut.tif").string())), 1) << bytes.size();
    ExpectMarked(marked, "cut");
  }
  fpbuffer marked = Marked();
  EXPECT_EQ(ReadTiffFloat(marked, OpenedFile((home / "missing.tif").string())), 1);
  EXPECT_STREQ(WriteTiffFloat(TestImage(false), (home / "no" / "x.tif").string(), true),
               "Problem creating TIFF file!\nNo such file or directory");
  EXPECT_FALSE(fs::exists(home / "no"));
}

// Damaged files kept for the fuzz target: each is refused with its fault in words, and the
// own reader leaves the image as it was.
TEST_F(TiffTest, KeptDamagedFilesAreRefused) {
  const fs::path folder = fs::path(ZEP_SOURCE_DIR) / "fuzz/regressions/tiff";
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    std::string detail;
    EXPECT_NE(TiffDamage(OpenedFile(entry.path().string()), &detail), kImagingOk) << name;
    EXPECT_FALSE(detail.empty()) << name;
    fpbuffer image = Marked();
    EXPECT_EQ(ReadTiffFloat(image, OpenedFile(entry.path().string())), kTiffDeclined) << name;
    ExpectMarked(image, name);
    ++count;
  }
  EXPECT_GT(count, 0);
}

TEST_F(TiffTest, SeparatePlanesReadExactlyAsContiguousSamples) {
  // Spaces of three and four planes, and the identity: the planes are put together
  // pixel by pixel only once all three are in.
  const CSpaceCode spaces[] = {0x17, 0x20000 | 7, 0x2000 | 0xF};
  for (int bits : {16, 32}) {
    for (int compression : {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE}) {
      const fs::path contig = home / "contig.tif", planes = home / "planes.tif";
      ASSERT_TRUE(WriteTestTiff(contig, 7, 5, bits, 3, false, compression));
      ASSERT_TRUE(WriteTestTiff(planes, 7, 5, bits, 3, true, compression));
      for (CSpaceCode code : spaces) {
        const std::string what =
            Format("%d bits, compression %d, space %x", bits, compression, code);
        fpbuffer a(1, 1, code), b(1, 1, code);
        ASSERT_EQ(ReadTiffFloat(a, OpenedFile(contig.string())), kTiffRead) << what;
        ASSERT_EQ(ReadTiffFloat(b, OpenedFile(planes.string())), kTiffRead) << what;
        ASSERT_EQ(b.width, 7) << what;
        ASSERT_EQ(b.height, 5) << what;
        ASSERT_EQ(a.channels, b.channels) << what;
        for (int c = 0; c < a.channels; ++c) {
          EXPECT_EQ(std::memcmp(a.plane[c].x, b.plane[c].x, 35 * sizeof(float)), 0) << what << c;
        }
      }
      // The top row of the file is the planes' last row.
      fpbuffer rgb;
      ASSERT_EQ(ReadTiffFloat(rgb, OpenedFile(planes.string())), kTiffRead);
      const float first =
          bits == 16 ? FromWordSample(uint16_t(TestTiffSample(0, 0, 2))) : TestTiffFloat(0, 0, 2);
      EXPECT_EQ(rgb.plane[2].x[4 * 7], first);
    }
  }
}

TEST_F(TiffTest, LargeFilesReadTheSameByEveryPathAndThreadCount) {
  // Wide enough for many blocks of rows, two rows to a strip and a last strip of one row:
  // uncompressed strips are read at their places by the blocks, compressed ones in order.
  const int w = 1000, h = 301;
  for (int bits : {16, 32}) {
    const fs::path plain = home / "plain.tif", packed = home / "packed.tif";
    ASSERT_TRUE(WriteTestTiff(plain, w, h, bits, 3, false));
    ASSERT_TRUE(WriteTestTiff(packed, w, h, bits, 3, false, COMPRESSION_ADOBE_DEFLATE));
    for (int threads : {1, 3, 8}) {
      SetParallelThreads(threads);
      for (const fs::path& path : {plain, packed}) {
        const std::string what = Format("%d bits, %d threads, %s", bits, threads, path.c_str());
        fpbuffer image;
        ASSERT_EQ(ReadTiffFloat(image, OpenedFile(path.string())), kTiffRead) << what;
        ASSERT_EQ(image.width, w);
        ASSERT_EQ(image.height, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
              const float expected = bits == 16 ? FromWordSample(uint16_t(TestTiffSample(x, y, c)))
                                                : TestTiffFloat(x, y, c);
              wrong += image.plane[c].z[h - 1 - y][x] != expected;
            }
          }
        }
        EXPECT_EQ(wrong, 0) << what;
      }
    }
    SetParallelThreads(0);
  }
  // Another writer puts the directory first and the samples last: cut inside the samples
  // or inside the last row, the file is declined and nothing changes.
  if (!Have("tifffile", "tiffcp")) GTEST_SKIP() << "python3-tifffile or libtiff-tools is missing";
  Make("make-tiff", home);
  const std::string whole = ReadBytes(home / "rgb16.tif");
  for (size_t keep : {whole.size() / 2, whole.size() - 2}) {
    std::ofstream(home / "cut.tif", std::ios::binary) << whole.substr(0, keep);
    fpbuffer marked = Marked();
    EXPECT_EQ(ReadTiffFloat(marked, OpenedFile((home / "cut.tif").string())), kTiffDeclined)
        << keep;
    ExpectMarked(marked, "cut");
  }
}

TEST_F(TiffTest, TheGeneralLibraryGetsOnlyFilesItReadsWhole) {
  // Deep samples in separate planes, which that library would read only the first plane of.
  ASSERT_TRUE(WriteTestTiff(home / "planes16.tif", 4, 3, 16, 3, true));
  ASSERT_TRUE(WriteTestTiff(home / "rgba16.tif", 4, 3, 16, 4, true));
  ASSERT_TRUE(WriteTestTiff(home / "planes8.tif", 4, 3, 8, 3, true));
  // The own reader takes the colours of such a file.
  fpbuffer rgba;
  EXPECT_EQ(ReadTiffFloat(rgba, OpenedFile((home / "rgba16.tif").string())), kTiffRead);
  EXPECT_EQ(rgba.plane[2].x[0], FromWordSample(uint16_t(TestTiffSample(0, 2, 2))));

  // An uncompressed file whose directory comes first, its single strip cut short.
  auto minimal = [](size_t cut) {
    std::string b = "II*";
    b += '\0';
    auto put = [&b](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) b += char((v >> (8 * i)) & 0xFF);
    };
    put(8, 4);
    const uint32_t entries[][4] = {{256, 3, 1, 4}, {257, 3, 1, 3}, {258, 3, 3, 122},
                                   {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, 128},
                                   {277, 3, 1, 3}, {278, 3, 1, 3}, {279, 4, 1, 36}};
    put(9, 2);
    for (const auto& e : entries) put(e[0], 2), put(e[1], 2), put(e[2], 4), put(e[3], 4);
    put(0, 4);
    put(8, 2), put(8, 2), put(8, 2);
    for (int i = 0; i < 36; ++i) b += char(i * 7);
    return b.substr(0, b.size() - cut);
  };
  std::ofstream(home / "whole8.tif", std::ios::binary) << minimal(0);
  std::ofstream(home / "cut8.tif", std::ios::binary) << minimal(10);

  const struct {
    const char* name;
    uint32_t code;
  } cases[] = {{"planes16.tif", kImagingUnknownFormat},
               {"rgba16.tif", kImagingUnknownFormat},
               {"whole8.tif", kImagingOk},
               {"cut8.tif", kImagingDataMissing}};
  for (const auto& c : cases) {
    EXPECT_EQ(TiffCheckForGeneralLibrary(OpenedFile((home / c.name).string())), c.code) << c.name;
  }
  // 8-bit samples in separate planes are read whole by that library.
  EXPECT_EQ(TiffCheckForGeneralLibrary(OpenedFile((home / "planes8.tif").string())), kImagingOk);
}
