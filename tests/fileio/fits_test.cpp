#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "fileio/fits.h"
#include "fileio/fits_fixtures.h"
#include "fileio/fitsdecoder.h"
#include "fileio/fitswrite.h"
#include "fileio/marked.h"
#include "fileio/picturememory.h"
#include "fileio/reference.h"
#include "platform/format.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;
using namespace fitstest;
using namespace reference;
using FitsTest = ZepTest;

namespace {
// A colour picture of noise: each plane a sequence of its own from seed, each sample what
// sample makes of the sequence's next number.
template <class Sample>
fpbuffer NoisePicture(int w, int h, uint32_t seed, Sample sample) {
  fpbuffer picture(w, h, 0x17);
  for (int c = 0; c < 3; ++c) {
    uint32_t noise = seed + uint32_t(c);
    for (int k = 0; k < picture.n; ++k) {
      noise = noise * 1664525u + 1013904223u;
      picture.plane[c].x[k] = sample(noise);
    }
  }
  return picture;
}
}  // namespace

TEST_F(FitsTest, FilesOfEveryBitpixFromAnotherWriterLoadWithTheirScales) {
  if (!Have("astropy", "true")) GTEST_SKIP() << "python3-astropy is not installed";
  const auto files = Make("make-fits", home);
  ASSERT_EQ(files.size(), 9u);
  struct Case {
    const char* name;
    const char* typeName;
    double divisor;
    float fullScale;  // what the first (full-scale) sample must give
    float tolerance;
  };
  const Case cases[] = {
      {"b8.fits", "8 bit unsigned integer", 1, 255, 0},
      {"s16.fits", "16 bit signed integer", 128.4980392, 255, 0.01f},
      {"u16.fits", "16 bit unsigned integer", 257, 255, 1e-4f},
      {"u16rice.fits", "16 bit unsigned integer", 257, 255, 1e-4f},
      {"s32.fits", "32 bit signed integer", 214783647 / 255.0, 255, 1e-3f},
      {"u32.fits", "32 bit unsigned integer", 4294967295 / 255.0, 255, 1e-3f},
      {"s64.fits", "64 bit signed integer", 1, 255, 0},
      {"f32.fits", "32 bit floating point", 1, 1000, 0},
      {"f64.fits", "64 bit floating point", 1, 1000, 0},
  };
  for (const Case& c : cases) {
    const Samples& file = files.at(c.name);
    fpbuffer image = Marked();
    ImageFileInfo info;
    ASSERT_EQ(ReadFits(image, (home / c.name).string(), info), nullptr) << c.name;
    EXPECT_EQ(info.message, nullptr);
    const bool compressed = std::string(c.name) == "u16rice.fits";
    EXPECT_EQ(info.text, Format("\nUsed FDIB to load FITS file.\nWidth = 4, Height = 2\nNumber of "
                                "Channels = 3\nBits Depth = %s\nCompression = %s",
                                c.typeName, compressed ? "Rice" : "None"));
    ASSERT_EQ(image.width, file.width);
    ASSERT_EQ(image.height, file.height);
    EXPECT_NEAR(image.plane[0].x[0], c.fullScale, c.tolerance) << c.name;
    const float factor = float(1.0 / c.divisor);
    const size_t n = size_t(file.width) * file.height;
    for (size_t e = 0; e < file.v.size(); ++e) {
      // File order is plane by plane, rows in the float image's own order.
      const float ours = image.plane[e / n].x[e % n];
      const float expected = float(file.v[e]) * factor;
      EXPECT_NEAR(ours, expected, 1e-6f * std::max(1.0f, std::fabs(expected))) << c.name << e;
    }
  }
}

