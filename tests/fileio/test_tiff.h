#pragma once
// Small TIFF files written with libtiff for the tests: samples contiguous or in separate
// planes, two rows to a strip, and the same sample values whatever the layout.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The stored sample of pixel (x, y) in channel c, as an integer of 16 bits.
inline int TestTiffSample(int x, int y, int c) {
  return (x * 7919 + y * 104729 + c * 31337) % 65536;
}

// The value a float file stores for that sample: negatives and fractions among them.
inline float TestTiffFloat(int x, int y, int c) {
  return float(TestTiffSample(x, y, c)) / 97.0f - 100.0f;
}

// Sets a test file's compression and its pieces: tiles of tile x tile pixels for a non-zero
// tile, else strips of two rows.
inline void SetTestTiffPieces(TIFF* tif, int compression, int tile) {
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(tile));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(tile));
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
  }
}

// Writes a w x h RGB (samples 3) or RGB with alpha (samples 4) file of 8 or 16-bit unsigned
// or 32-bit float samples; false when libtiff refused.
// A non-zero orientation is written as the file's Orientation tag, a non-zero fillOrder as its
// FillOrder (libtiff then reverses the bits of each byte it writes for FILLORDER_LSB2MSB).
// A non-zero tile (a multiple of 16) writes tiles of tile x tile pixels instead of strips.
inline bool WriteTestTiff(const std::filesystem::path& path, int w, int h, int bits, int samples,
                          bool separate, int compression = COMPRESSION_NONE, int orientation = 0,
                          int fillOrder = 0, int tile = 0) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  if (samples == 4) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  SetTestTiffPieces(tif, compression, tile);
  if (orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  if (fillOrder) TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder);
  const int perLine = separate ? 1 : samples;
  const size_t pixelBytes = size_t(perLine) * size_t(bits / 8);
  // A whole tile row of scanlines is made before the tiles across it are written.
  const int band = tile ? tile : 1, lineWidth = tile ? (w + tile - 1) / tile * tile : w;
  std::vector<uint8_t> lines(size_t(band) * size_t(lineWidth) * pixelBytes, 0), piece;
  bool ok = true;
  for (int plane = 0; plane < (separate ? samples : 1) && ok; ++plane) {
    for (int y = 0; y < h && ok; ++y) {
      uint8_t* const line = lines.data() + size_t(y % band) * size_t(lineWidth) * pixelBytes;
      for (int x = 0; x < w; ++x) {
        for (int k = 0; k < perLine; ++k) {
          const int c = separate ? plane : k;
          const size_t at = size_t(x) * size_t(perLine) + size_t(k);
          if (bits == 8) {
            line[at] = uint8_t(TestTiffSample(x, y, c) >> 8);
          } else if (bits == 16) {
            const uint16_t v = uint16_t(TestTiffSample(x, y, c));
            std::memcpy(line + 2 * at, &v, 2);
          } else {
            const float v = TestTiffFloat(x, y, c);
            std::memcpy(line + 4 * at, &v, 4);
          }
        }
      }
      if (!tile) {
        ok = TIFFWriteScanline(tif, line, uint32_t(y), uint16_t(plane)) == 1;
      } else if (y % tile == tile - 1 || y == h - 1) {
        const size_t rowBytes = size_t(tile) * pixelBytes;
        piece.assign(size_t(tile) * rowBytes, 0);
        for (int x0 = 0; x0 < w && ok; x0 += tile) {
          for (int r = 0; r <= y % tile; ++r) {
            std::memcpy(piece.data() + size_t(r) * rowBytes,
                        lines.data() + (size_t(r) * size_t(lineWidth) + size_t(x0)) * pixelBytes,
                        rowBytes);
          }
          ok = TIFFWriteTile(tif, piece.data(), uint32_t(x0), uint32_t(y - y % tile), 0,
                             uint16_t(plane)) > 0;
        }
      }
    }
  }
  TIFFClose(tif);
  return ok;
}

// Sets entry index of a strip or tile offsets or byte counts tag (273, 279, 324 or 325) in
// the first directory of a little-endian classic TIFF, whose entries are 16 or 32 bits as
// libtiff writes them; false when the file holds no such tag or entry.
inline bool PatchTestTiffStrile(const std::filesystem::path& path, uint16_t tag, uint32_t index,
                                uint32_t value) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  std::vector<uint8_t> b;
  for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(uint8_t(c));
  auto get = [&b](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | (at + size_t(i) < b.size() ? b[at + i] : 0);
    return v;
  };
  bool found = false;
  const size_t ifd = get(4, 4);
  for (uint32_t e = 0, n = get(ifd, 2); e < n && !found; ++e) {
    const size_t entry = ifd + 2 + 12 * size_t(e);
    const uint32_t type = get(entry + 2, 2), count = get(entry + 4, 4);
    if (get(entry, 2) != tag || index >= count || (type != 3 && type != 4)) continue;
    const size_t size = type == 3 ? 2 : 4;
    const size_t at = (count * size <= 4 ? entry + 8 : get(entry + 8, 4)) + index * size;
    found = at + size <= b.size() && std::fseek(f, long(at), SEEK_SET) == 0;
    for (size_t i = 0; i < size && found; ++i) {
      found = std::fputc(int(value >> (8 * i)) & 0xFF, f) != EOF;
    }
  }
  return std::fclose(f) == 0 && found;
}

