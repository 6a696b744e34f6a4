#include "fileio/png.h"

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "../params/file_size_limit.h"
#include "fileio/deflatepieces.h"
#include "fileio/picturememory.h"
#include "fileio/rgbpixel.h"
#include "platform/parallel.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;
using PngTest = ZepTest;

namespace {
const char* kPython = "/usr/bin/python3";

struct Reference {
  int depth = 8;
  int width = 0, height = 0;
  std::vector<int> samples;  // R G B per pixel, top row first
};

// Decodes the files with Python's png module in one run.
std::map<std::string, Reference> ReferenceDecode(const std::vector<fs::path>& files,
                                                 const fs::path& dump) {
  std::string cmd = std::string(kPython) + " " + ZEP_SOURCE_DIR +
                    "/tests/fileio/reference/png_dump.py '" + dump.string() + "'";
  for (const fs::path& f : files) cmd += " '" + f.string() + "'";
  std::map<std::string, Reference> out;
  if (std::system(cmd.c_str()) != 0) return out;
  std::ifstream in(dump);
  std::string name;
  while (in >> name) {
    Reference r;
    in >> r.depth >> r.width >> r.height;
    r.samples.resize(size_t(r.width) * r.height * 3);
    for (int& v : r.samples) in >> v;
    out[name] = std::move(r);
  }
  return out;
}

bool HavePyPng() {
  return fs::exists(kPython) &&
         std::system((std::string(kPython) + " -c 'import png' 2>/dev/null").c_str()) == 0;
}
}  // namespace

TEST_F(PngTest, SuiteDecodesLikeAnIndependentDecoder) {
  if (!HavePyPng()) GTEST_SKIP() << "python3-png is not installed";
  const fs::path suite = TestData() / "pngsuite";
  ASSERT_TRUE(fs::exists(suite)) << suite;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".png" && name[0] != 'x') files.push_back(entry.path());
  }
  const auto reference = ReferenceDecode(files, home / "dump.txt");
  ASSERT_EQ(reference.size(), files.size());
  int compared = 0;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    fpbuffer image;
    ImageFileInfo info;
    LoadPng(image, file.string(), info);
    ASSERT_EQ(info.message, nullptr) << name;
    const Reference& ref = reference.at(name);
    ASSERT_EQ(ref.width, image.width) << name;
    ASSERT_EQ(ref.height, image.height) << name;
    ASSERT_EQ(ref.depth, info.bitsPerChannel == 16 ? 16 : 8) << name;
    int wrong = 0;
    for (int row = 0; row < image.height; ++row) {
      for (int i = 0; i < image.width; ++i) {
        const size_t k = size_t(image.height - 1 - row) * image.width + i;  // bottom-up
        const size_t r = (size_t(row) * image.width + i) * 3;
        for (int c = 0; c < 3; ++c) {
          const int theirs = ref.samples[r + c];
          // 16-bit samples: 65535 is 255.0 and 257 is 1.0, nothing rounded away.
          const float expected = ref.depth == 16 ? float(theirs * (1.0 / 257.0)) : float(theirs);
          wrong += image.plane[c].x[k] != expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << name;
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

TEST_F(PngTest, InterlacedFilesMatchTheirPlainTwinsSampleForSample) {
  const fs::path suite = TestData() / "pngsuite";
  int pairs = 0, deep = 0;
  for (const auto& entry : fs::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, 4, "basi") != 0) continue;
    const fs::path twin = suite / ("basn" + name.substr(4));
    ASSERT_TRUE(fs::exists(twin)) << name;
    fpbuffer a, b;
    ImageFileInfo ia, ib;
    LoadPng(a, entry.path().string(), ia);
    LoadPng(b, twin.string(), ib);
    ASSERT_EQ(ia.message, nullptr) << name;
    ASSERT_EQ(ib.message, nullptr) << name;
    EXPECT_NE(ia.text.find("(Interlaced)"), std::string::npos) << name;
    ASSERT_EQ(a.width, b.width) << name;
    ASSERT_EQ(a.height, b.height) << name;
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(std::memcmp(a.plane[c].x, b.plane[c].x, size_t(a.n) * sizeof(float)), 0) << name;
    }
    ++pairs;
    deep += ia.bitsPerChannel == 16;
  }
  EXPECT_GE(pairs, 15);
  EXPECT_GE(deep, 4);  // basi0g16, basi2c16, basi4a16, basi6a16
}