// Grey images of two axes, cubes of other than three planes (their first plane read as
// grey) and undefined samples (BLANK), compared sample by sample with astropy.
TEST_F(FitsTest, GreyImagesCubesAndUndefinedSamplesReadAsAstropyReadsThem) {
  if (!Have("astropy", "true")) GTEST_SKIP() << "python3-astropy is not installed";
  const auto files = Make("make-fits-shapes", home);
  const struct {
    const char* name;
    double divisor;
    int planes;  // read from the file: 3 (RGB) or 1 (grey)
    int axis3;   // as the text gives it
    const char* typeName;
    const char* compression;
  } cases[] = {
      {"blank16.fits", 128.4980392, 3, 3, "16 bit signed integer", "None"},
      {"grey16.fits", 128.4980392, 1, 1, "16 bit signed integer", "None"},
      {"greyf.fits", 1, 1, 1, "32 bit floating point", "None"},
      {"greyu16rice.fits", 257, 1, 1, "16 bit unsigned integer", "Rice"},
      {"greyblank.fits", 128.4980392, 1, 1, "16 bit signed integer", "None"},
      {"greygzip.fits", 128.4980392, 1, 1, "16 bit signed integer", "GZIP"},
      {"cube2.fits", 128.4980392, 1, 2, "16 bit signed integer", "None"},
      {"cube5.fits", 128.4980392, 1, 5, "16 bit signed integer", "None"},
      {"cube1.fits", 128.4980392, 1, 1, "16 bit signed integer", "Rice"},
  };
  ASSERT_EQ(files.size(), std::size(cases));
  for (const auto& c : cases) {
    const Samples& file = files.at(c.name);
    fpbuffer image = Marked();
    ImageFileInfo info;
    ASSERT_EQ(ReadFits(image, (home / c.name).string(), info), nullptr) << c.name;
    EXPECT_EQ(info.text, Format("\nUsed FDIB to load FITS file.\nWidth = 4, Height = 2\nNumber of "
                                "Channels = %d\nBits Depth = %s\nCompression = %s",
                                c.axis3, c.typeName, c.compression))
        << c.name;
    ASSERT_EQ(image.width, file.width) << c.name;
    ASSERT_EQ(image.height, file.height) << c.name;
    const size_t n = size_t(file.width) * file.height;
    ASSERT_GE(file.v.size(), n * c.planes) << c.name;
    const float factor = float(1.0 / c.divisor);
    int64_t undefined = 0;
    for (int p = 0; p < 3; ++p) {
      for (size_t k = 0; k < n; ++k) {
        const double v = file.v[(c.planes == 3 ? p : 0) * n + k];
        if (std::isnan(v) && (c.planes == 3 || p == 0)) ++undefined;
        // An undefined sample is made 0, as every reader makes NaN finite.
        const float expected = std::isnan(v) ? 0.0f : float(v) * factor;
        EXPECT_NEAR(image.plane[p].x[k], expected, 1e-6f * std::max(1.0f, std::fabs(expected)))
            << c.name << " plane " << p << " sample " << k;
      }
    }
    EXPECT_EQ(info.nonFinite, undefined) << c.name;
  }
  // The BLANK files hold undefined samples, so the count above is not 0 by accident.
  EXPECT_EQ(std::count_if(files.at("blank16.fits").v.begin(), files.at("blank16.fits").v.end(),
                          [](double v) { return std::isnan(v); }),
            2);
}

TEST_F(FitsTest, FilesWithoutAColourImageChangeNothing) {
  if (!Have("astropy", "true")) GTEST_SKIP() << "python3-astropy is not installed";
  Make("make-fits", home);
  // A compressed image whose tile size is 0, which the library would divide by.
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "tests/fileio/reference/zero_tile.fits",
                home / "zero_tile.fits");
  // Truncated data: the header promises more than the file holds.
  ASSERT_EQ(WriteFits(TestImage(false), (home / "whole.fit").string(), -32, 0), nullptr);
  const std::string whole = ReadBytes(home / "whole.fit");
  std::ofstream(home / "cut.fit", std::ios::binary) << whole.substr(0, 2880 + 40);
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"table.fits", "Problem getting image type, status code = 233 (CHDU not an IMAGE extension)"},
      {"cut.fit", "Problem reading image, status code = 107 (tried to move past end of file)"},
      {"missing.fits", "Problem opening file, status code = 104 (could not open the named file)"},
      {"zero_tile.fits", "Problem opening file, status code = 414 (error uncompressing image)"},
  };
  for (const auto& c : cases) {
    fpbuffer image = Marked();
    ImageFileInfo info;
    const char* text = ReadFits(image, (home / c.name).string(), info);
    EXPECT_STREQ(text, c.message) << c.name;
    EXPECT_EQ(info.message, text) << c.name;
    ExpectMarked(image, c.name);
  }
}

// Inputs with which the fuzz target once stopped the program.
TEST_F(FitsTest, FuzzFindingsAreRefusedCleanly) {
  const fs::path folder = fs::path(ZEP_SOURCE_DIR) / "fuzz/regressions/fits";
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    fpbuffer image = Marked();
    ImageFileInfo info;
    const std::string name = entry.path().filename().string();
    const char* text = ReadFits(image, entry.path().string(), info);
    ASSERT_NE(text, nullptr) << name;
    EXPECT_EQ(std::string(text).rfind("Problem ", 0), 0u) << name << ": " << text;
    ExpectMarked(image, name);
    ++count;
  }
  EXPECT_GT(count, 0);
}

