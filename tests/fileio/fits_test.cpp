#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fileio/fits.h"
#include "fileio/fitswalk.h"
#include "fileio/marked.h"
#include "fileio/picturememory.h"
#include "platform/format.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;
using FitsFileTest = ZepTest;

namespace {
const fs::path kRegressions = fs::path(ZEP_SOURCE_DIR) / "fuzz/regressions/fits";

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A picture of w x h whose samples differ from pixel to pixel and plane to plane, offset by
// seed so that two pictures differ everywhere.
fpbuffer Picture(int w, int h, int seed) {
  fpbuffer image(w, h, 0x17);
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < image.n; ++k) image.plane[c].x[k] = float((k * 37 + c * 50 + seed) % 256);
  }
  return image;
}

// What the walked hook does in a test, and the count of its runs; the hook is taken away
// again when the guard goes.
std::function<void(const std::string&)> afterWalk;
int walks = 0;
struct WalkedHook {
  explicit WalkedHook(std::function<void(const std::string&)> action) {
    afterWalk = std::move(action);
    walks = 0;
    SetFitsWalkedHook([](const std::string& path) {
      ++walks;
      afterWalk(path);
    });
  }
  ~WalkedHook() {
    SetFitsWalkedHook(nullptr);
    afterWalk = nullptr;
  }
};

// A stand-in for the decoder that dies as the crash payload would kill the program: a file
// that reaches it says so.
FitsDecoder DyingDecoder(const fs::path& folder) {
  const fs::path program = folder / "dying";
  std::ofstream(program) << "#!/bin/sh\nprintf ZEPFITS2\nkill -FPE $$\n";
  fs::permissions(program, fs::perms::owner_all);
  return FitsDecoder{program};
}
}  // namespace

// The program's own process lets the library parse a file only once its walk has proven it
// plain, and then the library parses the very bytes the walk read: a file replaced, grown or
// rewritten after the walk (here by a hook that runs between the walk and the parse, where a
// race would) never reaches it. The crash payload (a Rice image whose block size the library
// divides by) once killed the program this way. The user gets the picture that was proven.
TEST_F(FitsFileTest, TheLibraryParsesTheBytesTheWalkProved) {
  const fs::path path = home / "picture.fit", other = home / "other.fit";
  ASSERT_EQ(WriteFits(Picture(5, 3, 0), path.string(), 8, 0), nullptr);
  ASSERT_EQ(WriteFits(Picture(5, 3, 100), other.string(), 8, 0), nullptr);
  const std::string proven = ReadBytes(path), otherBytes = ReadBytes(other);
  const std::string payload = ReadBytes(kRegressions / "rice-block-size-renamed-zero.fits");
  const FitsDecoder dying = DyingDecoder(home);
  fpbuffer expected = Marked();
  ImageFileInfo info;
  // Read here: the dying decoder is never run.
  ASSERT_EQ(ReadFits(expected, path.string(), info, dying), nullptr) << info.message;
  const fpbuffer otherPicture = Picture(5, 3, 100);
  ASSERT_NE(expected.plane[0].x[1], otherPicture.plane[0].x[1]);

  const auto replaceWith = [&](const std::string& bytes) {
    return [&, bytes](const std::string& p) {
      Write(home / "new.fit", bytes);
      fs::rename(home / "new.fit", p);
    };
  };
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"replaced by another picture", replaceWith(otherBytes)},
      {"replaced by the crash payload", replaceWith(payload)},
      // Still being written: the payload's extension appended to the proven primary.
      {"grown by the payload's extension",
       [&](const std::string& p) {
         std::ofstream(p, std::ios::binary | std::ios::app) << payload.substr(2880);
       }},
      {"rewritten in place", [&](const std::string& p) { Write(p, otherBytes); }},
      {"emptied", [&](const std::string& p) { fs::resize_file(p, 0); }},
  };
  for (const auto& c : cases) {
    Write(path, proven);
    WalkedHook hook(c.change);
    fpbuffer image = Marked();
    EXPECT_EQ(ReadFits(image, path.string(), info, dying), nullptr) << c.name << info.message;
    EXPECT_EQ(walks, 1) << c.name;
    ExpectSame(image, expected, c.name);
  }
}