TEST_F(PngTest, CorruptFilesLeaveTheImageAndComplain) {
  const fs::path suite = TestData() / "pngsuite";
  for (const auto& entry : fs::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != 'x') continue;
    fpbuffer image(2, 2, 0x17);
    image.plane[0].x[0] = 42.0f;
    ImageFileInfo info;
    LoadPng(image, entry.path().string(), info);
    EXPECT_NE(info.message, nullptr) << name;
    EXPECT_EQ(image.width, 2) << name;
    EXPECT_EQ(image.plane[0].x[0], 42.0f) << name;
  }
  fpbuffer image;
  ImageFileInfo info;
  LoadPng(image, (home / "missing.png").string(), info);
  EXPECT_STREQ(info.message, "Problem Opening File!");
}

TEST_F(PngTest, InfoRecordDescribesTheFile) {
  fpbuffer image;
  ImageFileInfo info;
  LoadPng(image, (TestData() / "pngsuite" / "basn4a08.png").string(), info);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.colourType, 4);
  EXPECT_EQ(info.text,
            "\nUsed FDIB to load file.\nWidth = 32, Height = 32\nNumber of Channels = 2, Bits per "
            "Channel = 8\nColor Type = 4  (Gray with Alpha Channel), (Not Interlaced)");
  // Grey with alpha: three equal channels, alpha gone.
  for (int k = 0; k < image.n; ++k) {
    ASSERT_EQ(image.plane[0].x[k], image.plane[1].x[k]);
    ASSERT_EQ(image.plane[1].x[k], image.plane[2].x[k]);
  }
}

TEST_F(PngTest, WriteAndReadBack) {
  fpbuffer image(3, 2, 0x17);
  const float values[6][3] = {{300, 150, 60},
                              {0, 1, 2},
                              {255, 128, 7},
                              {-5, 10.4f, 10.6f},
                              {257 / 257.0f, 65535 / 257.0f, 3},
                              {12, 34, 56}};
  for (int k = 0; k < 6; ++k) {
    for (int c = 0; c < 3; ++c) image.plane[c].x[k] = values[k][c];
  }
  const std::string path8 = (home / "eight.png").string();
  ASSERT_EQ(WritePng(image, path8, 8, 9), nullptr);
  fpbuffer back;
  ImageFileInfo info;
  LoadPng(back, path8, info);
  ASSERT_EQ(info.message, nullptr);
  EXPECT_EQ(back.plane[0].x[0], 255.0f);  // hue kept: scaled by 255/300
  EXPECT_EQ(back.plane[1].x[0], 128.0f);
  EXPECT_EQ(back.plane[2].x[0], 51.0f);
  EXPECT_EQ(back.plane[0].x[3], 0.0f);
  EXPECT_EQ(back.plane[1].x[3], 10.0f);
  EXPECT_EQ(back.plane[2].x[3], 11.0f);
  EXPECT_EQ(back.plane[1].x[5], 34.0f);

  const std::string path16 = (home / "sixteen.png").string();
  ASSERT_EQ(WritePng(image, path16, 16, 0), nullptr);
  LoadPng(back, path16, info);
  EXPECT_EQ(info.bitsPerChannel, 16);
  EXPECT_FLOAT_EQ(back.plane[0].x[4], 1.0f);    // sample 257
  EXPECT_FLOAT_EQ(back.plane[1].x[4], 255.0f);  // sample 65535
  EXPECT_EQ(back.plane[1].x[5], 34.0f);         // whole grey levels survive 16 bits exactly
  if (fs::exists("/usr/bin/pngcheck")) {
    for (const std::string& p : {path8, path16}) {
      EXPECT_EQ(std::system(("/usr/bin/pngcheck -q " + p + " > /dev/null").c_str()), 0) << p;
    }
  }
  // The 16-bit samples as an independent decoder sees them, top row first: negatives to 0,
  // times 257, truncated.
  if (HavePyPng()) {
    const std::string dump = (home / "samples.txt").string();
    const std::string cmd =
        std::string(kPython) +
        " -c \"import png,sys; w,h,rows,i=png.Reader(filename=sys.argv[1]).read();"
        " print(i['bitdepth'], *[v for r in rows for v in r])\" " +
        path16 + " > " + dump;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dump);
    std::vector<int> v(19);
    for (int& x : v) in >> x;
    EXPECT_EQ(v[0], 16);
    const std::vector<int> top(v.begin() + 1, v.begin() + 10);
    EXPECT_EQ(top, (std::vector<int>{0, 2672, 2724, 257, 65535, 771, 3084, 8738, 14392}));
    const std::vector<int> bottom(v.begin() + 13, v.end());
    EXPECT_EQ(bottom, (std::vector<int>{0, 257, 514, 65535, 32896, 1799}));
  }
}

