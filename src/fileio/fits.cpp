#include "fileio/fits.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "fileio/byteranges.h"
#include "fileio/picturememory.h"
#include "fileio/rgbpixel.h"
#include "platform/childprocess.h"
#include "platform/format.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/programdir.h"
#include "platform/regularfile.h"

namespace {
// The texts of the FITS functions; valid until the next call on this thread.
thread_local std::string fitsText;

const char* Report(const std::string& text) {
  fitsText = text;
  return fitsText.c_str();
}

// A text of ours that gives a library status (format takes it as %d), with the library's
// own words for that status beside the number.
std::string StatusText(const char* format, int status) {
  char words[FLEN_STATUS] = "";
  fits_get_errstatus(status, words);
  return Format(format, status) + " (" + words + ")";
}

struct SampleType {
  int code;
  const char* name;
  double divisor;
};

// Full scales that map 255 to the file's range. The signed 32-bit one is 214783647, as the
// files written by this program have always carried it.
constexpr SampleType kSampleTypes[] = {
    {8, "8 bit unsigned integer", 1.0},
    {16, "16 bit signed integer", 128.4980392},
    {20, "16 bit unsigned integer", 257.0},
    {32, "32 bit signed integer", 214783647.0 / 255.0},
    {40, "32 bit unsigned integer", 4294967295.0 / 255.0},
    {64, "64 bit signed integer", 1.0},
    {-32, "32 bit floating point", 1.0},
    {-64, "64 bit floating point", 1.0},
};

bool BitpixAllowed(int64_t bitpix) {
  return bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == 64 || bitpix == -32 ||
         bitpix == -64;
}

SampleType TypeOf(int code) {
  for (const SampleType& t : kSampleTypes) {
    if (t.code == code) return t;
  }
  return {code, "Unknown bit depth", 1.0};
}

// The compression an image carries, by the algorithm named in its header.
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

bool HoldsImage(fitsfile* file, int& status) {
  int hduType = 0, compressed = 0;
  fits_get_hdu_type(file, &hduType, &status);
  if (status == 0 && hduType != IMAGE_HDU) compressed = fits_is_compressed_image(file, &status);
  return status == 0 && (hduType == IMAGE_HDU || compressed);
}

// Moves to the first HDU that holds image data: the primary array, or for tile-compressed
// files (whose primary array is empty) the extension with the image. When there is none,
// stays on the first extension, so that a table-only file is reported as not an image.
void MoveToFirstImage(fitsfile* file, int& status) {
  int count = 0;
  fits_get_num_hdus(file, &count, &status);
  for (int hdu = 1; hdu <= count && status == 0; ++hdu) {
    int type = 0;
    fits_movabs_hdu(file, hdu, &type, &status);
    if (status != 0) return;
    int axes = 0;
    if (HoldsImage(file, status)) {
      fits_get_img_dim(file, &axes, &status);
      if (status == 0 && axes > 0) return;
    }
  }
  if (status == 0) {
    int type = 0;
    fits_movabs_hdu(file, count >= 2 ? 2 : 1, &type, &status);
  }
}

// The value of a header card, parsed by the FITS rules.
struct CardValue {
  enum Kind { kNone, kText, kLogical, kInteger, kReal, kOther } kind = kNone;
  std::string text;  // a string's contents, trailing blanks removed
  int64_t integer = 0;
  double real = 0.0;  // integers too
};

CardValue ParseValue(const char* card) {
  CardValue v;
  const char* p = card + 10;
  const char* const end = card + 80;
  while (p < end && *p == ' ') ++p;
  if (p == end || *p == '/') return v;
  if (*p == '\'') {
    for (++p; p < end; ++p) {
      if (*p != '\'') {
        v.text += *p;
      } else if (p + 1 < end && p[1] == '\'') {
        v.text += *p++;
      } else {
        while (!v.text.empty() && v.text.back() == ' ') v.text.pop_back();
        v.kind = CardValue::kText;
        return v;
      }
    }
    v.kind = CardValue::kOther;  // no closing quote
    return v;
  }
  const char* stop = p;
  while (stop < end && *stop != '/' && *stop != ' ') ++stop;
  std::string token(p, stop);
  for (; stop < end && *stop != '/'; ++stop) {
    if (*stop != ' ') token += '?';  // a second word: no FITS value has one
  }
  v.kind = CardValue::kOther;
  if (token == "T" || token == "F") {
    v.kind = CardValue::kLogical;
    v.integer = token == "T";
    return v;
  }
  size_t digits = token[0] == '+' || token[0] == '-' ? 1 : 0;
  const bool integer =
      token.size() > digits && token.find_first_not_of("0123456789", digits) == std::string::npos;
  if (integer) {
    // Any integer of 64 bits, -2^63 included (the usual BLANK of 64-bit images), but no
    // more digits than such a number has: the library cannot read longer ones either.
    if (token.size() - digits > 19) return v;
    const char* first = token.data() + (token[0] == '+' ? 1 : 0);
    const auto [rest, error] = std::from_chars(first, token.data() + token.size(), v.integer);
    if (error != std::errc() || rest != token.data() + token.size()) return v;
    v.kind = CardValue::kInteger;
    v.real = double(v.integer);
    return v;
  }
  for (char& c : token) {
    if (c == 'D' || c == 'd') c = 'E';
  }
  if (token.find_first_not_of("0123456789+-.Ee") != std::string::npos) return v;
  char* rest = nullptr;
  v.real = std::strtod(token.c_str(), &rest);
  if (*rest == '\0' && std::isfinite(v.real)) v.kind = CardValue::kReal;
  return v;
}

// The valued cards of one header, by keyword; the first of a repeated keyword counts, as
// in the library.
using Header = std::map<std::string, CardValue>;

std::string Key(const char* stem, int n) { return stem + std::to_string(n); }

const CardValue& Get(const Header& h, const std::string& key) {
  static const CardValue kAbsent;
  const auto it = h.find(key);
  return it == h.end() ? kAbsent : it->second;
}

bool IsInteger(const Header& h, const std::string& key, int64_t lo, int64_t hi) {
  const auto it = h.find(key);
  return it != h.end() && it->second.kind == CardValue::kInteger && it->second.integer >= lo &&
         it->second.integer <= hi;
}

// Every valued card of one header in file order, repeated keywords included.
using Cards = std::vector<std::pair<std::string, CardValue>>;

// Integer keywords the library reads while it opens and moves through the file and while it
// sets up a compressed image. It converts their values into fixed buffers and, for a value
// it cannot read, builds an error text that overruns its own buffer; they are checked here
// first, with the text keywords of tables. Returns 0 or the status of the problem.
int KeywordsProblem(const Cards& cards, bool binaryTable) {
  static const char* const kPlain[] = {
      "BITPIX",   "NAXIS",   "PCOUNT", "GCOUNT",  "TFIELDS", "THEAP",  "BLANK",    "EXTVER",
      "EXTLEVEL", "ZBITPIX", "ZNAXIS", "ZPCOUNT", "ZGCOUNT", "ZBLANK", "ZDITHER0", "ZBLOCKED"};
  static const char* const kIndexed[] = {"NAXIS", "ZNAXIS", "ZTILE", "TBCOL", "TNULL"};
  for (const auto& [key, value] : cards) {
    bool integer = false;
    for (const char* k : kPlain) integer = integer || key == k;
    for (const char* k : kIndexed) {
      const size_t n = std::strlen(k);
      if (key.size() > n && key.compare(0, n, k) == 0 &&
          key.find_first_not_of("0123456789", n) == std::string::npos) {
        // An ASCII table's null value is a string.
        integer = integer || std::strcmp(k, "TNULL") != 0 || binaryTable;
      }
    }
    if (integer && value.kind != CardValue::kInteger) return BAD_INTKEY;
    // Column names, formats, units and dimensions are copied into fields of 70 bytes; only
    // a quoted string surely fits.
    for (const char* k : {"TTYPE", "TFORM", "TUNIT", "TDISP", "TDIM"}) {
      const size_t n = std::strlen(k);
      if (key.size() > n && key.compare(0, n, k) == 0 &&
          key.find_first_not_of("0123456789", n) == std::string::npos &&
          value.kind != CardValue::kText) {
        return NO_QUOTE;
      }
    }
  }
  return 0;
}

// The parameters of a tile-compressed image, which the library copies into fixed fields and
// divides by (tile sizes, Rice block size) or uses as indexes (the dither offset) without
// checking them all. Returns 0 or the status of the problem, and names a card at fault whose
// status alone does not say what is wrong in card.
int CompressionProblem(const Header& h, const Cards& cards, std::string& card) {
  // The library looks a keyword up from the card it read last, so of a repeated one it may
  // take any copy, not the first that is checked here: two ZTILE2 cards of 4 and 0 had it
  // divide by 0. The keywords it sets a compressed image up from must each appear once, and
  // every tile size must be at least 1, also of axes the image does not have.
  std::map<std::string, int> seen;
  for (const auto& [key, value] : cards) {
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
  for (const auto& entry : cards) {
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
    const std::string& type = Get(h, Key("TTYPE", n)).text;
    if (type != "COMPRESSED_DATA" && type != "GZIP_COMPRESSED_DATA" &&
        type != "UNCOMPRESSED_DATA") {
      continue;
    }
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
  return tiles ? 0 : DATA_DECOMPRESSION_ERR;
}

// The bytes of one element of a binary table column type, 0 for an unknown type (bits are
// counted by the caller).
int64_t ElementBytes(char type) {
  switch (type) {
    case 'L':
    case 'A':
    case 'B':
      return 1;
    case 'I':
      return 2;
    case 'J':
    case 'E':
      return 4;
    case 'K':
    case 'D':
    case 'C':
    case 'P':
      return 8;
    case 'M':
    case 'Q':
      return 16;
    default:
      return 0;
  }
}

// The library allocates what the descriptors of the compressed tiles claim before it reads
// the tile, so every descriptor must point inside the table's heap; and the bytes of each
// tile are its own, as no writer shares part of one (a tile that starts inside another
// decodes that one's bytes into nonsense without a word). One place given whole to several
// tiles, which the standard allows, is no overlap. f stands at the start of the table's
// data, and is left there. Returns 0 or the status of the problem, with the tiles at fault
// (counted from 1) in detail.
int TileDescriptorsProblem(std::FILE* f, const Header& h, std::string& detail) {
  constexpr int64_t kHuge = int64_t(1) << 40;
  if (!IsInteger(h, "NAXIS", 2, 2) || !IsInteger(h, "NAXIS1", 0, INT32_MAX) ||
      !IsInteger(h, "NAXIS2", 0, kHuge) || !IsInteger(h, "PCOUNT", 0, kHuge)) {
    return BAD_NAXES;
  }
  const int64_t rowBytes = Get(h, "NAXIS1").integer, rows = Get(h, "NAXIS2").integer;
  if (!MemoryAllows(uint64_t(rowBytes))) return MEMORY_ALLOCATION;
  int64_t heap = Get(h, "PCOUNT").integer;
  if (h.count("THEAP")) {
    if (!IsInteger(h, "THEAP", rowBytes * rows, rowBytes * rows + heap)) return BAD_TFORM;
    heap -= Get(h, "THEAP").integer - rowBytes * rows;
  }
  struct Descriptor {
    int64_t at, elementBytes;
    bool wide;
  };
  std::vector<Descriptor> descriptors;
  int64_t at = 0;
  for (int n = 1; n <= Get(h, "TFIELDS").integer; ++n) {
    const std::string& form = Get(h, Key("TFORM", n)).text;
    const size_t k = form.find_first_not_of("0123456789");
    if (k == std::string::npos || k > 9) return BAD_TFORM;
    const int64_t repeat = k == 0 ? 1 : std::atoll(form.c_str());
    const int64_t bytes = form[k] == 'X' ? (repeat + 7) / 8 : repeat * ElementBytes(form[k]);
    if (ElementBytes(form[k]) == 0 && form[k] != 'X') return BAD_TFORM;
    const std::string& type = Get(h, Key("TTYPE", n)).text;
    if ((form[k] == 'P' || form[k] == 'Q') &&
        (type == "COMPRESSED_DATA" || type == "GZIP_COMPRESSED_DATA" ||
         type == "UNCOMPRESSED_DATA")) {
      descriptors.push_back({at, ElementBytes(form[k + 1]), form[k] == 'Q'});
    }
    at += bytes;
  }
  if (at != rowBytes) return BAD_TFORM;
  const long start = std::ftell(f);
  std::vector<unsigned char> row(static_cast<size_t>(rowBytes));
  // Reads the descriptors from the start of the table, checks that each points inside the
  // heap, and gives take the bytes of each tile's data that are not empty. Returns the
  // status of the problem.
  const auto visit = [&](auto&& take) {
    std::fseek(f, start, SEEK_SET);
    for (int64_t r = 0; r < rows; ++r) {
      if (std::fread(row.data(), 1, row.size(), f) != row.size()) return END_OF_FILE;
      for (const Descriptor& d : descriptors) {
        const auto number = [&](int64_t from, int bytes) {
          uint64_t v = 0;
          for (int b = 0; b < bytes; ++b) v = v << 8 | row[size_t(from + b)];
          return bytes == 4 ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
        };
        const int size = d.wide ? 8 : 4;
        const int64_t count = number(d.at, size), offset = number(d.at + size, size);
        if (count < 0 || offset < 0 || count > heap || offset > heap ||
            count * d.elementBytes > heap - offset) {
          return DATA_DECOMPRESSION_ERR;
        }
        if (count > 0 &&
            !take(ByteRange{uint64_t(offset), uint64_t(count * d.elementBytes), uint64_t(r + 1)})) {
          return MEMORY_ALLOCATION;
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
  std::fseek(f, start, SEEK_SET);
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

// What a walk of a file's headers found.
struct Walk {
  int status = 0;         // 0 or the status of the problem
  std::string card;       // the card at fault, where the status alone does not say
  bool unproven = false;  // a unit it could not prove a plain image's (recognising only)
};

// The keywords by which the walk sizes a unit and tells a plain image from anything else.
// The library may take a keyword in other spellings than the standard's (lower-case,
// after blanks, after HIERARCH), and of a repeated one any copy, so a card that names one
// of them in any spelling, anywhere but in its own place, leaves the unit unproven. The
// card is read without its blanks and in capitals, HIERARCH dropped; a card that merely
// begins like one of them (ENDTIME) is taken for it too, which costs only a trip to the
// decoder.
bool NamesWalkedKeyword(const char* card) {
  std::string s;
  for (int i = 0; i < 80; ++i) {
    if (card[i] != ' ') s += char(std::toupper(static_cast<unsigned char>(card[i])));
  }
  // A compressed image, whichever unit holds the card and whatever its value says.
  if (s.find("ZIMAGE") != std::string::npos) return true;
  if (s.rfind("HIERARCH", 0) == 0) s.erase(0, 8);
  for (const char* key :
       {"SIMPLE", "XTENSION", "BITPIX", "NAXIS", "PCOUNT", "GCOUNT", "GROUPS", "END"}) {
    if (s.rfind(key, 0) == 0) return true;
  }
  return false;
}

// The value of a mandatory card as the standard's fixed format writes it: the keyword in
// columns 1-8, "= " in 9-10, the value right-justified to column 30 (an integer, or T or F),
// then blanks or a comment. Null when the card is written any other way.
std::optional<std::string> FixedValue(const char* card, const char* key) {
  std::string field = key;
  field.resize(8, ' ');
  if (std::string(card, 8) != field || card[8] != '=' || card[9] != ' ' || card[29] == ' ') {
    return std::nullopt;
  }
  const std::string value(card + 10, 20);
  const size_t from = value.find_first_not_of(' ');
  for (int i = 30; i < 80 && card[i] != '/'; ++i) {
    if (card[i] != ' ') return std::nullopt;
  }
  return value.substr(from);
}

// The integer of a mandatory card from lo to hi in fixed format, digits with an optional
// sign; null otherwise.
std::optional<int64_t> FixedInteger(const char* card, const char* key, int64_t lo, int64_t hi) {
  const std::optional<std::string> value = FixedValue(card, key);
  if (!value) return std::nullopt;
  const size_t digits = (*value)[0] == '-' || (*value)[0] == '+' ? 1 : 0;
  int64_t v = 0;
  const char* first = value->data() + ((*value)[0] == '+' ? 1 : 0);
  const char* end = value->data() + value->size();
  if (value->size() == digits ||
      value->find_first_not_of("0123456789", digits) != std::string::npos ||
      std::from_chars(first, end, v).ptr != end || v < lo || v > hi) {
    return std::nullopt;
  }
  return v;
}

// The bytes of data of one header unit (cards: its header, 80 bytes a card, END included)
// when it is proven a plain image's: a primary array (SIMPLE = T) or an IMAGE extension
// with no parameters and one group, its mandatory cards in their places and in fixed
// format, no other card naming a keyword the walk reads, text only, and an END card as
// the standard writes it. -1 for any other unit, which the library may size or set up
// otherwise; random groups (a primary whose first axis is 0) are not images.
int64_t PlainImageBytes(const std::string& cards, bool primary) {
  constexpr int64_t kHuge = int64_t(1) << 40;
  const size_t count = cards.size() / 80;
  if (count == 0 ||
      std::find_if(cards.begin(), cards.end(), [](char c) { return c < ' ' || c > '~'; }) !=
          cards.end() ||
      cards.compare(cards.size() - 80, 80, "END" + std::string(77, ' ')) != 0) {
    return -1;
  }
  size_t at = 0;
  const auto card = [&]() { return at < count - 1 ? cards.data() + 80 * at++ : nullptr; };
  const char* first = card();
  if (!first) return -1;
  if (primary) {
    if (FixedValue(first, "SIMPLE") != "T") return -1;
  } else {
    const std::string xtension = "XTENSION= 'IMAGE   '";
    if (std::string(first, xtension.size()) != xtension) return -1;
    for (int i = int(xtension.size()); i < 80 && first[i] != '/'; ++i) {
      if (first[i] != ' ') return -1;
    }
  }
  const char* c = card();
  const std::optional<int64_t> bitpix = c ? FixedInteger(c, "BITPIX", -64, 64) : std::nullopt;
  c = card();
  const std::optional<int64_t> axes = c ? FixedInteger(c, "NAXIS", 0, 999) : std::nullopt;
  if (!bitpix || !BitpixAllowed(*bitpix) || !axes) return -1;
  int64_t elements = *axes == 0 ? 0 : 1;
  for (int n = 1; n <= *axes; ++n) {
    c = card();
    const std::optional<int64_t> length =
        c ? FixedInteger(c, Key("NAXIS", n).c_str(), 0, kHuge) : std::nullopt;
    if (!length || (primary && n == 1 && *length == 0)) return -1;
    elements *= *length;
    if (elements > kHuge) return -1;
  }
  if (!primary) {
    c = card();
    if (!c || FixedInteger(c, "PCOUNT", 0, 0) != 0) return -1;
    c = card();
    if (!c || FixedInteger(c, "GCOUNT", 1, 1) != 1) return -1;
  }
  for (c = card(); c; c = card()) {
    if (NamesWalkedKeyword(c)) return -1;
  }
  return std::abs(*bitpix) / 8 * elements;
}

// CFITSIO 4.2 trusts parts of the headers it reads: it divides by the tile sizes and
// parameters of a compressed image, and overruns a buffer on integer values it cannot read.
// The headers are walked here first, card by card, and such a file is refused before the
// library sees it. The set-up of compressed images and of the other kinds of unit has more
// ways in than checks can close, so the program's own process (recognising) lets the
// library open only a file whose every unit the walk proves a plain image's
// (PlainImageBytes), sized from the cards it read as the standard writes them; at the first
// unit it cannot prove, and at anything after the data that is not a unit it proves, it
// stops (unproven), and the whole file goes to the decoder's process, which walks it again
// in full before its library opens it.
Walk WalkHeaders(const std::string& path, bool recognising) {
  Walk walk;
  FileKind kind;
  std::FILE* f = OpenRegularFile(path, &kind);
  // The library would wait on a pipe; a missing file it reports itself.
  if (!f) {
    if (kind == FileKind::NotRegular) walk.status = FILE_NOT_OPENED;
    return walk;
  }
  char block[2880];
  int& problem = walk.status;
  Header header;
  // Every card as well: the library reads each repeated keyword in turn.
  Cards cards;
  // The header as it stands, up to its END, for the proof.
  std::string text;
  bool first = true, inHeader = true, headerStart = true;
  while (problem == 0) {
    // The library reads a last, short block too, and the cards of a header without END.
    const size_t got = std::fread(block, 1, sizeof block, f);
    // The end of the file ends the walk, after the checks of a header it cuts short.
    if (got == 0 && headerStart) break;
    if (got > 0) {
      std::fill(block + got, block + sizeof block, ' ');
      // After the data, anything but an extension is ignored, by the library too. The
      // proof takes nothing for ignored: whatever follows is a unit to prove.
      if (headerStart && !first && !recognising && std::string(block, 9) != "XTENSION=") break;
      headerStart = false;
      for (int card = 0; card < 36 && inHeader; ++card) {
        const char* c = block + 80 * card;
        const std::string key = std::string(c, 8).substr(0, std::string(c, 8).find(' '));
        if (key == "END") inHeader = false;
        // A last, short block is not the standard's: its blanks are ours.
        if (recognising && got == sizeof block) text.append(c, 80);
        // The library reads a value after "=" even without the blank that should follow it.
        if (c[8] == '=') {
          CardValue v;
          if (c[9] == ' ') {
            v = ParseValue(c);
          } else {
            v.kind = CardValue::kOther;
          }
          header.emplace(key, v);
          cards.emplace_back(key, std::move(v));
        }
      }
    }
    if (inHeader && got == sizeof block) continue;
    int64_t plainBytes = 0;
    if (recognising) {
      plainBytes = inHeader ? -1 : PlainImageBytes(text, first);
      if (plainBytes < 0) {
        walk.unproven = true;
        break;
      }
    }
    const bool binaryTable = Get(header, "XTENSION").text == "BINTABLE";
    problem = KeywordsProblem(cards, binaryTable);
    // The library takes any value starting with T as true.
    const CardValue& zimage = Get(header, "ZIMAGE");
    if (problem == 0 && header.count("ZIMAGE") && zimage.kind != CardValue::kLogical) {
      problem = BAD_LOGICALKEY;
    }
    // A compressed header cut short by the end of the file is recognised too.
    if (problem == 0 && binaryTable && zimage.kind == CardValue::kLogical && zimage.integer) {
      if (inHeader) break;
      problem = CompressionProblem(header, cards, walk.card);
      if (problem == 0) problem = TileDescriptorsProblem(f, header, walk.card);
    }
    if (problem != 0 || inHeader) break;
    // Skip the data to the next header. The library may move on past a header whose sizes
    // cannot be read here (it reads the mandatory cards by position), so such a file is
    // refused rather than left unwalked.
    constexpr int64_t kHuge = int64_t(1) << 40;
    if (!IsInteger(header, "BITPIX", -64, 64) || !BitpixAllowed(Get(header, "BITPIX").integer)) {
      problem = BAD_BITPIX;
      break;
    }
    if (!IsInteger(header, "NAXIS", 0, 999) ||
        (header.count("PCOUNT") && !IsInteger(header, "PCOUNT", 0, kHuge)) ||
        (header.count("GCOUNT") && !IsInteger(header, "GCOUNT", 0, 1000))) {
      problem = BAD_NAXIS;
      break;
    }
    const int axes = int(Get(header, "NAXIS").integer);
    int64_t elements = axes == 0 ? 0 : 1;
    for (int n = 1; n <= axes && elements >= 0; ++n) {
      if (!IsInteger(header, Key("NAXIS", n), 0, kHuge)) elements = -1;
      if (elements > 0) elements *= Get(header, Key("NAXIS", n)).integer;
      if (elements > kHuge) elements = -1;
    }
    if (elements < 0) {
      problem = BAD_NAXES;
      break;
    }
    const int64_t pcount = header.count("PCOUNT") ? Get(header, "PCOUNT").integer : 0;
    const int64_t gcount = header.count("GCOUNT") ? Get(header, "GCOUNT").integer : 1;
    const int64_t bytes =
        recognising ? plainBytes
                    : std::abs(Get(header, "BITPIX").integer) / 8 * gcount * (pcount + elements);
    const int64_t blocks = (bytes + 2879) / 2880;
    if (blocks > 0 && std::fseek(f, long(blocks * 2880), SEEK_CUR) != 0) break;
    header.clear();
    cards.clear();
    text.clear();
    first = false;
    inHeader = headerStart = true;
  }
  std::fclose(f);
  return walk;
}

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : int64_t(size);
}
}  // namespace

void GetFitsScaling(fitsfile* file, double& scale, double& zero, int& status) {
  if (status != 0) return;
  scale = 1.0;
  zero = 0.0;
  if (!HoldsImage(file, status)) {
    if (status == 0) status = NOT_IMAGE;
    return;
  }
  for (auto [key, value] : {std::pair{"BSCALE", &scale}, std::pair{"BZERO", &zero}}) {
    double v = 0.0;
    int keyStatus = 0;
    fits_read_key(file, TDOUBLE, key, &v, nullptr, &keyStatus);
    if (keyStatus == 0) {
      *value = v;
    } else if (keyStatus != KEY_NO_EXIST) {
      status = keyStatus;
      return;
    }
  }
}

namespace {
// What describes the first image of a file. The decoder sends it as it stands: plain data
// of a fixed layout.
struct ImageFacts {
  int32_t bitpix = 0, axisCount = 0;
  int64_t axes[4] = {1, 1, 1, 1};
  double scale = 1.0, zero = 0.0;
  int32_t compressed = 0;
  int32_t hasSamples = 0;  // no axis is 0
  char zcmptype[72] = "";

  // A third axis of 3 holds the planes R, G and B. Any other image, the plain grey one of
  // two axes above all, is read as grey from its first plane: reading three planes of it
  // would read past the data (which compressed images do not even notice).
  int Planes() const { return axisCount >= 3 && axes[2] == 3 ? 3 : 1; }
  bool FitsInts() const {
    return axes[0] <= INT32_MAX && axes[1] <= INT32_MAX && axes[0] * axes[1] <= INT32_MAX;
  }
};
static_assert(sizeof(ImageFacts) == 136 && FLEN_VALUE <= 72);

// The first image of a FITS file, open, with what describes it.
struct FitsImage {
  fitsfile* file = nullptr;
  ImageFacts facts;

  FitsImage() = default;
  FitsImage(const FitsImage&) = delete;
  FitsImage& operator=(const FitsImage&) = delete;
  ~FitsImage() { Close(); }
  int Close() {
    int status = 0;
    if (file) fits_close_file(file, &status);
    file = nullptr;
    return status;
  }
};

// The messages of the steps of opening an image, by the step's number (0: opened).
constexpr const char* kStepFormats[] = {
    nullptr,
    "Problem opening file, status code = %d",
    "Problem getting image type, status code = %d",
    "Problem getting image dimensions, status code = %d",
    "Problem getting axes, status code = %d",
    "Problem getting compression type, status code = %d",
};
constexpr int kSteps = int(std::size(kStepFormats));

// The message of a failed step: its status with the library's words, and the card at fault
// on a line of its own where there is one.
std::string StepText(const char* format, int status, const std::string& card) {
  return StatusText(format, status) + (card.empty() ? "" : "\n" + card);
}

// Opens the first image of a file whose headers passed the walk. Returns 0, or the number
// of the step that failed (status says why).
int OpenImage(const std::string& path, FitsImage& image, int& status) {
  ImageFacts& f = image.facts;
  // The disk-file call takes the name literally: a path holding brackets is a name here,
  // not a filter expression.
  fits_open_diskfile(&image.file, path.c_str(), READONLY, &status);
  if (status == 0) MoveToFirstImage(image.file, status);
  if (status != 0) return 1;
  int bitpix = 0;
  fits_get_img_type(image.file, &bitpix, &status);
  f.bitpix = bitpix;
  GetFitsScaling(image.file, f.scale, f.zero, status);
  if (status != 0) return 2;
  int axisCount = 0;
  fits_get_img_dim(image.file, &axisCount, &status);
  f.axisCount = axisCount;
  if (status != 0) return 3;
  std::vector<LONGLONG> axes(size_t(std::max(axisCount, 4)), 1);
  fits_get_img_sizell(image.file, int(axes.size()), axes.data(), &status);
  if (status != 0) return 4;
  std::copy_n(axes.begin(), 4, f.axes);
  f.hasSamples = axisCount >= 1 && std::find_if(axes.begin(), axes.end(),
                                                [](LONGLONG a) { return a < 1; }) == axes.end();
  f.compressed = fits_is_compressed_image(image.file, &status);
  if (f.compressed) fits_read_key(image.file, TSTRING, "ZCMPTYPE", f.zcmptype, nullptr, &status);
  if (status != 0) return 5;
  return 0;
}

// Plain data must be in the file before anything is allocated for it (compressed data may
// expand any amount; the memory check bounds it). Returns the status.
int PlainDataStatus(const FitsImage& image, const std::string& path) {
  if (image.facts.compressed) return 0;
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  int status = 0;
  fits_get_hduaddrll(image.file, &headStart, &dataStart, &dataEnd, &status);
  const ImageFacts& f = image.facts;
  const LONGLONG dataBytes = LONGLONG(std::abs(f.bitpix) / 8) * f.axes[0] * f.axes[1] * f.Planes();
  if (status == 0 && dataStart + dataBytes > FileSize(path)) status = END_OF_FILE;
  return status;
}

// Reads the image of integer (bitpix > 0) or float samples row by row, row 0 first, and
// hands each row (planes R, G and B of width samples one after the other, or the grey
// plane's alone) to take, which returns false to stop. Returns the status.
template <class Take>
int ReadRows(fitsfile* file, int bitpix, int width, int height, int planes, Take&& take) {
  std::vector<float> row(size_t(width) * size_t(planes));
  // Integer samples the header marks undefined (BLANK) come as NaN, as other readers of
  // FITS give them, and are made finite and counted with the file's other non-finite
  // samples; a null value of 0 has the library hand them on as numbers (-32768 as -255).
  // Float samples are taken as they are: with a null value the library would make the
  // infinities NaN too.
  float nullValue = bitpix > 0 ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
  int anyNull = 0, status = 0;
  for (int y = 0; y < height && status == 0; ++y) {
    for (int p = 0; p < planes; ++p) {
      const LONGLONG first = LONGLONG(y) * width + LONGLONG(p) * width * LONGLONG(height) + 1;
      fits_read_img(file, TFLOAT, first, width, &nullValue, row.data() + size_t(p) * width,
                    &anyNull, &status);
    }
    if (status == 0 && !take(y, row.data())) break;
  }
  return status;
}

// A row's samples on the 0-255 scale into planes 0 to 2 (grey into plane 0) as they are;
// SettleFilePlanes moves them into the image's colour space once all are in.
void StoreRow(fpbuffer& image, int y, int planes, const float* row, float factor) {
  const size_t width = size_t(image.width), k0 = size_t(y) * width;
  for (int c = 0; c < std::min(image.channels, planes); ++c) {
    const float* from = row + size_t(c) * width;
    float* to = image.plane[c].x + k0;
    for (size_t x = 0; x < width; ++x) to[x] = from[x] * factor;
  }
}

// What the decoder sends: kDecodedMagic; a DecodedOpening and the text of its card; when
// the step is 0, the ImageFacts and then, for every row, a status and (when it is 0) the
// row as ReadRows gives it. A status other than 0 ends the output. Both ends run on this
// machine: native byte order.
constexpr char kDecodedMagic[8] = {'Z', 'E', 'P', 'F', 'I', 'T', 'S', '2'};
// What a decoder that could not set itself up sends instead, and then nothing else: this
// magic, an int32_t length and the reason's text, of 1 to kMostReason printable bytes.
constexpr char kNotStartedMagic[8] = {'Z', 'E', 'P', 'F', 'I', 'T', 'S', 'X'};
constexpr int32_t kMostReason = 200;
struct DecodedOpening {
  int32_t step;        // 0, or the step of opening that failed
  int32_t status;      // its status
  int32_t cardLength;  // the card at fault, up to kMostCard bytes of text after this
};
static_assert(sizeof(DecodedOpening) == 12);
constexpr int32_t kMostCard = 80;

constexpr const char* kDecoderName = "zep-fitsdecode";
// The decoder ended as it should but sent what it never sends.
constexpr const char* kDamaged = "Problem reading image, the file is damaged";
// The decoder crashed, failed, or overran its memory or its time.
constexpr const char* kNotDecoded = "Problem reading image, the file could not be decoded";

bool Printable(const std::string& text) {
  return std::find_if(text.begin(), text.end(), [](char c) { return c < ' ' || c > '~'; }) ==
         text.end();
}

// Writes all of data to fd, however many calls it takes; false when it cannot.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* from = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = write(fd, from, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    from += done;
    size -= size_t(done);
  }
  return true;
}

bool Executable(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// Facts such as the library can give: anything else did not come from the decoder.
bool Plausible(const ImageFacts& f) {
  if (!BitpixAllowed(f.bitpix) || f.axisCount < 0 || f.axisCount > 999 ||
      (f.compressed != 0 && f.compressed != 1) || (f.hasSamples != 0 && f.hasSamples != 1) ||
      std::memchr(f.zcmptype, 0, sizeof f.zcmptype) == nullptr) {
    return false;
  }
  for (int n = 0; n < 4; ++n) {
    if (n >= f.axisCount ? f.axes[n] != 1 : f.axes[n] < (f.hasSamples ? 1 : 0)) return false;
  }
  return !f.hasSamples || f.axisCount >= 1;
}

// A run of the decoder on one file for ReadFits. Whatever it sends is checked as a file
// would be; a decoder that dies, overruns its limits or time, or fails means a file that
// could not be decoded, and one that ends well after sending anything malformed, damaged
// data. The destructor stops a decoder that is still running.
class DecoderRun {
 public:
  // Starts the decoder and reads what it found of the first image: facts, or the step of
  // opening that failed with its status and card. Returns null, or the message.
  const char* Open(const std::string& path, const FitsDecoder& decoder, ImageFacts& facts,
                   int& step, int& status, std::string& card) {
    const std::filesystem::path program =
        decoder.program.empty() ? FitsDecoderPath() : decoder.program;
    if (program.empty() || !Executable(program)) {
      return Report(Format("Problem reading compressed image, %s is missing", kDecoderName));
    }
    // The decoder sets its limits by the image it finds; these are their ceilings, those of
    // the largest image that fits the memory available (a picture costs 5 bytes a sample),
    // with what the decoder needs besides (see the decoder).
    const uint64_t most = GetPlatform().Memory().availPhys / 5u;
    const uint64_t memory = decoder.memory ? decoder.memory : (uint64_t(512) << 20) + most * 24u;
    const uint64_t seconds = decoder.seconds ? uint64_t(decoder.seconds)
                                             : std::min<uint64_t>(10u + most / 1000000u, 100000u);
    int error = 0;
    if (!child_.Start(program, {std::to_string(memory), std::to_string(seconds), path},
                      std::chrono::seconds(2 * seconds), &error)) {
      return NotStarted(std::strerror(error));
    }
    // The decoder sends its magic once it has set itself up, before it reads the file: a
    // decoder that ends or stalls before that never reached the file, which is not
    // damaged for it.
    char magic[sizeof kDecodedMagic];
    if (!child_.Read(magic, sizeof magic)) {
      child_.Finish();
      return NotStarted(child_.Ending());
    }
    if (std::memcmp(magic, kNotStartedMagic, sizeof magic) == 0) {
      int32_t length = 0;
      std::string reason;
      if (child_.Read(&length, sizeof length) && length >= 1 && length <= kMostReason) {
        reason.assign(size_t(length), ' ');
        if (!child_.Read(reason.data(), reason.size())) reason.clear();
      }
      if (reason.empty() || !Printable(reason) || !child_.AtEnd()) return Malformed();
      child_.Finish();
      return NotStarted(reason);
    }
    DecodedOpening opening;
    if (!child_.Read(&opening, sizeof opening)) return Broken();
    if (std::memcmp(magic, kDecodedMagic, sizeof magic) != 0 || opening.step < 0 ||
        opening.step >= kSteps || opening.cardLength < 0 || opening.cardLength > kMostCard ||
        (opening.step == 0) != (opening.status == 0) ||
        (opening.step == 0 && opening.cardLength != 0)) {
      return Malformed();
    }
    card.assign(size_t(opening.cardLength), ' ');
    if (!child_.Read(card.data(), card.size())) return Broken();
    if (!Printable(card)) return Malformed();
    if (opening.step != 0) {
      if (const char* problem = EndsAt(opening.status)) return problem;
      step = opening.step;
      status = opening.status;
      return nullptr;
    }
    if (!child_.Read(&facts, sizeof facts)) return Broken();
    return Plausible(facts) ? nullptr : Malformed();
  }

  // Reads the rows of the image into loaded, of the image's size. Returns null, or the
  // message.
  const char* Rows(const ImageFacts& facts, fpbuffer& loaded, float factor) {
    const int width = loaded.width, height = loaded.height, planes = facts.Planes();
    std::vector<float> row(size_t(width) * size_t(planes));
    for (int y = 0; y < height; ++y) {
      int32_t status = 0;
      if (!child_.Read(&status, sizeof status)) return Broken();
      if (status != 0) {
        if (const char* problem = EndsAt(status)) return problem;
        return Report(StatusText("Problem reading image, status code = %d", status));
      }
      if (!child_.Read(row.data(), row.size() * sizeof(float))) return Broken();
      StoreRow(loaded, y, planes, row.data(), factor);
    }
    if (!child_.AtEnd()) return Malformed();
    return child_.Finish() ? nullptr : kNotDecoded;
  }

 private:
  // A status ends the output, and the decoder with it: the decoder's own failure, or damage
  // when out of range. Returns null when both ended there, or the message.
  const char* EndsAt(int32_t status) {
    if (status < 1 || status > 999 || !child_.AtEnd()) return Malformed();
    return child_.Finish() ? nullptr : kNotDecoded;
  }
  // The output stopped short: the decoder ended, well or not, or its time is up.
  const char* Broken() { return child_.Finish() ? kDamaged : kNotDecoded; }
  const char* Malformed() {
    child_.Kill();
    return kDamaged;
  }
  static const char* NotStarted(const std::string& reason) {
    return Report("The FITS decoder could not start: " + reason);
  }

  ChildProcess child_;
};
}  // namespace

std::filesystem::path FitsDecoderPath() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path dir = exe.parent_path();
  if (Executable(dir / kDecoderName)) return dir / kDecoderName;
  // In a build tree the programs and tests sit one or two folders below the build folder
  // (tools/, src/qt/, tests/fileio/) and the decoder in its tools/.
  for (int up = 0; up < 3; ++up, dir = dir.parent_path()) {
    if (fs::exists(dir / "CMakeCache.txt", ec) && Executable(dir / "tools" / kDecoderName)) {
      return dir / "tools" / kDecoderName;
    }
  }
  return {};
}

bool WriteDecoderFailure(int fd, const std::string& reason) {
  std::string text = reason.substr(0, size_t(kMostReason));
  for (char& c : text) {
    if (c < ' ' || c > '~') c = '?';
  }
  if (text.empty()) text = "?";
  const int32_t length = int32_t(text.size());
  return WriteAll(fd, kNotStartedMagic, sizeof kNotStartedMagic) &&
         WriteAll(fd, &length, sizeof length) && WriteAll(fd, text.data(), text.size());
}

bool WriteDecodedFits(const std::string& path, int fd, void (*opened)(uint64_t samples)) {
  const auto put = [fd](const void* data, size_t size) { return WriteAll(fd, data, size); };
  // Set up: from here on, what goes wrong is the file's.
  if (!put(kDecodedMagic, sizeof kDecodedMagic)) return false;
  FitsImage image;
  int status = 0, step = 0;
  // Walked in full here, the compressed image's set-up included, before the library opens it.
  const Walk walk = WalkHeaders(path, false);
  const std::string card = walk.card.substr(0, size_t(kMostCard));
  if (walk.status != 0) {
    step = 1;
    status = walk.status;
  } else {
    step = OpenImage(path, image, status);
  }
  const DecodedOpening opening{step, status, step != 0 ? int32_t(card.size()) : 0};
  if (!put(&opening, sizeof opening) || !put(card.data(), size_t(opening.cardLength))) {
    return false;
  }
  if (step != 0) return true;
  const ImageFacts& f = image.facts;
  if (!put(&f, sizeof f)) return false;
  status = f.hasSamples && f.FitsInts() ? PlainDataStatus(image, path) : BAD_PIX_NUM;
  if (status != 0) return put(&status, sizeof status);
  const int width = int(f.axes[0]), height = int(f.axes[1]), planes = f.Planes();
  if (opened) opened(uint64_t(width) * uint64_t(height) * 3u);
  bool written = true;
  status = ReadRows(image.file, f.bitpix, width, height, planes, [&](int, const float* row) {
    const int32_t fine = 0;
    written = put(&fine, sizeof fine) && put(row, size_t(width) * size_t(planes) * sizeof(float));
    return written;
  });
  return written && (status == 0 || put(&status, sizeof status));
}

const char* ReadFits(fpbuffer& image, const std::string& path, ImageFileInfo& info,
                     const FitsDecoder& decoder) {
  info.reset();
  FitsImage file;
  int status = 0, step = 0;
  std::string card;
  auto fail = [&](const char* format) {
    info.message = Report(StepText(format, status, card));
    file.Close();
    return info.message;
  };
  // The library's set-up of a tile-compressed image crashes on hostile headers, and its
  // tile decoders on damaged tiles: such a file is never opened by the library in this
  // process. The decoder opens and decodes it in a process of its own, and this one only
  // reads its output.
  const Walk walk = WalkHeaders(path, true);
  std::optional<DecoderRun> run;
  if (walk.unproven) {
    run.emplace();
    if (const char* problem = run->Open(path, decoder, file.facts, step, status, card)) {
      return info.message = problem;
    }
  } else if (walk.status != 0) {
    step = 1;
    status = walk.status;
    card = walk.card;
  } else {
    step = OpenImage(path, file, status);
  }
  if (step != 0) return fail(kStepFormats[step]);
  const ImageFacts& f = file.facts;

  int code = f.bitpix;
  if (f.bitpix == SHORT_IMG && f.zero != 0.0) code = USHORT_IMG;
  if (f.bitpix == LONG_IMG && f.zero != 0.0) code = ULONG_IMG;
  const SampleType type = TypeOf(code);
  const char* compression = f.compressed ? CompressionName(f.zcmptype) : "None";
  const LONGLONG w = f.axes[0], h = f.axes[1];
  const int axisShown = f.axisCount < 3 ? 1 : int(std::min<LONGLONG>(f.axes[2], INT32_MAX));
  info.text = Format(
      "\nUsed FDIB to load FITS file.\nWidth = %lld, Height = %lld\nNumber of Channels = "
      "%d\nBits Depth = %s\nCompression = %s",
      w, h, axisShown, type.name, compression);

  if (!f.hasSamples) {
    status = BAD_PIX_NUM;
    return fail("Problem reading image, status code = %d");
  }
  fpbuffer loaded;
  loaded.setcode(image.code);
  const int channels = loaded.channels ? loaded.channels : 3;
  // The float image, the display bitmap and the row being read, all at once.
  if (!f.FitsInts() ||
      !MemoryAllows(PictureBytes(uint64_t(w), uint64_t(h), channels) + uint64_t(w) * 12u)) {
    file.Close();
    return info.message = Report(kOutOfMemoryText);
  }
  // The decoder checks its plain data itself.
  if (!run) status = PlainDataStatus(file, path);
  if (status != 0) return fail("Problem reading image, status code = %d");

  loaded.dim(int(w), int(h), image.code);
  const float factor = float(1.0 / type.divisor);
  const int planes = f.Planes();
  if (run) {
    if (const char* problem = run->Rows(f, loaded, factor)) return info.message = problem;
  } else {
    status = ReadRows(file.file, f.bitpix, int(w), int(h), planes, [&](int y, const float* row) {
      StoreRow(loaded, y, planes, row, factor);
      return true;
    });
    if (status != 0) return fail("Problem reading image, status code = %d");
    status = file.Close();
    if (status != 0) return fail("Problem closing file, status code = %d");
  }
  info.nonFinite = SettleFilePlanes(loaded, planes == 1, true);
  image.swapwith(loaded);
  return nullptr;
}

namespace {
// One row of a plane in the file's own sample type. Integer samples are rounded and
// clamped here rather than by the library, so that no sample leaves the type's full scale
// and compressed integer images get the integers they need.
template <class T>
void WritePlaneRow(fitsfile* file, int datatype, LONGLONG first, const std::vector<float>& values,
                   int64_t lo, int64_t hi, int& status) {
  std::vector<T> samples(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if constexpr (std::is_floating_point_v<T>) {
      samples[i] = T(values[i]);
    } else {
      samples[i] = T(ClampToInteger(std::floor(double(values[i]) + 0.5), lo, hi));
    }
  }
  fits_write_img(file, datatype, first, LONGLONG(samples.size()), samples.data(), &status);
}

void WriteRow(fitsfile* file, int type, LONGLONG first, const std::vector<float>& values,
              int& status) {
  switch (type) {
    case BYTE_IMG:
      return WritePlaneRow<uint8_t>(file, TBYTE, first, values, 0, 255, status);
    case SHORT_IMG:
      return WritePlaneRow<int16_t>(file, TSHORT, first, values, -32767, 32767, status);
    case USHORT_IMG:
      return WritePlaneRow<uint16_t>(file, TUSHORT, first, values, 0, 65535, status);
    case LONG_IMG:
      return WritePlaneRow<int32_t>(file, TINT, first, values, -214783647, 214783647, status);
    case ULONG_IMG:
      return WritePlaneRow<uint32_t>(file, TUINT, first, values, 0, 4294967295, status);
    case LONGLONG_IMG:
      return WritePlaneRow<int64_t>(file, TLONGLONG, first, values, INT64_MIN, INT64_MAX, status);
    case DOUBLE_IMG:
      return WritePlaneRow<double>(file, TDOUBLE, first, values, 0, 0, status);
    default:
      return WritePlaneRow<float>(file, TFLOAT, first, values, 0, 0, status);
  }
}

void Convert(fpixel& p, int type) {
  switch (type) {
    case SHORT_IMG:
      p.limits16();
      break;
    case USHORT_IMG:
      p.limitu16();
      break;
    case LONG_IMG:
      p.limits32();
      break;
    case ULONG_IMG:
      p.limitu32();
      break;
    case FLOAT_IMG:
      break;
    default:
      p.limit8();
  }
}

int CompressionAlgorithm(int compression) {
  switch (compression) {
    case 1:
    case 3:
      return RICE_1;
    case 2:
      return GZIP_1;
    case 4:
      return PLIO_1;
    default:
      return 0;
  }
}
// PLIO holds integers from 0 to 2^24 - 1; the library fails (and leaks) on anything else,
// so such images are refused before a file is made.
bool PlioCanHold(const fpbuffer& image, int type) {
  if (type != BYTE_IMG && type != SHORT_IMG && type != LONG_IMG) return false;
  // One flag a block, so that the blocks run on the threads.
  const int64_t block = BlockFor(32);
  std::vector<char> holds(size_t((image.n + block - 1) / block), 1);
  ParallelBlocks(image.n, block, [&](int64_t k0, int64_t k1) {
    for (int64_t k = k0; k < k1; ++k) {
      fpixel c = GetRgb(image, size_t(k));
      Convert(c, type);
      for (float v : {c.x, c.y, c.z}) {
        if (!(std::floor(double(v) + 0.5) >= 0.0) || std::floor(double(v) + 0.5) > 16777215.0) {
          holds[size_t(k0 / block)] = 0;
          return;
        }
      }
    }
  });
  return std::find(holds.begin(), holds.end(), 0) == holds.end();
}
}  // namespace

const char* WriteFits(const fpbuffer& image, const std::string& path, int type, int compression) {
  if (image.n == 0 || image.channels == 0) return Report("There is no image to write!");
  // The library's PLIO coder reads past its tile buffer on 16-bit samples (an 8 x 8 image
  // is enough), so those are refused rather than written from memory that is not ours.
  if (CompressionAlgorithm(compression) == PLIO_1 && type == SHORT_IMG) {
    return Report("PLIO compression needs 8-bit or 32-bit integer samples!");
  }
  if (CompressionAlgorithm(compression) == PLIO_1 && !PlioCanHold(image, type)) {
    return Report("PLIO compression needs integer samples from 0 to 16777215!");
  }
  const int width = image.width, height = image.height;
  const char* problem = nullptr;
  const char* refusal = nullptr;  // not the file's fault: no reason of the system's
  const bool written = WritePathReplacing(path, [&](const std::filesystem::path& temp) {
    int status = 0;
    fitsfile* file = nullptr;
    // The system's reason goes with failures of the file only: after a type or a
    // compression the library refuses, errno holds whatever the library last tried.
    const auto fail = [&](const char* format) {
      const bool ofFile =
          status == FILE_NOT_CREATED || status == WRITE_ERROR || status == FILE_NOT_CLOSED;
      (ofFile ? problem : refusal) = Report(StatusText(format, status));
      return false;
    };
    // The disk-file call takes the name literally; the compression is requested through the
    // call that the library's "[compress...]" name suffixes stand for, so that a folder
    // name with brackets can never be read as a filter expression.
    fits_create_diskfile(&file, temp.c_str(), &status);
    if (status != 0) return fail("Can't create file, status = %d");
    const int algorithm = CompressionAlgorithm(compression);
    if (algorithm) fits_set_compression_type(file, algorithm, &status);
    if (algorithm == PLIO_1 && width < 8) {
      // The library's PLIO coder reads past its buffers on tiles of fewer than eight
      // pixels: narrow images go in tiles of whole planes, or of the whole cube.
      long tile[3] = {width, height, width * long(height) < 8 ? 3 : 1};
      if (tile[0] * tile[1] * tile[2] < 8) {
        refusal = "PLIO compression needs an image of at least three pixels!";
        int closeStatus = 0;
        fits_close_file(file, &closeStatus);
        return false;
      }
      fits_set_tile_dim(file, 3, tile, &status);
    }
    long axes[3] = {width, height, 3};
    fits_create_img(file, type, 3, axes, &status);
    if (status != 0) {
      int closeStatus = 0;
      fits_close_file(file, &closeStatus);
      return fail("Can't create image, status = %d");
    }
    if (algorithm) {
      // Compressed images go a whole plane at a time, so that every tile is coded once.
      std::vector<float> values(size_t(width) * size_t(height));
      for (int p = 0; p < 3 && status == 0; ++p) {
        for (size_t k = 0; k < values.size(); ++k) {
          fpixel c = GetRgb(image, k);
          Convert(c, type);
          values[k] = p == 0 ? c.x : p == 1 ? c.y : c.z;
        }
        WriteRow(file, type, LONGLONG(p) * LONGLONG(values.size()) + 1, values, status);
      }
    }
    std::vector<float> rows[3];
    for (auto& r : rows) r.resize(size_t(width));
    for (int y = 0; y < height && status == 0 && !algorithm; ++y) {
      const size_t k0 = size_t(y) * size_t(width);
      for (int x = 0; x < width; ++x) {
        fpixel c = GetRgb(image, k0 + size_t(x));
        Convert(c, type);
        rows[0][size_t(x)] = c.x;
        rows[1][size_t(x)] = c.y;
        rows[2][size_t(x)] = c.z;
      }
      for (int p = 0; p < 3; ++p) {
        const LONGLONG first =
            LONGLONG(y) * width + LONGLONG(p) * LONGLONG(width) * LONGLONG(height) + 1;
        WriteRow(file, type, first, rows[p], status);
      }
    }
    // A write failure carries its status into the close.
    fits_close_file(file, &status);
    if (status != 0) return fail("Can't close file, status = %d");
    return true;
  });
  if (written) return nullptr;
  if (refusal) return Report(refusal);
  return WriteFailureText(problem ? problem : "Can't rename the written file over " + path);
}
