#include "fileio/fitstiles.h"

#include <fitsio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fileio/byteranges.h"
#include "platform/format.h"
#include "platform/platform.h"

namespace {
// The columns a compressed image's tiles may be read from.
constexpr const char* kTileColumns[] = {"COMPRESSED_DATA", "GZIP_COMPRESSED_DATA",
                                        "UNCOMPRESSED_DATA"};

// Whether the library takes a column of this name for tiles: it finds those columns by its
// own comparison of names, without regard to case, so the comparison here is its own.
bool TileColumn(const std::string& name) {
  char column[FLEN_VALUE] = "";
  std::strncpy(column, name.c_str(), sizeof column - 1);
  for (const char* tiles : kTileColumns) {
    char wanted[FLEN_VALUE] = "";
    std::strncpy(wanted, tiles, sizeof wanted - 1);
    int match = 0, exact = 0;
    fits_compare_str(wanted, column, CASEINSEN, &match, &exact);
    if (match) return true;
  }
  return false;
}

// A card's name as the library reads it: after "HIERARCH " the words up to the first "=",
// otherwise the first eight columns up to a blank or "=".
std::string LibraryName(const char* card) {
  const char* const end = card + 80;
  if (std::strncmp(card, "HIERARCH ", 9) == 0) {
    const char* equals = std::find(card, end, '=');
    if (equals == end) return "HIERARCH";
    const char* from = card + 9;
    while (from < equals && *from == ' ') ++from;
    const char* to = equals;
    while (to > from && to[-1] == ' ') --to;
    return std::string(from, to);
  }
  size_t n = 0;
  while (n < 8 && card[n] != ' ' && card[n] != '=' && card[n] != '\0') ++n;
  return std::string(card, n);
}

// The column number the library reads from the rest of a column keyword's name, as strtol
// reads it (leading blanks, a sign and zeros included), when that is a column of the table;
// 0 otherwise.
long LibraryColumnNumber(const std::string& rest, int64_t fields) {
  errno = 0;
  char* after = nullptr;
  const long n = std::strtol(rest.c_str(), &after, 10);
  if (errno != 0 || (*after != '\0' && *after != ' ') || n < 1 || n > fields) return 0;
  return n;
}

// Whether text is a number as the standard writes one in a keyword: digits, the first not 0.
bool CardNumber(const std::string& text) {
  return !text.empty() && text[0] != '0' &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The name of a keyword the checks here read that the library reads the card as, or "": the
// library takes a table's column keywords (TTYPEn, TFORMn, ...) from a card whose name begins
// so, with the number as strtol reads it (TFORM01, TFORM+1), and the heap's start from any
// name that begins THEAP; it looks the others up by name in any case.
std::string CheckedKeyword(const std::string& name, int64_t fields) {
  static const char* const kColumnStems[] = {"TTYPE", "TFORM", "TBCOL", "TSCAL",
                                             "TZERO", "TNULL", "TDIM"};
  static const char* const kNamed[] = {"XTENSION", "BITPIX",   "NAXIS",    "PCOUNT",   "GCOUNT",
                                       "TFIELDS",  "BLANK",    "EXTVER",   "EXTLEVEL", "ZIMAGE",
                                       "ZCMPTYPE", "ZBITPIX",  "ZNAXIS",   "ZPCOUNT",  "ZGCOUNT",
                                       "ZBLANK",   "ZDITHER0", "ZBLOCKED", "ZQUANTIZ"};
  static const char* const kNumbered[] = {"NAXIS", "ZNAXIS", "ZTILE", "ZNAME",
                                          "ZVAL",  "TUNIT",  "TDISP"};
  for (const char* stem : kColumnStems) {
    const size_t n = std::strlen(stem);
    if (name.compare(0, n, stem) == 0) {
      const long column = LibraryColumnNumber(name.substr(n), fields);
      return column ? Key(stem, int(column)) : "";
    }
  }
  if (name.rfind("THEAP", 0) == 0) return "THEAP";
  std::string upper = name;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (const char* key : kNamed) {
    if (upper == key) return upper;
  }
  for (const char* stem : kNumbered) {
    const size_t n = std::strlen(stem);
    if (upper.compare(0, n, stem) == 0 && CardNumber(upper.substr(n))) return upper;
  }
  return "";
}

// The checks read a card only as the standard writes it: its name in columns 1-8 and "= " in
// columns 9 and 10. A card that the library reads as one of the keywords checked, written
// otherwise (after HIERARCH, in lower case, with "=" elsewhere, numbered TFORM01), would hide
// the value the library uses from the checks: the table is refused. The first eight cards
// (XTENSION to TFIELDS) are left out: the library reads them by their places and refuses
// another name there, and the checks refuse a table whose sizes they could not read.
// Returns 0 or the status, with the card in card.
int CardsNotAsWalked(const UnitHeader& unit, std::string& card) {
  const int64_t fields = Get(unit.header, "TFIELDS").integer;
  for (size_t at = 8 * 80; at + 80 <= unit.text.size(); at += 80) {
    const char* c = unit.text.data() + at;
    const std::string walked = CheckedKeyword(LibraryName(c), fields);
    if (walked.empty()) continue;
    std::string field = walked;
    field.resize(8, ' ');
    if (walked.size() > 8 || std::string(c, 8) != field || c[8] != '=' || c[9] != ' ') {
      card = Format("Card %d is read as %s", int(at / 80) + 1, walked.c_str());
      return DATA_DECOMPRESSION_ERR;
    }
  }
  return 0;
}

}  // namespace

const char* CompressionName(const std::string& zcmptype) {
  struct Name {
    const char* keyword;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {"RICE_1", "Rice"},   {"RICE_ONE", "Rice"},          {"GZIP_1", "GZIP"},
      {"PLIO_1", "PLIO"},   {"GZIP_2", "GZIP (shuffled)"}, {"HCOMPRESS_1", "HCompress"},
      {"BZIP2_1", "BZIP2"}, {"NOCOMPRESS", "None"}};
  for (const Name& n : kNames) {
    if (zcmptype == n.keyword) return n.name;
  }
  return "Unknown";
}

// The library copies the parameters of a tile-compressed image into fixed fields and
// divides by (tile sizes, Rice block size) or uses as indexes (the dither offset) without
// checking them all.
int CompressionProblem(const UnitHeader& unit, std::string& card) {
  const Header& h = unit.header;
  // The library looks a keyword up from the card it read last, so of a repeated one it may
  // take any copy, not the first that is checked here: two ZTILE2 cards of 4 and 0 had it
  // divide by 0. The keywords it sets a compressed image up from must each appear once, and
  // every tile size must be at least 1, also of axes the image does not have.
  std::map<std::string, int> seen;
  for (const auto& [key, value] : unit.cards) {
    const bool setUp = key[0] == 'Z' || key.rfind("TFORM", 0) == 0 || key.rfind("TTYPE", 0) == 0 ||
                       key.rfind("NAXIS", 0) == 0 || key == "TFIELDS" || key == "PCOUNT" ||
                       key == "THEAP" || key == "BITPIX";
    if (setUp && ++seen[key] > 1) return DATA_DECOMPRESSION_ERR;
    if (key.rfind("ZTILE", 0) == 0 && !IsInteger(h, key, 1, INT32_MAX)) {
      return DATA_DECOMPRESSION_ERR;
    }
  }
  const CardValue& zcmptype = Get(h, "ZCMPTYPE");
  if (zcmptype.kind != CardValue::kText ||
      std::strcmp(CompressionName(zcmptype.text), "Unknown") == 0) {
    return DATA_DECOMPRESSION_ERR;
  }
  if (!IsInteger(h, "ZBITPIX", -64, 64) || !BitpixAllowed(Get(h, "ZBITPIX").integer)) {
    return BAD_BITPIX;
  }
  if (!IsInteger(h, "ZNAXIS", 1, MAX_COMPRESS_DIM)) return BAD_NAXIS;
  const int axes = int(Get(h, "ZNAXIS").integer);
  uint64_t tileElements = 1;
  for (int n = 1; n <= axes; ++n) {
    if (!IsInteger(h, Key("ZNAXIS", n), 1, INT32_MAX)) return BAD_NAXES;
    // Absent tile sizes mean whole rows.
    const std::string tile = Key("ZTILE", n);
    if (h.count(tile) && !IsInteger(h, tile, 1, INT32_MAX)) return DATA_DECOMPRESSION_ERR;
    tileElements *= uint64_t(h.count(tile) ? Get(h, tile).integer
                             : n == 1      ? Get(h, "ZNAXIS1").integer
                                           : 1);
    if (tileElements > INT32_MAX) return DATA_DECOMPRESSION_ERR;
  }
  // The library holds a tile in buffers of up to 8 bytes a pixel.
  if (!MemoryAllows(tileElements * 8u)) return MEMORY_ALLOCATION;
  // Every parameter card, numbered as it may be: a gap in the numbers hides none of them.
  for (const auto& entry : unit.cards) {
    const std::string& key = entry.first;
    const size_t stem = key.rfind("ZNAME", 0) == 0 ? 5 : key.rfind("ZVAL", 0) == 0 ? 4 : 0;
    int n = 0;
    if (stem == 0 || stem == key.size() ||
        key.find_first_not_of("0123456789", stem) != std::string::npos) {
      continue;
    }
    std::from_chars(key.data() + stem, key.data() + key.size(), n);
    const auto name = h.find(Key("ZNAME", n));
    const auto value = h.find(Key("ZVAL", n));
    if (name == h.end() || name->second.kind != CardValue::kText || value == h.end()) {
      return DATA_DECOMPRESSION_ERR;
    }
    const CardValue& v = value->second;
    const std::string& what = name->second.text;
    const bool number = v.kind == CardValue::kInteger || v.kind == CardValue::kReal;
    if (!number && (v.kind != CardValue::kText || v.text.size() > 20)) {
      return DATA_DECOMPRESSION_ERR;
    }
    // The library takes Rice's and HCompress's two parameters by position, whatever their
    // names: ZVAL1 as the block size or the scale, ZVAL2 as the bytes per pixel or the
    // smoothing. A card that names another parameter there would be decoded as this one
    // (a block size of 0 divides by zero, bytes per pixel of another meaning give garbage).
    const char* const* positional = nullptr;
    static const char* const kRice[] = {"BLOCKSIZE", "BYTEPIX"};
    static const char* const kHCompress[] = {"SCALE", "SMOOTH"};
    if (zcmptype.text == "RICE_1" || zcmptype.text == "RICE_ONE") positional = kRice;
    if (zcmptype.text == "HCOMPRESS_1") positional = kHCompress;
    if (positional && (n == 1 || n == 2) && what != positional[n - 1]) {
      card = Format("ZNAME%d is not '%s'", n, positional[n - 1]);
      return DATA_DECOMPRESSION_ERR;
    }
    if (what == "BLOCKSIZE" && !IsInteger(h, value->first, 1, 1 << 16)) {
      return DATA_DECOMPRESSION_ERR;
    }
    if (what == "BYTEPIX" && !(IsInteger(h, value->first, 1, 8) && v.integer != 3 &&
                               v.integer != 5 && v.integer != 6 && v.integer != 7)) {
      return DATA_DECOMPRESSION_ERR;
    }
    if ((what == "SMOOTH" || what == "SCALE" || what == "NOISEBIT") &&
        (!number || v.real < 0.0 || v.real > 1e9)) {
      return DATA_DECOMPRESSION_ERR;
    }
  }
  const auto quantize = h.find("ZQUANTIZ");
  if (quantize != h.end() &&
      (quantize->second.kind != CardValue::kText || quantize->second.text.size() > 20)) {
    return DATA_DECOMPRESSION_ERR;
  }
  // The dither offset indexes a table of 10000 random numbers.
  if (h.count("ZDITHER0") && !IsInteger(h, "ZDITHER0", 1, 10000)) return DATA_DECOMPRESSION_ERR;
  if (h.count("ZBLANK") && !IsInteger(h, "ZBLANK", INT32_MIN, INT32_MAX)) return BAD_INTKEY;
  // The columns of compressed tiles are arrays of variable length, rP or rQ followed by the
  // element type and an optional maximum length, which the library allocates.
  bool tiles = false;
  if (!IsInteger(h, "TFIELDS", 1, 999)) return DATA_DECOMPRESSION_ERR;
  for (int n = 1; n <= Get(h, "TFIELDS").integer; ++n) {
    if (!TileColumn(Get(h, Key("TTYPE", n)).text)) continue;
    tiles = true;
    const std::string& form = Get(h, Key("TFORM", n)).text;
    size_t k = form.find_first_not_of("0123456789");
    const std::string repeat = form.substr(0, k);
    if (k == std::string::npos || (!repeat.empty() && repeat != "1") || k + 1 >= form.size() ||
        (form[k] != 'P' && form[k] != 'Q') ||
        std::string("BIJKED").find(form[k + 1]) == std::string::npos) {
      return BAD_TFORM;
    }
    k += 2;
    if (k < form.size()) {
      const size_t close = form.find(')', k);
      const std::string length = form.substr(k + 1, close == std::string::npos ? 0 : close - k - 1);
      if (form[k] != '(' || close + 1 != form.size() || length.empty() || length.size() > 10 ||
          length.find_first_not_of("0123456789") != std::string::npos ||
          !MemoryAllows(std::strtoull(length.c_str(), nullptr, 10) * 8u)) {
        return BAD_TFORM;
      }
    }
  }
  if (!tiles) return DATA_DECOMPRESSION_ERR;
  return CardsNotAsWalked(unit, card);
}

namespace {
// The bytes of one element of a variable-length column of the library's type code, 0 for a
// type that tiles are never stored in.
int64_t TileElementBytes(int type) {
  switch (type) {
    case TBYTE:
      return 1;
    case TSHORT:
      return 2;
    case TLONG:
    case TFLOAT:
      return 4;
    case TLONGLONG:
    case TDOUBLE:
      return 8;
    default:
      return 0;
  }
}

// The columns the library may read tiles from: those it set itself up with, and every column
// its own lookup, without regard to case, finds by a name of tiles.
std::vector<int> LibraryTileColumns(fitsfile* file) {
  const FITSfile* table = file->Fptr;
  std::vector<int> columns;
  for (const int n : {table->cn_compressed, table->cn_gzip_data, table->cn_uncompressed}) {
    if (n > 0) columns.push_back(n);
  }
  for (const char* name : kTileColumns) {
    char wanted[FLEN_VALUE] = "";
    std::strncpy(wanted, name, sizeof wanted - 1);
    // A first call finds the first match; while a match is not the only one, a call with
    // COL_NOT_UNIQUE finds the next.
    int status = 0, column = 0;
    for (int k = 0; k < 1000; ++k) {
      fits_get_colnum(file, CASEINSEN, wanted, &column, &status);
      if (status != 0 && status != COL_NOT_UNIQUE) break;
      columns.push_back(column);
      if (status == 0) break;
    }
  }
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  return columns;
}
}  // namespace

// The library allocates what the descriptors of the compressed tiles claim before it reads
// the tile, so every descriptor must point inside the table's heap; and the bytes of each
// tile are its own, as no writer shares part of one (a tile that starts inside another
// decodes that one's bytes into nonsense without a word). One place given whole to several
// tiles, which the standard allows, is no overlap. The columns, their types, the heap and the
// descriptors are the library's own, as it will decode them. The tiles at fault are counted
// from 1.
int TilesProblem(fitsfile* file, std::string& detail) {
  const FITSfile* table = file->Fptr;
  const int64_t rows = table->numrows, rowBytes = table->rowlength;
  // The heap runs from its start to the end of the table's parameter bytes.
  const int64_t heapEnd = rowBytes * rows + table->heapsize;
  if (rows < 0 || table->heapstart < rowBytes * rows || table->heapstart > heapEnd) {
    return BAD_TFORM;
  }
  const int64_t heap = heapEnd - table->heapstart;
  struct Column {
    int number;
    int64_t elementBytes;
  };
  std::vector<Column> columns;
  for (const int n : LibraryTileColumns(file)) {
    int type = 0, status = 0;
    LONGLONG repeat = 0, width = 0;
    fits_get_coltypell(file, n, &type, &repeat, &width, &status);
    if (status != 0 || type >= 0 || TileElementBytes(-type) == 0) return BAD_TFORM;
    columns.push_back({n, TileElementBytes(-type)});
  }
  if (columns.empty()) return DATA_DECOMPRESSION_ERR;
  // Reads the descriptors a batch of rows at a time, checks that each points inside the heap,
  // and gives take the bytes of each tile's data that are not empty. Returns the status of
  // the problem.
  constexpr int64_t kBatch = 4096;
  std::vector<LONGLONG> counts(size_t(std::min(rows, kBatch))), offsets(counts.size());
  const auto visit = [&](auto&& take) {
    for (int64_t first = 0; first < rows; first += kBatch) {
      const int64_t n = std::min(kBatch, rows - first);
      for (const Column& c : columns) {
        int status = 0;
        fits_read_descriptsll(file, c.number, first + 1, n, counts.data(), offsets.data(), &status);
        if (status != 0) return status;
        for (int64_t r = 0; r < n; ++r) {
          const int64_t count = counts[size_t(r)], offset = offsets[size_t(r)];
          if (count < 0 || offset < 0 || count > heap || offset > heap ||
              count * c.elementBytes > heap - offset) {
            return DATA_DECOMPRESSION_ERR;
          }
          if (count > 0 && !take(ByteRange{uint64_t(offset), uint64_t(count * c.elementBytes),
                                           uint64_t(first + r + 1)})) {
            return MEMORY_ALLOCATION;
          }
        }
      }
    }
    return 0;
  };
  // Writers put the tiles one after another: then none starts inside another, which is
  // seen without keeping their places (the decoder runs under a tight memory limit). Only
  // tiles out of that order are sorted to be compared.
  uint64_t reach = 0;
  ByteRange last;
  bool inOrder = true;
  int problem = visit([&](const ByteRange& r) {
    const bool again = r.offset == last.offset && r.bytes == last.bytes;
    if (!again && r.offset < reach) inOrder = false;
    reach = std::max(reach, r.offset + r.bytes);
    last = r;
    return true;
  });
  std::vector<ByteRange> places;
  if (problem == 0 && !inOrder) {
    problem = visit([&](const ByteRange& r) { return AddByteRange(places, r); });
  }
  if (problem != 0) return problem;
  if (const auto overlap = FirstOverlap(places)) {
    const auto [tile, owner] = *overlap;
    const auto ll = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    detail = Format("Tile %llu (heap byte %llu) starts inside tile %llu (bytes %llu to %llu).",
                    ll(tile.number), ll(tile.offset), ll(owner.number), ll(owner.offset),
                    ll(owner.offset + owner.bytes - 1));
    return DATA_DECOMPRESSION_ERR;
  }
  return 0;
}
