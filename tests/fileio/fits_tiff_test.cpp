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
#include "fileio/rgbpixel.h"
#include "fileio/test_tiff.h"
#include "fileio/tiff.h"
#include "fileio/tiffwrite.h"
#include "platform/format.h"
#include "platform/parallel.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;
using FitsTest = ZepTest;
using TiffTest = ZepTest;

namespace {
const std::string kPython = "/usr/bin/python3";

std::string Script() {
  return std::string(ZEP_SOURCE_DIR) + "/tests/fileio/reference/fits_tiff.py";
}

bool Have(const std::string& pythonModule, const std::string& tool) {
  const std::string probe = kPython + " -c 'import " + pythonModule +
                            "' 2>/dev/null && command -v " + tool + " >/dev/null";
  return std::system(probe.c_str()) == 0;
}

int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

struct Samples {
  std::string kind;  // the dump's sample type
  int width = 0, height = 0;
  std::vector<double> v;
};

// The files a make command wrote, with their samples in file order.
std::map<std::string, Samples> Make(const std::string& what, const fs::path& folder) {
  std::map<std::string, Samples> out;
  if (Shell(kPython + " " + Script() + " " + what + " '" + folder.string() + "'") != 0) return out;
  std::ifstream in(folder / "index.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    Samples s;
    words >> name >> s.width >> s.height;
    // strtod, as the stream does not read "nan".
    for (std::string x; words >> x;) s.v.push_back(std::strtod(x.c_str(), nullptr));
    out[name] = std::move(s);
  }
  return out;
}

// The samples of one file as the other library reads them.
Samples Dump(const fs::path& file) {
  const fs::path text = file.string() + ".dump";
  Samples s;
  if (std::system(
          (kPython + " " + Script() + " dump '" + file.string() + "' > '" + text.string() + "'")
              .c_str()) != 0) {
    return s;
  }
  std::ifstream in(text);
  std::string name;
  in >> name >> s.kind;
  for (double x; in >> x;) s.v.push_back(x);
  return s;
}

// A 3 x 2 RGB image whose values exercise rounding at every sample type.
fpbuffer TestImage(bool wide) {
  fpbuffer image(3, 2, 0x17);
  const float values[6][3] = {{0, 12.3f, 255}, {100.5f, 64.25f, 200.7f},
                              {1, 2, 3},       {254.4f, 0.2f, 128},
                              {33, 66, 99},    {250, 5.5f, 77.7f}};
  for (int k = 0; k < 6; ++k) {
    for (int c = 0; c < 3; ++c) image.plane[c].x[k] = values[k][c];
  }
  if (wide) {  // values only float files keep
    image.plane[0].x[2] = -5.25f;
    image.plane[1].x[3] = 1000.125f;
    image.plane[2].x[4] = -1e-7f;
    image.plane[0].x[5] = 65536.5f;
  }
  return image;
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

namespace {
// The file with one card of its second header (the compressed image) set to value, the card
// inserted before END when the header has none of that keyword.
std::string WithCard(std::string file, const std::string& key, const std::string& value) {
  std::string card = key;
  card.resize(8, ' ');
  card = (card + "= " + value).substr(0, 80);
  card.resize(80, ' ');
  std::string keyField = key;
  keyField.resize(8, ' ');
  for (size_t at = 2880; at + 80 <= file.size(); at += 80) {
    if (file.compare(at, 8, keyField) == 0) return file.replace(at, 80, card);
    if (file.compare(at, 8, "END     ") == 0) {
      file.replace(at + 80, 80, file.substr(at, 80));
      return file.replace(at, 80, card);
    }
  }
  return file;
}
}  // namespace

// Header values that the library would divide by, index with, overrun a buffer on or
// allocate unchecked are refused before it sees them.
TEST_F(FitsTest, DamagedCompressedHeadersAreRefusedCleanly) {
  const fs::path good = home / "good.fit";
  ASSERT_EQ(WriteFits(TestImage(false), good.string(), 16, 1), nullptr);
  const std::string file = ReadBytes(good);
  const std::string longWord(40, 'K'), longNumber(40, '9');
  // The first tile's descriptor claims far more bytes than the heap holds.
  const size_t data = file.find("END     ", 2880) / 2880 * 2880 + 2880;
  std::string hugeTile = file;
  hugeTile.replace(data, 4, "\x7f\xff\xff\xff");
  // A sound ZTILE2 card in ZTILE1's place, then the image's own ZTILE2 of 0: the library
  // may take either copy.
  std::string tileTwice = WithCard(file, "ZTILE2", "0");
  tileTwice.replace(tileTwice.find("ZTILE1  ", 2880), 8, "ZTILE2  ");
  const struct {
    std::string name, bytes;
    int status;
  } cases[] = {
      {"unreadable axis", WithCard(file, "ZNAXIS1", longWord), BAD_INTKEY},
      {"quoted axis", WithCard(file, "ZNAXIS2", "'" + longWord + "'"), BAD_INTKEY},
      {"huge bit depth", WithCard(file, "ZBITPIX", longNumber), BAD_INTKEY},
      {"unreadable blank", WithCard(file, "ZBLANK", longWord), BAD_INTKEY},
      {"unreadable primary blank", WithCard(file, "BLANK", "-" + longNumber), BAD_INTKEY},
      {"bit depth", WithCard(file, "ZBITPIX", "12"), BAD_BITPIX},
      {"axes", WithCard(file, "ZNAXIS", "7"), BAD_NAXIS},
      {"algorithm", WithCard(file, "ZCMPTYPE", "'RICE_99'"), DATA_DECOMPRESSION_ERR},
      {"block size", WithCard(file, "ZVAL1", "0"), DATA_DECOMPRESSION_ERR},
      {"empty block size", WithCard(file, "ZVAL1", "''"), DATA_DECOMPRESSION_ERR},
      {"bytes per pixel", WithCard(file, "ZVAL2", "3"), DATA_DECOMPRESSION_ERR},
      {"dither offset", WithCard(file, "ZDITHER0", "-5"), DATA_DECOMPRESSION_ERR},
      {"tile beyond 32 bits", WithCard(file, "ZTILE1", "2147483648"), DATA_DECOMPRESSION_ERR},
      {"tile size 0", WithCard(file, "ZTILE2", "0"), DATA_DECOMPRESSION_ERR},
      {"negative tile size", WithCard(file, "ZTILE1", "-3"), DATA_DECOMPRESSION_ERR},
      {"tile size twice", tileTwice, DATA_DECOMPRESSION_ERR},
      {"tile size 0 of an axis it lacks", WithCard(file, "ZTILE4", "0"), DATA_DECOMPRESSION_ERR},
      {"tile column", WithCard(file, "TFORM1", "'1J'"), BAD_TFORM},
      {"tile beyond the heap", hugeTile, DATA_DECOMPRESSION_ERR},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.bytes, file) << c.name;
    std::ofstream(home / "bad.fit", std::ios::binary | std::ios::trunc) << c.bytes;
    fpbuffer image = Marked();
    ImageFileInfo info;
    const char* text = ReadFits(image, (home / "bad.fit").string(), info);
    // The status, with the library's words for it beside the number.
    const std::string said = text ? text : "";
    EXPECT_EQ(said.rfind(Format("Problem opening file, status code = %d (", c.status), 0), 0u)
        << c.name << ": " << said;
    EXPECT_EQ(said.back(), ')') << c.name;
    ExpectMarked(image, c.name);
  }
  // PLIO tiles (a row of a plane each), the second one's place moved inside the first's:
  // refused, naming the tiles; the same place given whole to both reads the first row twice.
  const fs::path plio = home / "plio.fit";
  fpbuffer rows(8, 2, 0x17);
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 16; ++k) rows.plane[c].x[k] = float((k * 37 + c * 50) % 256);
  }
  ASSERT_EQ(WriteFits(rows, plio.string(), 8, 4), nullptr);
  const std::string tiles = ReadBytes(plio);
  const size_t heap = tiles.find("END     ", 2880) / 2880 * 2880 + 2880;
  const size_t row = std::stoul(tiles.substr(tiles.find("NAXIS1  =", 2880) + 10, 20));
  for (const bool whole : {false, true}) {
    std::string moved = tiles;
    // The second row's descriptor: the first's count when whole, and its offset plus 2 or 0.
    if (whole) moved.replace(heap + row, 4, tiles.substr(heap, 4));
    uint32_t offset = 0;
    for (int b = 0; b < 4; ++b) offset = offset << 8 | uint8_t(tiles[heap + 4 + size_t(b)]);
    offset += whole ? 0 : 2;
    for (int b = 0; b < 4; ++b) moved[heap + row + 4 + size_t(b)] = char(offset >> (24 - 8 * b));
    std::ofstream(home / "moved.fit", std::ios::binary | std::ios::trunc) << moved;
    fpbuffer image = Marked();
    ImageFileInfo info;
    const char* text = ReadFits(image, (home / "moved.fit").string(), info);
    if (!whole) {
      const std::string said = text ? text : "";
      EXPECT_EQ(said.rfind("Problem opening file, status code = 414 (", 0), 0u) << said;
      EXPECT_NE(said.find(Format(")\nTile 2 (heap byte %u) starts inside tile 1 (bytes %u to ",
                                 offset, offset - 2)),
                std::string::npos)
          << said;
      ExpectMarked(image, "moved");
      continue;
    }
    ASSERT_EQ(text, nullptr) << text;
    fpbuffer plain = Marked();
    ASSERT_EQ(ReadFits(plain, plio.string(), info), nullptr);
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(image.plane[0].z[1][x], plain.plane[0].z[0][x]) << x;
      EXPECT_EQ(image.plane[1].z[1][x], plain.plane[1].z[1][x]) << x;
    }
  }
  // The untouched file still reads, so the cases above fail by their damage alone.
  fpbuffer image = Marked();
  ImageFileInfo info;
  EXPECT_EQ(ReadFits(image, good.string(), info), nullptr);
  EXPECT_EQ(image.width, 3);
  // Without its ZTILE1 card a tile is a whole row, which is what this file has anyway: the
  // same picture.
  std::string noTile = file;
  noTile.replace(noTile.find("ZTILE1  ", 2880), 80, std::string(80, ' '));
  std::ofstream(home / "notile.fit", std::ios::binary | std::ios::trunc) << noTile;
  fpbuffer same = Marked();
  ASSERT_EQ(ReadFits(same, (home / "notile.fit").string(), info), nullptr);
  ExpectSame(same, image, "no ZTILE1");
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

