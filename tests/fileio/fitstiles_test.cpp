#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
using FitsTilesTest = ZepTest;

namespace {
// A tile-compressed file of this program taken apart: the primary unit, the table's cards
// (END apart), its rows and its heap, which Bytes puts back together with the table's sizes
// to match. Its one column of tiles holds descriptors of a 4-byte count and offset.
struct Table {
  std::string primary;
  std::vector<std::string> cards;
  int64_t rowBytes = 0;
  std::string rows, heap;

  explicit Table(const std::string& file) {
    primary = file.substr(0, 2880);
    size_t at = 2880;
    for (; file.compare(at, 8, "END     ") != 0; at += 80) cards.push_back(file.substr(at, 80));
    const size_t data = (at / 2880 + 1) * 2880;
    rowBytes = Integer("NAXIS1");
    rows = file.substr(data, size_t(rowBytes * Integer("NAXIS2")));
    heap = file.substr(data + rows.size(), size_t(Integer("PCOUNT")));
  }

  std::vector<std::string>::iterator Find(const std::string& key) {
    return std::find_if(cards.begin(), cards.end(), [&](const std::string& c) {
      return Fixed(key, "").compare(0, 10, c, 0, 10) == 0;
    });
  }
  int64_t Integer(const std::string& key) { return std::stoll(Find(key)->substr(10, 20)); }
  void Set(const std::string& key, const std::string& value) { *Find(key) = Fixed(key, value); }

  // An empty column of tiles named name after the others: its descriptors all 0.
  void AddEmptyColumn(const std::string& name) {
    const int64_t n = Integer("TFIELDS") + 1;
    Set("TFIELDS", std::to_string(n));
    cards.insert(Find("TFORM1") + 1, {Fixed(Format("TTYPE%lld", (long long)n), "'" + name + "'"),
                                      Fixed(Format("TFORM%lld", (long long)n), "'1PB'")});
    std::string wider;
    for (size_t r = 0; r < rows.size(); r += size_t(rowBytes)) {
      wider += rows.substr(r, size_t(rowBytes)) + std::string(8, '\0');
    }
    rows = wider;
    rowBytes += 8;
  }

  // The count or offset (field 0 or 1) of tile number tile (from 1) in the first column.
  uint32_t Descriptor(int tile, int field) const {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) {
      v = v << 8 | uint8_t(rows[size_t((tile - 1) * rowBytes + 4 * field + b)]);
    }
    return v;
  }
  void SetDescriptor(int tile, int field, uint32_t v) {
    for (int b = 0; b < 4; ++b) {
      rows[size_t((tile - 1) * rowBytes + 4 * field + b)] = char(v >> (24 - 8 * b));
    }
  }
  int Tiles() const { return int(rows.size() / size_t(rowBytes)); }

  std::string Bytes() {
    Set("NAXIS1", std::to_string(rowBytes));
    Set("PCOUNT", std::to_string(heap.size()));
    std::string header;
    for (const std::string& c : cards) header += c;
    header += Card("END");
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::string data = rows + heap;
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return primary + header + data;
  }
};

// PLIO tiles, a row of a plane each, of an 8 x 2 picture: six tiles one after another.
std::string PlioTiles(const fs::path& path, fpbuffer& picture) {
  picture = Picture(8, 2, 0);
  EXPECT_EQ(WriteFits(picture, path.string(), 8, 4), nullptr);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kOverlap =
    "Problem opening file, status code = 414 (error uncompressing image)\n";
}  // namespace