// The usual BLANK of 64-bit images is the smallest 64-bit integer: those samples are
// undefined, as in the other integer types; a BLANK beyond 64 bits is still refused.
TEST_F(FitsTest, SixtyFourBitBlankSamplesAreUndefined) {
  constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();
  std::vector<int64_t> samples(12);
  for (int k = 0; k < 12; ++k) samples[size_t(k)] = k == 1 || k == 6 ? kLeast : 10 * k - 30;
  const auto file = [&](const std::string& blank) {
    return PlainFits({{"SIMPLE", "T"},
                      {"BITPIX", "64"},
                      {"NAXIS", "3"},
                      {"NAXIS1", "2"},
                      {"NAXIS2", "2"},
                      {"NAXIS3", "3"},
                      {"BLANK", blank}},
                     samples);
  };
  std::ofstream(home / "blank64.fits", std::ios::binary) << file("-9223372036854775808");
  fpbuffer image = Marked();
  ImageFileInfo info;
  ASSERT_EQ(ReadFits(image, (home / "blank64.fits").string(), info), nullptr) << info.message;
  EXPECT_EQ(info.text,
            "\nUsed FDIB to load FITS file.\nWidth = 2, Height = 2\nNumber of Channels = 3\nBits "
            "Depth = 64 bit signed integer\nCompression = None");
  EXPECT_EQ(info.nonFinite, 2);
  for (int k = 0; k < 12; ++k) {
    const float expected = samples[size_t(k)] == kLeast ? 0.0f : float(samples[size_t(k)]);
    EXPECT_EQ(image.plane[k / 4].x[k % 4], expected) << k;
  }
  std::ofstream(home / "beyond.fits", std::ios::binary) << file("-9223372036854775809");
  fpbuffer kept = Marked();
  EXPECT_STREQ(ReadFits(kept, (home / "beyond.fits").string(), info),
               "Problem opening file, status code = 403 (keyword value not integer)");
  ExpectMarked(kept, "beyond 64 bits");
}

// Only the picture is weighed against the memory available, as only the headers and the
// picture are held: a 64-bit file larger than the memory opens when its picture fits, and a
// picture that does not fit is refused before any of its data is read, plain or compressed.
TEST_F(FitsTest, ThePictureMustFitTheMemoryAndTheFileNeedNot) {
  const fpbuffer large =
      NoisePicture(1000, 800, 12345u, [](uint32_t noise) { return float(noise >> 24); });
  // The float image and its bitmap, and a row.
  const uint64_t picture = PictureBytes(1000, 800, 3) + 1000 * 12;
  const fs::path path = home / "large.fit";
  for (const auto& [type, compression] : {std::pair{64, 0}, std::pair{16, 1}}) {
    ASSERT_EQ(WriteFits(large, path.string(), type, compression), nullptr) << compression;
    const uint64_t size = fs::file_size(path);
    if (compression == 0) {
      ASSERT_GT(size, picture + 65536);
    }
    for (const uint64_t available : {picture - 65536, picture + 65536}) {
      platform.memory.availPhys = available;
      const std::string what = Format("type %d, compression %d, %llu bytes available", type,
                                      compression, static_cast<unsigned long long>(available));
      fpbuffer image = Marked();
      ImageFileInfo info;
      const uint64_t readBefore = BytesReadSoFar();
      const char* text = ReadFits(image, path.string(), info);
      if (available < picture) {
        EXPECT_STREQ(text, kOutOfMemoryText) << what;
        ExpectMarked(image, what);
        if (compression == 0) {
          EXPECT_LT(BytesReadSoFar() - readBefore, 65536u) << what;
        }
      } else {
        ASSERT_EQ(text, nullptr) << what << ": " << text;
        ASSERT_EQ(image.width, large.width) << what;
        ASSERT_EQ(image.height, large.height) << what;
        // 16-bit samples keep the picture to their scale's step.
        for (int c = 0; c < 3; ++c) {
          for (int k = 0; k < large.n; ++k) {
            ASSERT_NEAR(image.plane[c].x[k], large.plane[c].x[k], 0.01f) << what << c << k;
          }
        }
      }
    }
  }
}