namespace {
// The descriptors this process holds.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// No child of this process is left, running or unreaped.
bool NoChildren() {
  errno = 0;
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// A stand-in for the decoder: a shell script of body.
fs::path FakeDecoder(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}
}  // namespace

// Files on which the library's tile decoders read or write past their buffers (made by
// tests/fileio/reference/damaged_tiles.py) are refused, the decoder's process ending in
// place of this one.
TEST_F(FitsTest, DamagedTilesAreRefusedAndTheDecoderLeavesNothing) {
  const fs::path folder = fs::path(ZEP_SOURCE_DIR) / "fuzz/regressions/fits";
  const struct {
    const char* name;
    size_t byte;
    int bit;
  } cases[] = {{"rice-tile-flipped-bit.fits", 6530, 3},
               {"hcompress-tile-flipped-bit.fits", 5811, 0}};
  const size_t descriptors = OpenDescriptors();
  for (const auto& c : cases) {
    fpbuffer image = Marked();
    ImageFileInfo info;
    const char* text = ReadFits(image, (folder / c.name).string(), info);
    ASSERT_NE(text, nullptr) << c.name;
    // A sanitizer build's decoder stops at the fault; another may see the damage itself.
    EXPECT_EQ(std::string(text).rfind("Problem reading image, ", 0), 0u) << text;
    EXPECT_EQ(info.message, text);
    ExpectMarked(image, c.name);
    // With its bit put back the file reads: the damage alone was refused.
    std::string mended = ReadBytes(folder / c.name);
    mended[c.byte] = char(mended[c.byte] ^ (1 << c.bit));
    std::ofstream(home / "mended.fits", std::ios::binary | std::ios::trunc) << mended;
    ASSERT_EQ(ReadFits(image, (home / "mended.fits").string(), info), nullptr) << c.name;
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    for (int p = 0; p < 3; ++p) {
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
          const float sample = float((x * 37 + y * 11 + 7 * p) % 1000);
          ASSERT_NEAR(image.plane[p].x[y * 32 + x], sample / 128.4980392f, 1e-4f) << c.name;
        }
      }
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_TRUE(NoChildren());
}

// What the decoder sends back is checked as a file would be: anything malformed means
// damaged data, and a decoder that fails, dies or never answers, a file it could not decode;
// either changes nothing.
TEST_F(FitsTest, TheDecodersOutputIsCheckedAsAFileIs) {
  const fs::path good = home / "good.fit";
  ASSERT_EQ(WriteFits(TestImage(false), good.string(), 16, 1), nullptr);
  fpbuffer expected;
  ImageFileInfo info;
  ASSERT_EQ(ReadFits(expected, good.string(), info), nullptr);
  const int fd = open((home / "sent").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(WriteDecodedFits(good.string(), fd));
  close(fd);
  const std::string sent = ReadBytes(home / "sent");
  // Magic, the opening's step, status and card length, the image's facts; then status and
  // samples per row.
  const size_t rows = 8 + 12 + 136;
  ASSERT_EQ(sent.size(), rows + 2 * (4 + 3 * 3 * 4));
  const auto with = [&](size_t at, const std::string& bytes) {
    return std::string(sent).replace(at, bytes.size(), bytes);
  };
  const auto int32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const auto int64 = [](int64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  const auto opening = [&](int32_t step, int32_t status, const std::string& card) {
    return sent.substr(0, 8) + int32(step) + int32(status) + int32(int32_t(card.size())) + card;
  };
  const std::string damaged = "Problem reading image, the file is damaged";
  const std::string undecoded = "Problem reading image, the file could not be decoded";
  const std::string card = "ZNAME2 is not 'BYTEPIX'";
  const auto notStarted = [&](const std::string& reason) {
    return "ZEPFITSX" + int32(int32_t(reason.size())) + reason;
  };
  const struct {
    std::string name, output, then, message;
  } cases[] = {
      {"as sent", sent, "", ""},
      {"cut short", sent.substr(0, sent.size() - 5), "", damaged},
      {"a byte more", sent + "x", "", damaged},
      {"another magic", with(0, "ZEPFITS1"), "", damaged},
      {"unknown step", with(8, int32(6)), "", damaged},
      {"a step without a status", with(8, int32(2)), "", damaged},
      {"a card of an image that opened", with(16, int32(1)), "", damaged},
      {"unknown bit depth", with(20, int32(12)), "", damaged},
      {"a wider image than its rows", with(28, int64(4)), "", damaged},
      {"an axis beyond the count", with(52, int64(5)), "", damaged},
      {"samples neither there nor not", with(80, int32(2)), "", damaged},
      {"an endless compression name", with(84, std::string(72, 'R')), "", damaged},
      {"failed opening", opening(1, 104, ""), "",
       "Problem opening file, status code = 104 (could not open the named file)"},
      {"failed opening at a card", opening(1, 414, card), "",
       "Problem opening file, status code = 414 (error uncompressing image)\n" + card},
      {"failed at the axes", opening(4, 233, ""), "",
       "Problem getting axes, status code = 233 (CHDU not an IMAGE extension)"},
      {"a card out of text", opening(1, 414, "ZNAME2\n"), "", damaged},
      {"failed opening, then more", opening(1, 414, "") + "x", "", damaged},
      {"failed in a row", sent.substr(0, rows) + int32(108), "",
       "Problem reading image, status code = 108 (error reading from FITS file)"},
      {"failed, then more", sent.substr(0, rows) + int32(108) + "x", "", damaged},
      {"status out of range", sent.substr(0, rows) + int32(-3), "", damaged},
      {"exit status", sent, "exit 3", undecoded},
      {"failed opening, exit status", opening(1, 104, ""), "exit 3", undecoded},
      {"killed", sent, "kill -SEGV $$", undecoded},
      {"killed opening", sent.substr(0, 30), "kill -SEGV $$", undecoded},
      // A decoder that could not set itself up says why, and nothing else.
      {"could not set itself up", notStarted("its reason"), "exit 2",
       "The FITS decoder could not start: its reason"},
      {"could not set itself up, then more", notStarted("its reason") + "x", "", damaged},
      {"a reason out of text", notStarted("its\nreason"), "", damaged},
      {"a reason cut short", notStarted("its reason").substr(0, 15), "", damaged},
      {"no reason", notStarted(""), "", damaged},
      {"stopped before a word", sent.substr(0, 5), "exit 3",
       "The FITS decoder could not start: it ended with status 3"},
  };
  const size_t descriptors = OpenDescriptors();
  for (const auto& c : cases) {
    std::ofstream(home / "output", std::ios::binary | std::ios::trunc) << c.output;
    FitsDecoder decoder;
    decoder.program =
        FakeDecoder(home / "decoder", "cat '" + (home / "output").string() + "'\n" + c.then);
    fpbuffer image = Marked();
    const char* text = ReadFits(image, good.string(), info, decoder);
    if (c.message.empty()) {
      EXPECT_EQ(text, nullptr) << c.name;
      ExpectSame(image, expected, c.name);
    } else {
      EXPECT_STREQ(text, c.message.c_str()) << c.name;
      ExpectMarked(image, c.name);
    }
  }
  // A decoder that never answers is stopped when its time is up: one that stalls on the
  // file could not decode it, one that stalls before it could not start.
  FitsDecoder silent;
  silent.program = FakeDecoder(home / "silent", "printf ZEPFITS2\nexec sleep 60");
  silent.seconds = 1;
  fpbuffer image = Marked();
  EXPECT_STREQ(ReadFits(image, good.string(), info, silent), undecoded.c_str());
  ExpectMarked(image, "silent");
  silent.program = FakeDecoder(home / "silent", "exec sleep 60");
  EXPECT_STREQ(ReadFits(image, good.string(), info, silent),
               "The FITS decoder could not start: it did not answer in time");
  ExpectMarked(image, "silent before a word");
  // Without the decoder, compressed images are refused rather than decoded here.
  std::ofstream(home / "plain") << "#!/bin/sh\n";
  for (const fs::path& missing : {home / "none", home / "plain"}) {
    FitsDecoder decoder;
    decoder.program = missing;
    EXPECT_STREQ(ReadFits(image, good.string(), info, decoder),
                 "Problem reading compressed image, zep-fitsdecode is missing");
    ExpectMarked(image, missing.string());
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_TRUE(NoChildren());
}

// Hostile compressed headers that once stopped the program inside the library never reach
// it in this process: a decoder that dies on them is a message, and the real one refuses
// parameters the library would take by position under another name.
TEST_F(FitsTest, CompressedFilesOpenOnlyInTheDecoder) {
  const fs::path regressions = fs::path(ZEP_SOURCE_DIR) / "fuzz/regressions/fits";
  const fs::path seed = fs::path(ZEP_SOURCE_DIR) / "fuzz/seeds/fits/u16rice.fits";
  const std::string rice = ReadBytes(seed);
  // The compressed image's parameters with a gap: no ZNAME1 or ZVAL1, the block size in
  // second place, where the library reads the bytes per pixel.
  std::string gap = WithCard(WithCard(rice, "ZNAME2", "'BLOCKSIZE'"), "ZVAL2", "0");
  for (const char* key : {"ZNAME1  ", "ZVAL1   "}) {
    gap.replace(gap.find(key, 2880), 80, std::string(80, ' '));
  }
  // A plain image first, then a compressed one: the file goes to the decoder whole.
  const std::string plain = ReadBytes(fs::path(ZEP_SOURCE_DIR) / "fuzz/seeds/fits/s16.fits");
  const std::string opening =
      "Problem opening file, status code = 414 (error uncompressing image)\n";
  const struct {
    std::string name, bytes, message;
  } cases[] = {
      {"block size renamed, 0", ReadBytes(regressions / "rice-block-size-renamed-zero.fits"),
       opening + "ZNAME1 is not 'BLOCKSIZE'"},
      {"HCompress labelled Rice", ReadBytes(regressions / "hcompress-labelled-rice.fits"),
       opening + "ZNAME1 is not 'BLOCKSIZE'"},
      {"bytes per pixel renamed", WithCard(rice, "ZNAME2", "'BYTEPIY'"),
       opening + "ZNAME2 is not 'BYTEPIX'"},
      {"parameters with a gap", gap, opening + "ZNAME2 is not 'BYTEPIX'"},
      {"a plain image, then a compressed one", plain + rice.substr(2880), ""},
  };
  const fs::path marker = home / "decoded";
  FitsDecoder dying;
  dying.program =
      FakeDecoder(home / "dying", "printf ZEPFITS2\ntouch '" + marker.string() + "'\nkill -FPE $$");
  for (const auto& c : cases) {
    std::ofstream(home / "hostile.fits", std::ios::binary | std::ios::trunc) << c.bytes;
    const std::string path = (home / "hostile.fits").string();
    fpbuffer image = Marked();
    ImageFileInfo info;
    fs::remove(marker);
    EXPECT_STREQ(ReadFits(image, path, info, dying),
                 "Problem reading image, the file could not be decoded")
        << c.name;
    EXPECT_TRUE(fs::exists(marker)) << c.name;
    ExpectMarked(image, c.name);
    const char* text = ReadFits(image, path, info);
    if (c.message.empty()) {
      EXPECT_EQ(text, nullptr) << c.name;
      EXPECT_EQ(info.text.substr(info.text.rfind('\n')), "\nCompression = None") << c.name;
      fpbuffer first = Marked();
      ASSERT_EQ(
          ReadFits(first, (fs::path(ZEP_SOURCE_DIR) / "fuzz/seeds/fits/s16.fits").string(), info),
          nullptr);
      ExpectSame(image, first, c.name);
    } else {
      EXPECT_STREQ(text, c.message.c_str()) << c.name;
      EXPECT_EQ(info.message, text) << c.name;
      ExpectMarked(image, c.name);
    }
  }
  // Labelled as what it is, the HCompress file reads: the label alone was refused.
  std::string hcompress = ReadBytes(regressions / "hcompress-labelled-rice.fits");
  hcompress = WithCard(hcompress, "ZCMPTYPE", "'HCOMPRESS_1'");
  std::ofstream(home / "hcompress.fits", std::ios::binary | std::ios::trunc) << hcompress;
  fpbuffer image = Marked();
  ImageFileInfo info;
  ASSERT_EQ(ReadFits(image, (home / "hcompress.fits").string(), info), nullptr);
  EXPECT_EQ(image.width, 16);
  for (int p = 0; p < 3; ++p) {
    for (int k = 0; k < 256; ++k) {
      ASSERT_NEAR(image.plane[p].x[k], float((p * 256 + k) * 7 % 1000) / 128.4980392f, 1e-4f);
    }
  }
}

namespace {
// A figure of this process's memory (VmSize, VmData) in kB.
uint64_t HeldKb(const std::string& figure) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(figure + ":", 0) == 0)
      return std::strtoull(line.c_str() + figure.size() + 1, nullptr, 10);
  }
  return 0;
}
}  // namespace

// The user's hard limits (ulimit -v, 16 GB above what a process of this build holds at
// start; ulimit -d; ulimit -t), each below the ceilings the decoder is given, are limits
// it keeps within rather than a reason to fail: a valid compressed file decodes under
// them. A decoder that cannot start or set itself up says so, and not that the file is bad.
TEST_F(FitsTest, TheDecoderKeepsWithinTheLimitsItInherits) {
  const fs::path good = home / "good.fit";
  ASSERT_EQ(WriteFits(TestImage(false), good.string(), 16, 1), nullptr);
  fpbuffer expected;
  ImageFileInfo info;
  ASSERT_EQ(ReadFits(expected, good.string(), info), nullptr) << info.message;
  const fs::path decoder = FitsDecoderPath();
  ASSERT_FALSE(decoder.empty());
  const uint64_t sixteen = uint64_t(16) << 20;  // kB
  ASSERT_GT(HeldKb("VmSize"), 0u);
  const std::string space = "ulimit -v " + std::to_string(HeldKb("VmSize") + sixteen);
  const std::string data = "ulimit -d " + std::to_string(HeldKb("VmData") + sixteen);
  const std::string time = "ulimit -t 100";
  const auto under = [&](const std::string& limits, const std::string& args) {
    FitsDecoder d;
    d.program = FakeDecoder(home / "limited",
                            limits + " || exit 99\nexec '" + decoder.string() + "' " + args);
    d.memory = uint64_t(1) << 40;
    d.seconds = 1000;
    return d;
  };
  for (const std::string& limits : {space, data, time, space + "; " + data + "; " + time}) {
    fpbuffer image = Marked();
    EXPECT_EQ(ReadFits(image, good.string(), info, under(limits, "\"$@\"")), nullptr)
        << limits << ": " << info.message;
    ExpectSame(image, expected, limits);
  }
  // A program the system cannot run, a decoder given too little memory to load, one given
  // arguments it cannot read, one that ends before a word.
  std::ofstream(home / "garbage") << "not a program\n";
  fs::permissions(home / "garbage", fs::perms::owner_all);
  const std::string notStarted = "The FITS decoder could not start: ";
  const struct {
    std::string name;
    FitsDecoder decoder;
    std::string message;  // empty: any reason
  } cases[] = {
      {"not a program", FitsDecoder{home / "garbage"}, notStarted + std::strerror(ENOEXEC)},
      {"no room to load", under("ulimit -v 1000", "\"$@\""), ""},
      {"unreadable arguments", under("true", "1 0 \"$3\""),
       notStarted + "its arguments are not MEMORY SECONDS FILE"},
      {"an early end", FitsDecoder{FakeDecoder(home / "early", "exit 3")},
       notStarted + "it ended with status 3"},
  };
  for (const auto& c : cases) {
    fpbuffer image = Marked();
    const char* text = ReadFits(image, good.string(), info, c.decoder);
    ASSERT_NE(text, nullptr) << c.name;
    if (c.message.empty()) {
      EXPECT_EQ(std::string(text).rfind(notStarted, 0), 0u) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, c.message) << c.name;
    }
    EXPECT_EQ(info.message, text) << c.name;
    ExpectMarked(image, c.name);
  }
  EXPECT_TRUE(NoChildren());
}