// The decoder too decodes the very bytes its walk checked: a good compressed file replaced
// after the walk by one whose tiles overlap (which the walk refuses) or by the crash
// payload (which would end this process) sends the good file's picture.
TEST_F(FitsFileTest, TheDecoderDecodesTheBytesItsWalkChecked) {
  const fs::path path = home / "rice.fit";
  ASSERT_EQ(WriteFits(Picture(8, 2, 0), path.string(), 16, 1), nullptr);
  const std::string good = ReadBytes(path);
  const auto decoded = [&]() {
    const fs::path sent = home / "sent";
    const int fd = open(sent.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(WriteDecodedFits(path.string(), fd));
    close(fd);
    return ReadBytes(sent);
  };
  const std::string expected = decoded();
  const std::string payload = ReadBytes(kRegressions / "rice-block-size-renamed-zero.fits");
  const std::string overlapping = ReadBytes(kRegressions / "plio-tile-inside-another.fits");
  for (const std::string* bytes : {&overlapping, &payload}) {
    Write(path, good);
    WalkedHook hook([&](const std::string& p) {
      Write(home / "new.fit", *bytes);
      fs::rename(home / "new.fit", p);
    });
    EXPECT_EQ(decoded(), expected);
    EXPECT_EQ(walks, 1);
  }
}

// A file is read whole before it is walked, so one that does not fit the memory available
// is refused as too large before anything else is allocated, plain or compressed alike. The
// picture must fit beside it: the whole is weighed once, the file's data counted as given
// back while the picture fills (read here) or the file gone before the decoder sends it.
TEST_F(FitsFileTest, TheFileAndThePictureMustFitTheMemoryTogether) {
  fpbuffer large(1000, 800, 0x17);
  for (int c = 0; c < 3; ++c) {
    uint32_t noise = 12345u + uint32_t(c);
    for (int k = 0; k < large.n; ++k) {
      noise = noise * 1664525u + 1013904223u;
      large.plane[c].x[k] = float(noise >> 24);
    }
  }
  // The float image and its bitmap, and a row being read.
  const uint64_t picture = PictureBytes(1000, 800, 3) + 1000 * 12;
  const fs::path path = home / "large.fit";
  for (const int compression : {0, 1}) {
    ASSERT_EQ(WriteFits(large, path.string(), 16, compression), nullptr);
    const uint64_t size = fs::file_size(path);
    ASSERT_GT(size, uint64_t(1) << 20) << compression;
    ASSERT_LT(size, picture) << compression;
    for (const uint64_t available : {size - 1, picture - 65536, picture + 65536}) {
      platform.memory.availPhys = available;
      const std::string what = Format("compression %d, %llu bytes available", compression,
                                      static_cast<unsigned long long>(available));
      fpbuffer image = Marked();
      ImageFileInfo info;
      const char* text = ReadFits(image, path.string(), info);
      if (available < picture) {
        EXPECT_STREQ(text, kOutOfMemoryText) << what;
        ExpectMarked(image, what);
      } else {
        EXPECT_EQ(text, nullptr) << what << ": " << text;
        EXPECT_EQ(image.width, 1000) << what;
      }
    }
  }
}

// A plain file is read plane by plane in this process, the file's bytes behind the rows
// read given back as the picture fills: every sample still comes exactly, grey or in colour,
// from a file of megabytes whose rows end inside the library's blocks.
TEST_F(FitsFileTest, ALargePlainFileReadsExactly) {
  const FitsDecoder dying = DyingDecoder(home);
  for (const int depth : {1, 3}) {
    fpbuffer large(1009, 701, 0x17);
    for (int c = 0; c < 3; ++c) {
      uint32_t noise = 777u + uint32_t(c);
      for (int k = 0; k < large.n; ++k) {
        noise = noise * 1664525u + 1013904223u;
        large.plane[c].x[k] = float(int32_t(noise)) / 65536.0f;
      }
    }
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

namespace {
// A card in the standard's fixed format: the value right-justified to column 30.
std::string Fixed(std::string key, const std::string& value) {
  key.resize(8, ' ');
  std::string card =
      key + "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
  card.resize(80, ' ');
  return card;
}

// A card written as it stands, blank to 80 columns.
std::string Card(std::string text) {
  text.resize(80, ' ');
  return text;
}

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

// The places of the tiles in the heap, at the boundary: tile 2 starting one byte inside
// tile 1 is refused, naming both; exactly after it, or one byte further (a byte of the heap
// between them), it reads the picture.
TEST_F(FitsFileTest, TilesOneByteInsideAnotherAreRefusedAndAdjacentOnesRead) {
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
TEST_F(FitsFileTest, TheColumnsOfTilesAreFoundWhateverTheirCase) {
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
TEST_F(FitsFileTest, KeywordsTheLibraryReadsOtherwiseThanTheChecksAreRefused) {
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