// Of a file of several units only the headers and the image's unit are read, here (a plain
// image beside a larger one) and in the decoder (an image beside a table): the data of the
// other units costs neither memory nor reading.
TEST_F(FitsTest, TheDataOfOtherUnitsIsNeverRead) {
  const fpbuffer picture = Picture(4, 2, 0);
  ASSERT_EQ(WriteFits(picture, (home / "small.fit").string(), 8, 0), nullptr);
  const std::string small = ReadBytes(home / "small.fit");
  const uint64_t other = uint64_t(8) << 20;
  std::string image = HeaderOf({"XTENSION= 'IMAGE   '", Fixed("BITPIX", "64"), Fixed("NAXIS", "2"),
                                Fixed("NAXIS1", "1024"), Fixed("NAXIS2", "1024"),
                                Fixed("PCOUNT", "0"), Fixed("GCOUNT", "1")});
  std::string table = HeaderOf({"XTENSION= 'BINTABLE'", Fixed("BITPIX", "8"), Fixed("NAXIS", "2"),
                                Fixed("NAXIS1", "8"), Fixed("NAXIS2", "1048576"),
                                Fixed("PCOUNT", "0"), Fixed("GCOUNT", "1"), Fixed("TFIELDS", "1"),
                                Fixed("TTYPE1", "'X'"), Fixed("TFORM1", "'1K'")});
  const FitsDecoder dying = DyingDecoder(home);
  const fs::path path = home / "units.fit", sent = home / "sent";
  for (const std::string* unit : {&image, &table}) {
    const bool here = unit == &image;
    Write(path, small + *unit + std::string(size_t(other), '\x7f'));
    fpbuffer read = Marked();
    ImageFileInfo info;
    uint64_t before = BytesReadSoFar();
    if (here) {
      ASSERT_EQ(ReadFits(read, path.string(), info, dying), nullptr) << info.message;
    } else {
      const int fd = open(sent.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      EXPECT_TRUE(WriteDecodedFits(path.string(), fd));
      close(fd);
    }
    EXPECT_LT(BytesReadSoFar() - before, other / 8) << (here ? "here" : "in the decoder");
    if (!here) {
      const FitsDecoder replay{FakeDecoder(home / "replay", "cat '" + sent.string() + "'")};
      ASSERT_EQ(ReadFits(read, path.string(), info, replay), nullptr) << info.message;
    }
    ExpectSame(read, picture, here ? "here" : "in the decoder");
  }
}

// A plain file is read plane by plane in this process, the file's bytes behind the rows
// read given back as the picture fills: every sample still comes exactly, grey or in colour,
// from a file of megabytes whose rows end inside the library's blocks.
TEST_F(FitsTest, ALargePlainFileReadsExactly) {
  const FitsDecoder dying = DyingDecoder(home);
  for (const int depth : {1, 3}) {
    fpbuffer large = NoisePicture(1009, 701, 777u,
                                  [](uint32_t noise) { return float(int32_t(noise)) / 65536.0f; });
    const fs::path path = home / "large.fit";
    ASSERT_EQ(WriteFits(large, path.string(), -32, 0), nullptr);
    std::string bytes = ReadBytes(path);
    if (depth == 1) {
      // The first plane alone, a cube of depth 1: a grey picture of plane R.
      bytes.replace(bytes.find("NAXIS3  ="), 30, "NAXIS3  =                    1");
      bytes.resize((bytes.find("END     ") / 2880 + 1) * 2880 + size_t(large.n) * 4);
      bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
      for (int c = 1; c < 3; ++c) large.plane[c] = large.plane[0];
    }
    Write(path, bytes);
    fpbuffer image = Marked();
    ImageFileInfo info;
    ASSERT_EQ(ReadFits(image, path.string(), info, dying), nullptr) << info.message;
    ExpectSame(image, large, Format("depth %d", depth));
  }
}

// A tile-compressed picture whose planes lie megabytes apart in the file, read a row of tiles
// of each in turn, and whose small tiles come through the pieces of the file read ahead:
// in the decoder, as the reads move from piece to piece, it reads as the same samples
// uncompressed read here.
TEST_F(FitsTest, ALargeTileCompressedFileReadsExactly) {
  // 16-bit samples, which the compression keeps exactly (it quantizes floats).
  const fpbuffer large =
      NoisePicture(1009, 1301, 99u, [](uint32_t noise) { return float(noise >> 17); });
  fpbuffer read[2];
  for (const int compression : {0, 2}) {
    const fs::path path = home / Format("tiles%d.fit", compression);
    ASSERT_EQ(WriteFits(large, path.string(), 16, compression), nullptr);  // GZIP: a row a tile
    // The planes are 2.5 MB each: more than the pieces read ahead hold together (4 MB).
    if (compression) {
      ASSERT_GT(fs::file_size(path), uint64_t(5) << 20);
    }
    fpbuffer& image = read[compression / 2] = Marked();
    ImageFileInfo info;
    ASSERT_EQ(ReadFits(image, path.string(), info), nullptr) << info.message;
  }
  ExpectSame(read[1], read[0], "tile-compressed");
}