namespace {
// A header of cards (each padded to 80 columns) with its END, in whole blocks.
std::string HeaderOf(const std::vector<std::string>& cards) {
  std::string out;
  for (std::string card : cards) {
    card.resize(80, ' ');
    out += card;
  }
  out += "END" + std::string(77, ' ');
  out.resize((out.size() + 2879) / 2880 * 2880, ' ');
  return out;
}

// A card in the standard's fixed format: the value right-justified to column 30.
std::string Fixed(std::string key, const std::string& value) {
  key.resize(8, ' ');
  return key + "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

// The program's own process lets the library open a file only when the walk has proven
// every unit of it a plain image's, from cards written as the standard writes them. The
// spellings below of an extension that holds the crash payload (a Rice image whose block
// size the library divides by, 0) once reached the library here and killed the program;
// so did every other way of writing a card the walk reads. Each goes to the decoder (a
// stand-in that dies shows it went there), and with the real one each is a message that
// changes nothing; the plain file they are made from opens here.
TEST_F(FitsTest, OnlyFilesProvenPlainOpenInThisProcess) {
  const fs::path regressions = fs::path(ZEP_SOURCE_DIR) / "fuzz/regressions/fits";
  const std::string payload =
      ReadBytes(regressions / "rice-block-size-renamed-zero.fits").substr(2880);
  // A primary header without data and a 4 x 2 IMAGE extension: plain, so read here.
  const std::vector<std::string> primary = {Fixed("SIMPLE", "T"), Fixed("BITPIX", "8"),
                                            Fixed("NAXIS", "0"), Fixed("EXTEND", "T")};
  const std::vector<std::string> extension = {"XTENSION= 'IMAGE   '           / with a comment",
                                              Fixed("BITPIX", "8"),
                                              Fixed("NAXIS", "2"),
                                              Fixed("NAXIS1", "4"),
                                              Fixed("NAXIS2", "2"),
                                              Fixed("PCOUNT", "0"),
                                              Fixed("GCOUNT", "1")};
  std::string data = "\x01\x02\x03\x04\x05\x06\x07\x08";
  data.resize(2880, '\0');
  const auto file = [&](const std::vector<std::string>& p, const std::vector<std::string>& e) {
    return HeaderOf(p) + HeaderOf(e) + data;
  };
  struct Variant {
    std::string name, bytes;
    bool payload;  // carries it: the real decoder runs it too
  };
  std::vector<Variant> variants;
  for (const char* name :
       {"xtension-a3dtable.fits", "xtension-3dtable.fits", "xtension-leading-blank.fits",
        "xtension-unquoted.fits", "xtension-no-blank-after-equals.fits", "zimage-hierarch.fits",
        "zimage-false-then-true.fits", "random-groups-before-extension.fits"}) {
    variants.push_back({name, ReadBytes(regressions / name), true});
  }
  variants.push_back(
      {"the plain file, then the payload", file(primary, extension) + payload, true});
  // Every card the walk reads, in either unit, written otherwise than the standard does; a
  // second copy is given a value that would size the unit past the payload.
  struct Walked {
    bool inPrimary;
    std::string key, value, misleading;
  };
  const Walked walked[] = {
      {true, "SIMPLE", "T", "F"},
      {true, "BITPIX", "8", "-64"},
      {true, "NAXIS", "0", "1"},
      {true, "NAXIS1", "", "100000000"},
      {true, "GROUPS", "", "T"},
      {true, "PCOUNT", "", "100000000"},
      {true, "GCOUNT", "", "1000"},
      {true, "ZIMAGE", "", "F"},
      {false, "XTENSION", "'IMAGE'", "'BINTABLE'"},
      {false, "BITPIX", "8", "64"},
      {false, "NAXIS", "2", "3"},
      {false, "NAXIS1", "4", "100000000"},
      {false, "NAXIS2", "2", "100000000"},
      {false, "NAXIS3", "", "100000000"},
      {false, "PCOUNT", "0", "100000000"},
      {false, "GCOUNT", "1", "1000"},
      {false, "GROUPS", "", "T"},
      {false, "ZIMAGE", "", "T"},
  };
  for (const Walked& w : walked) {
    std::vector<std::string> unit = w.inPrimary ? primary : extension;
    const std::string where = (w.inPrimary ? " in the primary header" : " in the extension");
    const auto at = std::find_if(unit.begin(), unit.end(), [&](const std::string& c) {
      return c.rfind(w.key + " ", 0) == 0 || c.rfind(w.key + "=", 0) == 0;
    });
    std::string key = w.key;
    key.resize(8, ' ');
    std::vector<std::pair<std::string, std::vector<std::string>>> forms;
    const auto replaced = [&](const std::string& card) {
      std::vector<std::string> u = unit;
      if (at == unit.end()) {
        u.push_back(card);
      } else {
        u[size_t(at - unit.begin())] = card;
      }
      return u;
    };
    const auto added = [&](const std::string& card) {
      std::vector<std::string> u = unit;
      u.push_back(card);
      return u;
    };
    // The card in its place (or added, where the unit has none) in other spellings.
    const std::string value = w.value.empty() ? w.misleading : w.value;
    const std::string card = at == unit.end() ? Fixed(w.key, value) : *at;
    forms.push_back({"lower-case", replaced(Lower(card.substr(0, 8)) + card.substr(8))});
    forms.push_back({"after a blank", replaced(std::string(" ").append(card, 0, 79))});
    forms.push_back({"left-justified", replaced(key + "= " + value)});
    forms.push_back({"HIERARCH", replaced("HIERARCH " + w.key + " = " + value)});
    forms.push_back({"without the blank after =", replaced(key + "=" + card.substr(10))});
    // And a second copy, after the unit's other cards.
    forms.push_back({"repeated", added(Fixed(w.key, w.misleading))});
    forms.push_back({"repeated in lower case", added(Lower(Fixed(w.key, w.misleading)))});
    forms.push_back({"repeated with HIERARCH", added("HIERARCH " + w.key + " = " + w.misleading)});
    for (const auto& [form, cards] : forms) {
      const std::string bytes = w.inPrimary ? file(cards, extension) : file(primary, cards);
      variants.push_back({w.key + " " + form + where, bytes + payload, true});
      variants.push_back({w.key + " " + form + where + ", without the payload", bytes, false});
    }
  }
  // The END card as the library might still find it before the standard's.
  for (const std::string end : {"end", " END", "END     / the end", "HIERARCH END"}) {
    std::vector<std::string> p = primary;
    p.insert(p.begin() + 3, end);
    variants.push_back({"END as '" + end + "'", file(p, extension) + payload, true});
    variants.push_back({"END as '" + end + "', without the payload", file(p, extension), false});
  }
  // Anything after the data is a unit to prove, not something to skip.
  variants.push_back({"bytes after the data", file(primary, extension) + "x", false});

  const fs::path marker = home / "decoded";
  FitsDecoder dying;
  dying.program =
      FakeDecoder(home / "dying", "printf ZEPFITS2\ntouch '" + marker.string() + "'\nkill -FPE $$");
  const fs::path path = home / "variant.fits";
  for (const Variant& v : variants) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << v.bytes;
    fpbuffer image = Marked();
    ImageFileInfo info;
    fs::remove(marker);
    EXPECT_STREQ(ReadFits(image, path.string(), info, dying),
                 "Problem reading image, the file could not be decoded")
        << v.name;
    EXPECT_TRUE(fs::exists(marker)) << v.name;
    ExpectMarked(image, v.name);
    if (!v.payload) continue;
    // The real decoder: this process lives, and the image is as it was.
    const char* text = ReadFits(image, path.string(), info);
    ASSERT_NE(text, nullptr) << v.name;
    EXPECT_EQ(std::string(text).rfind("Problem ", 0), 0u) << v.name << ": " << text;
    ExpectMarked(image, v.name);
  }
  // The plain file they were made from opens here: the stand-in is never run.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << file(primary, extension);
  fpbuffer image = Marked();
  ImageFileInfo info;
  fs::remove(marker);
  ASSERT_EQ(ReadFits(image, path.string(), info, dying), nullptr) << info.message;
  EXPECT_FALSE(fs::exists(marker));
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 2);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(image.plane[0].x[k], float(k + 1)) << k;
}