// Eight-bit rows are packed eight pixels at a time: every lane and the tail, in RGB and in
// spaces the rows are converted from, store the one-pixel byte rule of the pixel's RGB, on
// the values where the rule has a corner.
TEST_F(PngTest, EightBitSamplesAreTheByteRuleOfEveryPixel) {
  const auto& values = kByteRuleCorners;
  const int count = int(std::size(values)), width = 21;  // two lanes of eight and a tail
  for (const CSpaceCode code : {cspace::kRGB | 7, cspace::kHSV | 7, cspace::kCMYK | 15}) {
    fpbuffer image(width, count, code);
    for (int c = 0; c < image.channels; ++c) {
      for (size_t k = 0; k < size_t(image.n); ++k)
        image.plane[c].x[k] = values[(k * size_t(2 * c + 1) + size_t(c)) % size_t(count)];
    }
    const std::string path = (home / "rule.png").string();
    ASSERT_EQ(WritePng(image, path, 8, 6), nullptr) << code;
    fpbuffer back;
    ImageFileInfo info;
    LoadPng(back, path, info);
    ASSERT_EQ(info.message, nullptr);
    ASSERT_EQ(back.n, image.n);
    for (size_t k = 0; k < size_t(image.n); ++k) {
      const bytepixel want = bytepixel::fromfpixel(GetRgb(image, k));
      const float got[3] = {back.plane[0].x[k], back.plane[1].x[k], back.plane[2].x[k]};
      EXPECT_EQ(got[0], float(want.r)) << code << " at " << k;
      EXPECT_EQ(got[1], float(want.g)) << code << " at " << k;
      EXPECT_EQ(got[2], float(want.b)) << code << " at " << k;
    }
  }
}

TEST_F(PngTest, WriterRefusesBadSettingsWithoutTouchingFiles) {
  fpbuffer image(2, 2, 0x17);
  const std::string path = (home / "x.png").string();
  EXPECT_STREQ(WritePng(image, path, 12, 5), "Bit Depth Must be 8 or 16!");
  EXPECT_STREQ(WritePng(image, path, 8, 10), "Compression Must be Between 0 and 9!");
  EXPECT_FALSE(fs::exists(path));
  std::ofstream(path) << "previous";
  EXPECT_STREQ(WritePng(image, (home / "no" / "dir.png").string(), 8, 5),
               "Problem Opening File!\nNo such file or directory");
  EXPECT_EQ(ReadBytes(path), "previous");
}

namespace {
// A picture with flat parts, gradients, edges and noise, so that rows choose every filter
// and the encoder has work, or when busy noisy waves alone, like a photograph, where
// matches save nothing: the samples as stored (top row first, 16-bit ones big-endian) and
// the image that writes them.
struct Picture {
  int width = 0, height = 0, depth = 8;
  std::vector<uint8_t> stored;
  fpbuffer image;
};

uint32_t PixelHash(int x, int y) {
  uint32_t hash = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
  hash = (hash ^ (hash >> 16)) * 0x7feb352du;
  hash = (hash ^ (hash >> 15)) * 0x846ca68bu;
  return hash ^ (hash >> 16);
}

// The picture whose samples, on the 0-1 scale, value(x, y, c) gives.
template <class Value>
Picture FromValues(int w, int h, int depth, Value value) {
  Picture p;
  p.width = w;
  p.height = h;
  p.depth = depth;
  p.image = fpbuffer(w, h, 0x17);
  const int top = depth == 16 ? 65535 : 255;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int s = std::clamp(int(value(x, y, c) * top), 0, top);
        const size_t k = size_t(h - 1 - y) * size_t(w) + size_t(x);  // bottom-up
        p.image.plane[c].x[k] = depth == 16 ? FromWordSample(uint16_t(s)) : float(s);
        if (depth == 16) p.stored.push_back(uint8_t(s >> 8));
        p.stored.push_back(uint8_t(s));
      }
    }
  }
  return p;
}