// One entry of a directory made byte by byte: type 3 (SHORT) or 4 (LONG), or another of 4
// bytes or fewer whose one value is written as a SHORT (8, SSHORT). A place given is written
// as the entry's value field, and the values nowhere: the place the entry points at is the
// test's to fill.
struct TestTiffEntry {
  uint16_t tag, type;
  std::vector<uint32_t> values;
  std::optional<uint32_t> place = std::nullopt;
};

// Where TestTiffBytes puts the data.
constexpr uint32_t kTestTiffData = 4096;

// A little-endian classic TIFF made byte by byte, as other writers lay it out: its
// directory at byte 8 (the entries sorted by tag unless not sorted, the values that do not
// fit in an entry after it), zeros up to byte kTestTiffData, and data from there to the end
// of the file.
inline std::string TestTiffBytes(std::vector<TestTiffEntry> entries, const std::string& data,
                                 bool sorted = true) {
  if (sorted) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TestTiffEntry& a, const TestTiffEntry& b) { return a.tag < b.tag; });
  }
  const auto put = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
  };
  std::string b = std::string("II*") + '\0', values;
  put(b, 8, 4);
  put(b, uint32_t(entries.size()), 2);
  const size_t valuesAt = 8 + 2 + 12 * entries.size() + 4;
  for (const TestTiffEntry& e : entries) {
    const int size = e.type == 4 ? 4 : 2;
    put(b, e.tag, 2);
    put(b, e.type, 2);
    put(b, uint32_t(e.values.size()), 4);
    if (e.place) {
      put(b, *e.place, 4);
      continue;
    }
    std::string& to = e.values.size() * size_t(size) <= 4 ? b : values;
    if (&to == &values) put(b, uint32_t(valuesAt + values.size()), 4);
    const size_t start = to.size();
    for (uint32_t v : e.values) put(to, v, size);
    if (&to == &b) b.resize(start + 4, '\0');
  }
  put(b, 0, 4);
  b += values;
  if (b.size() > kTestTiffData) return {};
  b.resize(kTestTiffData, '\0');
  return b + data;
}

// A 2 x 3 RGB picture of 8-bit samples made byte by byte, a row to a strip, its strips at
// offsets (each of 6 bytes) and data from kTestTiffData on.
inline std::string TestTiffRgbStrips(const std::vector<uint32_t>& offsets,
                                     const std::string& data) {
  return TestTiffBytes({{256, 3, {2}},
                        {257, 3, {3}},
                        {258, 3, {8, 8, 8}},
                        {259, 3, {1}},
                        {262, 3, {2}},
                        {273, 4, offsets},
                        {277, 3, {3}},
                        {278, 3, {1}},
                        {279, 4, {6, 6, 6}}},
                       data);
}

// The red (c 0), green (1) or blue (2) value of index i in a test palette's colour map.
inline uint16_t TestTiffMap(int c, int i) { return uint16_t((i * (2 * c + 3) + 1000 * c) % 65536); }

// Writes a w x h palette picture of 16-bit indices (pixel (x, y) holds TestTiffSample(x, y, 0))
// and its colour map of 65536 colours (TestTiffMap), in strips of two rows or, for a non-zero
// tile (a multiple of 16), in tiles of tile x tile; false when libtiff refused.
inline bool WriteTestPaletteTiff(const std::filesystem::path& path, int w, int h,
                                 int compression = COMPRESSION_NONE, int tile = 0) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  std::vector<uint16_t> map[3];
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 65536; ++i) map[c].push_back(TestTiffMap(c, i));
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  SetTestTiffPieces(tif, compression, tile);
  const auto index = [](int x, int y) { return uint16_t(TestTiffSample(x, y, 0)); };
  bool ok = true;
  if (!tile) {
    std::vector<uint16_t> line(static_cast<size_t>(w));
    for (int y = 0; y < h && ok; ++y) {
      for (int x = 0; x < w; ++x) line[size_t(x)] = index(x, y);
      ok = TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) == 1;
    }
  } else {
    std::vector<uint16_t> piece(size_t(tile) * size_t(tile));
    for (int y0 = 0; y0 < h && ok; y0 += tile) {
      for (int x0 = 0; x0 < w && ok; x0 += tile) {
        for (int r = 0; r < tile; ++r) {
          for (int x = 0; x < tile; ++x) {
            const bool inside = x0 + x < w && y0 + r < h;
            piece[size_t(r) * size_t(tile) + size_t(x)] = inside ? index(x0 + x, y0 + r) : 0;
          }
        }
        ok = TIFFWriteTile(tif, piece.data(), uint32_t(x0), uint32_t(y0), 0, 0) > 0;
      }
    }
  }
  TIFFClose(tif);
  return ok;
}