namespace {
// A plain FITS file of cards (keyword, value) and samples of 8 bytes, big-endian.
std::string PlainFits(const std::vector<std::pair<std::string, std::string>>& cards,
                      const std::vector<int64_t>& samples) {
  std::string out;
  for (const auto& [key, value] : cards) {
    std::string card = key;
    card.resize(8, ' ');
    card += "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
    card.resize(80, ' ');
    out += card;
  }
  out += "END" + std::string(77, ' ');
  out.resize((out.size() + 2879) / 2880 * 2880, ' ');
  for (const int64_t v : samples) {
    for (int b = 7; b >= 0; --b) out += char(uint64_t(v) >> (8 * b) & 0xff);
  }
  out.resize((out.size() + 2879) / 2880 * 2880, '\0');
  return out;
}
}  // namespace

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

TEST_F(FitsTest, TheDecoderKeepsToItsMemory) {
  fpbuffer large(256, 256, 0x17);
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < large.n; ++k) large.plane[c].x[k] = float((k * 7 + c) % 256);
  }
  const fs::path path = home / "large.fit";
  ASSERT_EQ(WriteFits(large, path.string(), 16, 2), nullptr);
  FitsDecoder tight;
  tight.memory = 1;
  fpbuffer image = Marked();
  ImageFileInfo info;
  const char* text = ReadFits(image, path.string(), info, tight);
  ASSERT_NE(text, nullptr);
  // Where memory first runs out depends on the build (a sanitizer's allocator holds memory
  // it reserved at start, an optimised decoder needs its first allocation while opening):
  // the library's allocation status at whichever step, or the decoder ended by its limit.
  // Never a decoder that could not start, and never a picture.
  const std::string said = text;
  EXPECT_TRUE(said.rfind("Problem ", 0) == 0 &&
              (said.find(", status code = 113 (") != std::string::npos ||
               said == "Problem reading image, the file could not be decoded"))
      << said;
  ExpectMarked(image, "tight");
  ASSERT_EQ(ReadFits(image, path.string(), info), nullptr);
  EXPECT_EQ(image.width, 256);
}