Picture MakePicture(int w, int h, int depth, double noise = 1.0, bool busy = false) {
  return FromValues(w, h, depth, [&](int x, int y, int c) {
    if (!busy && (y / 7) % 4 == 0) return 0.3 + 0.1 * c;                         // flat
    if (!busy && x < w / 3) return double(x + y * (c + 1)) / double(w + 3 * h);  // gradient
    return 0.5 + 0.3 * std::sin(0.05 * x * (c + 1) + 0.031 * y) +
           noise * 0.1 * (double((PixelHash(x, y) >> (8 * c)) & 255) / 255.0 - 0.5);
  });
}

// A noisy picture of an eighth of the sides enlarged bilinearly, as an enlargement or a
// blur leaves a photograph: smooth, with short matches everywhere.
Picture MakeEnlarged(int w, int h, int depth) {
  const auto small = [](int x, int y, int c) {
    return 0.5 + 0.25 * std::sin(0.02 * x + 0.5 * c) * std::cos(0.03 * y) +
           0.2 * (double((PixelHash(x, y) >> (8 * c)) & 255) / 255.0 - 0.5);
  };
  return FromValues(w, h, depth, [&](int x, int y, int c) {
    const int x0 = x / 8, y0 = y / 8;
    const double fx = (x % 8) / 8.0, fy = (y % 8) / 8.0;
    return (1 - fy) * ((1 - fx) * small(x0, y0, c) + fx * small(x0 + 1, y0, c)) +
           fy * ((1 - fx) * small(x0, y0 + 1, c) + fx * small(x0 + 1, y0 + 1, c));
  });
}

// Rectangles of flat colour on a flat ground, as a chart or a screenshot.
Picture MakeGraphic(int w, int h) {
  return FromValues(w, h, 8, [](int x, int y, int c) {
    for (int i = 0; i < 40; ++i) {
      const uint32_t r = PixelHash(i, 7);
      const int x0 = int(r % 1400), y0 = int((r >> 11) % 900);
      if (x >= x0 && x < x0 + 30 + int(r % 311) && y >= y0 && y < y0 + 20 + int(r % 201)) {
        return double((r >> (8 * c)) & 255) / 255.0;
      }
    }
    return 0.96;
  });
}

// A chart: a grid, bars and four curves that wander across it.
Picture MakeChart(int w, int h) {
  static const int kColours[4][3] = {{40, 80, 200}, {60, 160, 40}, {200, 60, 30}, {150, 30, 150}};
  std::vector<double> curves[4];
  for (int s = 0; s < 4; ++s) {
    double walk = 0.0, sum = 0.0;
    for (int x = 0; x < w; ++x) {
      walk += (double(PixelHash(x, 11 + s) % 1000u) / 1000.0 - 0.5) * 5.0;
      curves[s].push_back(walk);
      sum += walk;
    }
    for (double& y : curves[s]) y += h * (0.3 + 0.1 * s) - sum / w;
  }
  return FromValues(w, h, 8, [&](int x, int y, int c) {
    int v = x % 250 < 2 || y % 200 < 2 ? 220 : 255;
    const int bar = x / 250, barTop = h - ((bar * 7919) % (h / 2) + h / 10);
    if (x >= bar * 250 + 60 && x < bar * 250 + 180 && y >= barTop) v = kColours[bar % 4][c];
    for (int s = 0; s < 4; ++s) {
      if (std::abs(y - curves[s][size_t(x)]) < 3.0) v = kColours[s][c];
    }
    return (v + 0.5) / 255.0;
  });
}