// Header values that the library would divide by, index with, overrun a buffer on or
// allocate unchecked are refused before it sees them.
TEST_F(FitsTilesTest, DamagedCompressedHeadersAreRefusedCleanly) {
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

// The places of the tiles in the heap, at the boundary: tile 2 starting one byte inside
// tile 1 is refused, naming both; exactly after it, or one byte further (a byte of the heap
// between them), it reads the picture.
TEST_F(FitsTilesTest, TilesOneByteInsideAnotherAreRefusedAndAdjacentOnesRead) {
  fpbuffer picture;
  const Table tiles(PlioTiles(home / "plio.fit", picture));
  const uint32_t end = tiles.Descriptor(1, 1) + 2 * tiles.Descriptor(1, 0);  // 2-byte elements
  ASSERT_EQ(tiles.Descriptor(2, 1), end);
  const fs::path path = home / "moved.fit";
  for (const int shift : {-1, 0, 1}) {
    Table moved = tiles;
    if (shift < 0) moved.SetDescriptor(2, 1, end - 1);
    if (shift > 0) {
      moved.heap.insert(end, 1, '\x55');
      for (int t = 2; t <= moved.Tiles(); ++t) {
        moved.SetDescriptor(t, 1, moved.Descriptor(t, 1) + 1);
      }
    }
    Write(path, moved.Bytes());
    fpbuffer image = Marked();
    ImageFileInfo info;
    const char* text = ReadFits(image, path.string(), info);
    if (shift < 0) {
      EXPECT_STREQ(text, (kOverlap + Format("Tile 2 (heap byte %u) starts inside tile 1 (bytes %u "
                                            "to %u).",
                                            end - 1, tiles.Descriptor(1, 1), end - 1))
                             .c_str());
      ExpectMarked(image, "one byte inside");
    } else {
      ASSERT_EQ(text, nullptr) << shift << ": " << text;
      ExpectSame(image, picture, Format("%d", shift));
    }
  }
}

// The decoder finds the columns of tiles as the library finds them, by its own comparison of
// names, whatever their case: the data in a column of another spelling, with or without an
// empty column of the standard's spelling beside it, is the column the library decodes, so
// its tiles are checked: they read the picture, and one starting inside another is refused.
TEST_F(FitsTilesTest, TheColumnsOfTilesAreFoundWhateverTheirCase) {
  fpbuffer picture;
  const Table tiles(PlioTiles(home / "plio.fit", picture));
  const uint32_t end = tiles.Descriptor(1, 1) + 2 * tiles.Descriptor(1, 0);
  const fs::path path = home / "named.fit";
  for (const std::string name : {"COMPRESSED_DATA", "compressed_data", "Compressed_Data"}) {
    for (const std::string empty : {"", "GZIP_COMPRESSED_DATA", "UNCOMPRESSED_DATA"}) {
      const std::string what = name + (empty.empty() ? "" : " beside an empty " + empty);
      for (const bool overlap : {false, true}) {
        Table named = tiles;
        named.Set("TTYPE1", "'" + name + "'");
        if (!empty.empty()) named.AddEmptyColumn(empty);
        if (overlap) named.SetDescriptor(2, 1, end - 1);
        Write(path, named.Bytes());
        fpbuffer image = Marked();
        ImageFileInfo info;
        const char* text = ReadFits(image, path.string(), info);
        if (overlap) {
          EXPECT_STREQ(text, (kOverlap + Format("Tile 2 (heap byte %u) starts inside tile 1 "
                                                "(bytes %u to %u).",
                                                end - 1, tiles.Descriptor(1, 1), end - 1))
                                 .c_str())
              << what;
          ExpectMarked(image, what);
        } else {
          ASSERT_EQ(text, nullptr) << what << ": " << text;
          ExpectSame(image, picture, what);
        }
      }
    }
  }
}

// The library also takes a table's keywords from cards that name them otherwise than the
// standard writes them: a column name after HIERARCH, with its number as 01 or with "=" out
// of its column; the heap's start from any name that begins THEAP; the compression's
// keywords in lower case. Such a card would hide from the checks what the library uses (here
// a column of overlapping tiles, named beside an empty one the checks would take for the
// only column of tiles), so the file is refused, naming the card.
TEST_F(FitsTilesTest, KeywordsTheLibraryReadsOtherwiseThanTheChecksAreRefused) {
  fpbuffer picture;
  Table hidden(PlioTiles(home / "plio.fit", picture));
  const uint32_t end = hidden.Descriptor(1, 1) + 2 * hidden.Descriptor(1, 0);
  hidden.Set("TTYPE1", "'OTHER'");
  hidden.AddEmptyColumn("GZIP_COMPRESSED_DATA");
  hidden.SetDescriptor(2, 1, end - 1);
  const struct {
    std::string card, readAs;
  } cases[] = {
      {Card("HIERARCH TTYPE1 = 'COMPRESSED_DATA'"), "TTYPE1"},
      {Fixed("TTYPE01", "'COMPRESSED_DATA'"), "TTYPE1"},
      {Card("TTYPE1='COMPRESSED_DATA'"), "TTYPE1"},
      {Fixed("TFORM+1", "'1PB'"), "TFORM1"},
      {Fixed("THEAPX", "0"), "THEAP"},
      {Fixed("ztile1", "0"), "ZTILE1"},
      {Card("HIERARCH ZTILE2 = 0"), "ZTILE2"},
  };
  const fs::path path = home / "hidden.fit";
  for (const auto& c : cases) {
    Table t = hidden;
    t.cards.push_back(c.card);
    Write(path, t.Bytes());
    fpbuffer image = Marked();
    ImageFileInfo info;
    const std::string expected =
        kOverlap + Format("Card %d is read as %s", int(t.cards.size()), c.readAs.c_str());
    EXPECT_STREQ(ReadFits(image, path.string(), info), expected.c_str()) << c.card;
    ExpectMarked(image, c.card);
  }
  // The same table with its column named as the standard writes it is refused for its
  // overlapping tiles, and without the overlap it reads: the cards alone were refused above.
  Table named = hidden;
  named.Set("TTYPE1", "'COMPRESSED_DATA'");
  Write(path, named.Bytes());
  fpbuffer image = Marked();
  ImageFileInfo info;
  const char* text = ReadFits(image, path.string(), info);
  EXPECT_EQ(std::string(text ? text : "").rfind(kOverlap + "Tile 2 ", 0), 0u) << text;
  named.SetDescriptor(2, 1, end);
  Write(path, named.Bytes());
  ASSERT_EQ(ReadFits(image, path.string(), info), nullptr) << info.message;
  ExpectSame(image, picture, "named");
}

// The tiles proven are those the library decodes, as it names their column and reads their
// descriptors: a column named in any spelling the library takes (a long keyword, numbered
// with zeros, in lower case) holding overlapping tiles is refused before any is decoded,
// beside an empty column of tiles named as the standard writes it; without the overlap, a
// spelling the checks do not refuse for its card reads the very picture.
TEST_F(FitsTilesTest, TheTilesProvenAreTheOnesTheLibraryReads) {
  fpbuffer picture;
  Table base(PlioTiles(home / "plio.fit", picture));
  const uint32_t end = base.Descriptor(1, 1) + 2 * base.Descriptor(1, 0);
  base.AddEmptyColumn("GZIP_COMPRESSED_DATA");
  const struct {
    std::string card;
    bool mayBeRefusedForItsCard;
  } spellings[] = {
      {Card("TTYPE0000001= 'COMPRESSED_DATA'"), false},
      {Card("TTYPE00000001= 'COMPRESSED_DATA'"), false},
      {Card("TTYPE0001= 'compressed_data'"), false},
      {Fixed("TTYPE1", "'Compressed_Data'"), false},
      {Fixed("TTYPE01", "'COMPRESSED_DATA'"), true},
      {Card("HIERARCH TTYPE1 = 'COMPRESSED_DATA'"), true},
      {Card("TTYPE1='COMPRESSED_DATA'"), true},
  };
  const fs::path path = home / "spelled.fit";
  for (const auto& s : spellings) {
    for (const bool overlap : {true, false}) {
      Table t = base;
      *t.Find("TTYPE1") = s.card;
      if (overlap) t.SetDescriptor(2, 1, end - 1);
      Write(path, t.Bytes());
      fpbuffer image = Marked();
      ImageFileInfo info;
      const char* text = ReadFits(image, path.string(), info);
      const std::string said = text ? text : "";
      const std::string what = s.card + (overlap ? ", overlapping" : "");
      if (overlap) {
        EXPECT_EQ(said.rfind(kOverlap, 0), 0u) << what << ": " << said;
        ExpectMarked(image, what);
      } else if (s.mayBeRefusedForItsCard) {
        EXPECT_TRUE(text == nullptr || said.rfind(kOverlap + "Card ", 0) == 0) << what << said;
        if (!text) ExpectSame(image, picture, what);
      } else {
        ASSERT_EQ(text, nullptr) << what << ": " << said;
        ExpectSame(image, picture, what);
      }
    }
  }
}