TEST_F(FitsTest, WrittenFilesVerifyAndReadBackHereAndElsewhere) {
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
    EXPECT_EQ(theirs.kind, std::to_string(c.type == 20 ? 16 : c.type == 40 ? 32 : c.type));
    ASSERT_EQ(theirs.v.size(), 18u) << label;
    fpbuffer back = Marked();
    ImageFileInfo info;
    ASSERT_EQ(ReadFits(back, path.string(), info), nullptr) << label;
    ASSERT_EQ(back.width, 3);
    for (size_t e = 0; e < 18; ++e) {
      const float value = image.plane[e / 6].x[e % 6];
      const double scaled = value * c.scale;
      const double sample = c.type < 0 ? scaled : std::floor(scaled + 0.5);
      EXPECT_NEAR(theirs.v[e], sample, 1e-6 * std::max(1.0, scaled)) << label << " " << e;
      const double tolerance = (c.type < 0 ? 1e-6 : 0.5 / c.scale) + 2e-6 * value;
      EXPECT_NEAR(back.plane[e / 6].x[e % 6], value, tolerance) << label << " " << e;
    }
    if (c.compression == 0) {
      EXPECT_NE(info.text.find("Compression = None"), std::string::npos) << label;
    }
  }
  // Signed 32-bit samples never pass the program's full scale.
  fpbuffer bright = TestImage(false);
  bright.plane[0].x[0] = 255.0f;
  ASSERT_EQ(WriteFits(bright, (home / "full.fit").string(), 32, 0), nullptr);
  EXPECT_EQ(Dump(home / "full.fit").v[0], 214783647.0);
}