// The samples of an image read back, as a file of that depth stores them.
std::vector<uint8_t> Stored(const fpbuffer& image, int depth) {
  std::vector<uint8_t> out;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float f = image.plane[c].x[size_t(image.height - 1 - y) * image.width + x];
        const long s = std::lround(depth == 16 ? f * 257.0 : f);
        if (depth == 16) out.push_back(uint8_t(s >> 8));
        out.push_back(uint8_t(s));
      }
    }
  }
  return out;
}

// The zlib stream of a PNG file's IDAT chunks, inflated: a filter type byte and the filtered
// bytes of each row.
std::string Inflated(const std::string& file) {
  std::string zdata;
  for (size_t at = 8; at + 12 <= file.size();) {
    const auto* b = reinterpret_cast<const uint8_t*>(file.data() + at);
    const size_t n = (size_t(b[0]) << 24) | (size_t(b[1]) << 16) | (size_t(b[2]) << 8) | b[3];
    if (file.compare(at + 4, 4, "IDAT") == 0) zdata.append(file, at + 8, n);
    at += n + 12;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "";
  std::string out;
  char buffer[65536];
  z.next_in = reinterpret_cast<Bytef*>(zdata.data());
  z.avail_in = uInt(zdata.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END && z.avail_in == 0 ? out : "bad zlib stream";
}

// libpng's part of writing, apart so that its longjmp on an error skips no object.
bool LibpngEncode(png_structp png, png_infop info, std::FILE* f, const Picture& p, int level,
                  png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), p.depth, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// The stored rows written by libpng as it writes them by default (adaptive filtering).
bool WriteWithLibpng(const std::string& path, const Picture& p, int level) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<png_bytep> rows(size_t(p.height));
  const size_t rowBytes = size_t(p.width) * 3 * size_t(p.depth / 8);
  for (int y = 0; y < p.height; ++y) {
    rows[size_t(y)] = const_cast<png_bytep>(p.stored.data() + rowBytes * size_t(y));
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = LibpngEncode(png, info, f, p, level, rows.data());
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

// What Pillow or the pure png module decode the files to, by file: a line "depth width
// height", then the samples as stored.
std::map<std::string, std::string> IndependentSamples(const std::vector<std::string>& files) {
  std::map<std::string, std::string> out;
  std::string cmd =
      std::string(kPython) + " " + ZEP_SOURCE_DIR + "/tests/fileio/reference/png_samples.py";
  for (const std::string& f : files) cmd += " '" + f + "'";
  if (std::system(cmd.c_str()) != 0) return out;
  for (const std::string& f : files) {
    std::ifstream in(f + ".samples", std::ios::binary);
    out[f].assign(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

bool HaveIndependentDecoders() {
  return fs::exists(kPython) &&
         std::system((std::string(kPython) + " -c 'import png, numpy, PIL' 2>/dev/null").c_str()) ==
             0;
}
}  // namespace

TEST_F(PngTest, WrittenFilesDecodeToTheSamplesWritten) {
  struct Case {
    int w, h, depth, level;
    bool busy = false;
    size_t pieces = kPngPieceBytes;
  };
  // Single pixels, rows and columns (where libpng narrows the filters), odd sizes, and
  // pictures of many deflate pieces and more than one band of rows; busy ones, whose pieces
  // are coded as literals alone. Small pieces make many of each kind, and many bands, in a
  // small picture.
  const Case cases[] = {{1, 1, 8, 9},
                        {1, 1, 16, 0},
                        {1, 53, 8, 6},
                        {53, 1, 16, 9},
                        {97, 61, 8, 0},
                        {97, 61, 16, 9},
                        {640, 400, 16, 9},
                        {1100, 1300, 8, 0},
                        {1100, 1300, 8, 1},
                        {1100, 1300, 16, 9},
                        {1500, 1100, 8, 9, true},
                        {900, 700, 16, 6, true},
                        {900, 700, 8, 9, false, 100000},
                        {900, 700, 16, 9, true, 100000},
                        {97, 61, 8, 9, false, 1000},
                        {120, 50, 8, 4, false, 61}};
  std::vector<std::string> paths;
  std::vector<Picture> pictures;
  for (const Case& c : cases) {
    const std::string path = (home / ("p" + std::to_string(paths.size()) + ".png")).string();
    Picture p = MakePicture(c.w, c.h, c.depth, 1.0, c.busy);
    ASSERT_EQ(WritePngInPieces(p.image, path, c.depth, c.level, c.pieces), nullptr) << path;
    fpbuffer back;
    ImageFileInfo info;
    LoadPng(back, path, info);
    ASSERT_EQ(info.message, nullptr) << path;
    EXPECT_EQ(info.bitsPerChannel, c.depth);
    EXPECT_EQ(back.width, c.w);
    EXPECT_EQ(back.height, c.h);
    EXPECT_TRUE(Stored(back, c.depth) == p.stored) << path;
    if (fs::exists("/usr/bin/pngcheck")) {
      EXPECT_EQ(std::system(("/usr/bin/pngcheck -q " + path + " > /dev/null").c_str()), 0) << path;
    }
    paths.push_back(path);
    pictures.push_back(std::move(p));
  }
  if (!HaveIndependentDecoders()) GTEST_SKIP() << "python3-png, -numpy or -pil is missing";
  const auto decoded = IndependentSamples(paths);
  ASSERT_EQ(decoded.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const Picture& p = pictures[i];
    const std::string expected = std::to_string(p.depth) + " " + std::to_string(p.width) + " " +
                                 std::to_string(p.height) + "\n" +
                                 std::string(p.stored.begin(), p.stored.end());
    EXPECT_TRUE(decoded.at(paths[i]) == expected) << paths[i];
  }
}

TEST_F(PngTest, RowsAreFilteredAsLibpngFiltersThem) {
  // The filtered rows themselves, filter type bytes included, equal libpng's.
  std::set<int> types;
  for (const auto& [w, h] : {std::pair{1, 1}, {1, 9}, {9, 1}, {61, 47}, {200, 3}}) {
    for (int depth : {8, 16}) {
      const Picture p = MakePicture(w, h, depth);
      const std::string ours = (home / "ours.png").string(),
                        theirs = (home / "libpng.png").string();
      ASSERT_EQ(WritePng(p.image, ours, depth, 6), nullptr);
      ASSERT_TRUE(WriteWithLibpng(theirs, p, 6));
      const std::string a = Inflated(ReadBytes(ours)), b = Inflated(ReadBytes(theirs));
      ASSERT_EQ(a.size(), size_t(h) * (size_t(w) * 3 * (depth / 8) + 1)) << w << "x" << h;
      const size_t line = a.size() / size_t(h);
      for (int y = 0; y < h; ++y) {
        ASSERT_EQ(a.compare(size_t(y) * line, line, b, size_t(y) * line, line), 0)
            << w << "x" << h << " depth " << depth << " row " << y << ": filter "
            << int(a[size_t(y) * line]) << ", libpng's " << int(b[size_t(y) * line]);
        types.insert(a[size_t(y) * line]);
      }
    }
  }
  // The fixture makes every filter win somewhere.
  EXPECT_EQ(types.size(), 5u) << testing::PrintToString(types);
}

namespace {
// A PNG file of an RGB header of the given sides and a row of zeros of data.
std::string HeaderOnly(uint32_t w, uint32_t h) {
  std::string file("\x89PNG\r\n\x1a\n", 8);
  const auto chunk = [&file](const char* type, const std::string& data) {
    std::string body(type, 4);
    body += data;
    const auto big = [](uint32_t v) {
      return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    file += big(uint32_t(data.size())) + body + big(uint32_t(crc));
  };
  std::string ihdr;
  for (uint32_t v : {w, h}) ihdr += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk("IHDR", ihdr);
  chunk("IDAT", std::string("\x78\x01\x63\x00\x00\x00\x01\x00\x01", 9));
  chunk("IEND", "");
  return file;
}
}  // namespace

TEST_F(PngTest, SidesPastLibpngsDefaultLimitAreReadAndHeadersPastMemoryRefused) {
  // libpng's default limit of a million pixels a side is none of this program's: such
  // pictures read whole, as the other readers read them.
  for (const auto& [w, h, depth] : {std::tuple{1000001, 1, 8}, {1000001, 2, 16}, {1, 1000001, 8}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << depth << " bits");
    const Picture p = MakePicture(w, h, depth);
    const std::string path = (home / "wide.png").string();
    ASSERT_EQ(WritePng(p.image, path, depth, 1), nullptr);
    fpbuffer back;
    ImageFileInfo info;
    LoadPng(back, path, info);
    ASSERT_EQ(info.message, nullptr);
    EXPECT_TRUE(Stored(back, depth) == p.stored);
  }
  // Sides whose rows alone pass the memory available, and more pixels than a picture may
  // have: refused from the header, before libpng or the reader allocates, the image kept.
  const struct {
    uint32_t w, h;
    const char* message;
  } cases[] = {{0x7FFFFFFF, 1, kOutOfMemoryText},
               {1, 0x7FFFFFFF, kOutOfMemoryText},
               {65536, 32768, "Unspecified Problem!"}};
  for (const auto& c : cases) {
    const std::string path = (home / "header.png").string();
    std::ofstream(path, std::ios::binary) << HeaderOnly(c.w, c.h);
    fpbuffer image(2, 2, 0x17);
    image.plane[0].x[0] = 42.0f;
    ImageFileInfo info;
    LoadPng(image, path, info);
    EXPECT_STREQ(info.message, c.message) << c.w << " x " << c.h;
    EXPECT_EQ(info.width, int32_t(c.w));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.plane[0].x[0], 42.0f);
  }
}

TEST_F(PngTest, LevelNineFilesAreNoLargerThanLibpngsLevelNine) {
  // Busy pictures like the resized photographs users save, noisy ones, enlargements, flat
  // graphics, a chart and 16-bit samples, at the level of the settings: libpng deflates with
  // zlib's level 9.
  const struct {
    const char* name;
    Picture picture;
  } cases[] = {{"busy", MakePicture(1500, 1000, 8, 0.3)},
               {"noisy", MakePicture(1500, 1000, 8, 1.0, true)},
               {"flat, gradients and waves", MakePicture(1500, 1000, 8, 0.0)},
               {"enlarged", MakeEnlarged(1500, 1000, 8)},
               {"graphic", MakeGraphic(1500, 1000)},
               {"chart", MakeChart(1500, 1000)},
               {"16-bit", MakePicture(1000, 700, 16, 0.3, true)}};
  for (const auto& c : cases) {
    const std::string ours = (home / "ours.png").string(), theirs = (home / "libpng.png").string();
    ASSERT_EQ(WritePng(c.picture.image, ours, c.picture.depth, 9), nullptr);
    ASSERT_TRUE(WriteWithLibpng(theirs, c.picture, 9));
    EXPECT_LE(fs::file_size(ours), fs::file_size(theirs)) << c.name;
  }
}

namespace {
std::thread::id savingThread;
void RefuseOnWorkers() {
  if (std::this_thread::get_id() != savingThread) throw std::bad_alloc();
}
void RefuseAll() { throw std::bad_alloc(); }
}  // namespace

TEST_F(PngTest, GraphicsRowsInOtherFormsDecodeExactlyOnAnyThreads) {
  // A flat graphic's pieces write their whole rows unfiltered or all Up where that deflates
  // smaller: the file decodes to the samples, some rows' filters differ from the adaptive
  // choice, and the bytes are the same on 1 and 3 threads and with the workers refused
  // memory. Odd piece sizes cut rows and bands of rows at every place.
  //
  // The chart's marks come again seven rows on and fill the first eight pieces of 23 rows
  // and the tenth, which write them unfiltered; the other rows are the same ramp, which the
  // adaptive filter writes as zeros. The first matches of a piece reach back into the rows
  // of the piece before as that piece wrote them, across a band of pieces and within one.
  const Picture graphic = MakeGraphic(1500, 1000);
  const Picture chart = FromValues(1500, 1000, 8, [](int x, int y, int c) {
    if (y >= 184 && (y < 207 || y >= 230)) return double(x % 256) / 255.0;
    return x < 60 ? double((PixelHash(x + 60 * (y % 7), c) & 255)) / 255.0 : 0.96;
  });
  const std::string path = (home / "graphic.png").string(), other = (home / "other.png").string();
  savingThread = std::this_thread::get_id();
  for (const auto& [p, pieces] : {std::pair{&graphic, size_t(65536 + 7)},
                                  {&graphic, size_t(100003)},
                                  {&graphic, kPngPieceBytes},
                                  {&chart, size_t(23 * 4501)},
                                  {&chart, kPngPieceBytes}}) {
    SCOPED_TRACE(pieces);
    ASSERT_EQ(WritePng(p->image, other, 8, 6), nullptr);
    const std::string adaptive = Inflated(ReadBytes(other));
    const size_t line = 1500 * 3 + 1;
    SetParallelThreads(1);
    ASSERT_EQ(WritePngInPieces(p->image, path, 8, 9, pieces), nullptr);
    const std::string bytes = ReadBytes(path);
    SetParallelThreads(3);
    ASSERT_EQ(WritePngInPieces(p->image, other, 8, 9, pieces), nullptr);
    EXPECT_EQ(ReadBytes(other), bytes);
    SetDeflateMemoryHook(RefuseOnWorkers);
    ASSERT_EQ(WritePngInPieces(p->image, other, 8, 9, pieces), nullptr);
    SetDeflateMemoryHook(nullptr);
    SetParallelThreads(0);
    EXPECT_EQ(ReadBytes(other), bytes);
    fpbuffer back;
    ImageFileInfo info;
    LoadPng(back, path, info);
    ASSERT_EQ(info.message, nullptr);
    EXPECT_TRUE(Stored(back, 8) == p->stored);
    if (fs::exists("/usr/bin/pngcheck")) {
      EXPECT_EQ(std::system(("/usr/bin/pngcheck -q " + path + " > /dev/null").c_str()), 0);
    }
    const std::string rows = Inflated(bytes);
    ASSERT_EQ(rows.size(), adaptive.size());
    size_t reformed = 0;
    for (size_t at = 0; at < rows.size(); at += line) reformed += rows[at] != adaptive[at];
    EXPECT_GT(reformed, 0u);
  }
}

TEST_F(PngTest, FailedWriteKeepsThePreviousFile) {
  // The disk fills during the writes, or only at the last flush of a small file.
  const struct {
    int w, h;
    uint64_t limit;
  } cases[] = {{400, 300, 20000}, {8, 8, 60}};
  fs::create_directory(home / "out");
  const std::string path = (home / "out" / "kept.png").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    const Picture p = MakePicture(c.w, c.h, 16);
    std::ofstream(path) << "previous";
    {
      const FileSizeLimit limit(c.limit);
      EXPECT_STREQ(WritePng(p.image, path, 16, 1), "Problem writing PNG file!\nFile too large");
    }
    EXPECT_EQ(ReadBytes(path), "previous");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(home / "out")) ++files;
    EXPECT_EQ(files, 1u);  // no temporary left beside it
  }
}

TEST_F(PngTest, SaveShortOfMemoryUsesFewerThreadsOrSaysItIsMemory) {
  // Memory refused to the coders of every thread but the saving one: the same file, made
  // on that thread. Refused everywhere: the system's message, and the previous file kept.
  const Picture p = MakePicture(700, 500, 8, 0.3);
  const std::string path = (home / "kept.png").string(), whole = (home / "whole.png").string();
  savingThread = std::this_thread::get_id();
  SetParallelThreads(4);
  ASSERT_EQ(WritePngInPieces(p.image, whole, 8, 9, 100000), nullptr);
  SetDeflateMemoryHook(RefuseOnWorkers);
  EXPECT_EQ(WritePngInPieces(p.image, path, 8, 9, 100000), nullptr);
  SetDeflateMemoryHook(nullptr);
  EXPECT_EQ(ReadBytes(path), ReadBytes(whole));
  std::ofstream(path) << "previous";
  SetDeflateMemoryHook(RefuseAll);
  EXPECT_STREQ(WritePngInPieces(p.image, path, 8, 9, 100000), kOutOfMemoryText);
  SetDeflateMemoryHook(nullptr);
  SetParallelThreads(0);
  EXPECT_EQ(ReadBytes(path), "previous");
}