TEST_F(FitsTest, FloatFilesKeepEveryValueAndCompressionIsReported) {
  const fpbuffer image = TestImage(true);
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
    if (compression == 0 || compression == 2) {  // exact: uncompressed, and lossless GZIP
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 6; ++k) EXPECT_EQ(back.plane[c].x[k], image.plane[c].x[k]) << c << k;
      }
    }
  }
}

TEST_F(FitsTest, FailedWritesKeepThePreviousFile) {
  const fs::path path = home / "kept.fit";
  ASSERT_EQ(WriteFits(TestImage(false), path.string(), 8, 0), nullptr);
  const std::string before = ReadBytes(path);
  EXPECT_STREQ(WriteFits(TestImage(false), path.string(), 12, 0),
               "Can't create image, status = 211 (illegal BITPIX keyword value)");
  // PLIO holds non-negative integers only.
  fpbuffer negative = TestImage(false);
  negative.plane[0].x[0] = -100.0f;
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
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

TEST_F(FitsTest, BracketsInTheFolderNameAreNotFilterSyntax) {
  const fs::path folder = home / "a[1]";
  fs::create_directories(folder);
  ASSERT_STREQ(WriteFits(TestImage(false), (folder / "x.fit").string(), 20, 2), nullptr);
  fpbuffer back;
  ImageFileInfo info;
  EXPECT_EQ(ReadFits(back, (folder / "x.fit").string(), info), nullptr);
  EXPECT_FALSE(fs::exists(home / "a"));
}

TEST_F(FitsTest, OtherColourSpacesGoThroughRgb) {
  // A four-channel image is written as its RGB and read back into its own space.
  fpbuffer cmyk = TestImage(false);
  cmyk.convert(0x2007);
  const fs::path path = home / "cmyk.fit";
  ASSERT_EQ(WriteFits(cmyk, path.string(), -32, 0), nullptr);
  fpbuffer rgb;
  ImageFileInfo info;
  ASSERT_EQ(ReadFits(rgb, path.string(), info), nullptr);
  fpbuffer back(1, 1, 0x2007);
  ASSERT_EQ(ReadFits(back, path.string(), info), nullptr);
  ASSERT_EQ(back.channels, 4);
  const fpbuffer original = TestImage(false);
  for (int k = 0; k < 6; ++k) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb.plane[c].x[k], original.plane[c].x[k], 1e-3f);
    const fpixel4 q =
        back.fromrgb4(fpixel(rgb.plane[0].x[k], rgb.plane[1].x[k], rgb.plane[2].x[k]));
    EXPECT_EQ(back.plane[3].x[k], q.w);
  }
}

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

// PLIO tiles of every shape the writer makes: wide and narrow images, and heights that
// leave a short last tile, read back sample for sample. 16-bit samples are refused: the
// library's PLIO coder reads past its buffer on them.
TEST_F(FitsTest, PlioFilesOfAnyShapeWriteCleanlyAndReadBack) {
  const std::pair<int, int> sizes[] = {{311, 131}, {1, 9}, {9, 1}, {1, 300}, {300, 1},
                                       {8, 8},     {7, 3}, {2, 5}, {64, 1},  {1, 64}};
  const int type = 8;  // 32-bit samples at full scale are beyond PLIO's range
  for (const auto& [w, h] : sizes) {
    fpbuffer image(w, h, 0x17);
    for (int k = 0; k < w * h; ++k) {
      for (int c = 0; c < 3; ++c) image.plane[c].x[k] = float((k * 7 + c * 31) % 256);
    }
    const fs::path path = home / Format("plio_%d_%dx%d.fit", type, w, h);
    ASSERT_STREQ(WriteFits(image, path.string(), type, 4), nullptr) << w << "x" << h;
    fpbuffer back;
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
  EXPECT_FALSE(fs::exists(home / "plio16.fit"));
}
