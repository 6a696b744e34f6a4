#include "fileio/fitswalk.h"

#include <fitsio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "fileio/fitsplain.h"
#include "fileio/fitstiles.h"

namespace {
std::atomic<void (*)(const std::string&)> walkedHook{nullptr};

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

// The bytes of data of a unit whose header passed the checks, as the library sizes them;
// -1 with status set when its sizes cannot be read here. The library may move on past a
// header whose sizes cannot be read here (it reads the mandatory cards by position), so such
// a file is refused rather than left unwalked.
int64_t DataBytes(const Header& header, int& status) {
  if (!IsInteger(header, "BITPIX", -64, 64) || !BitpixAllowed(Get(header, "BITPIX").integer)) {
    status = BAD_BITPIX;
    return -1;
  }
  if (!IsInteger(header, "NAXIS", 0, 999) ||
      (header.count("PCOUNT") && !IsInteger(header, "PCOUNT", 0, kHugeFitsSize)) ||
      (header.count("GCOUNT") && !IsInteger(header, "GCOUNT", 0, 1000))) {
    status = BAD_NAXIS;
    return -1;
  }
  const int axes = int(Get(header, "NAXIS").integer);
  int64_t elements = axes == 0 ? 0 : 1;
  for (int n = 1; n <= axes && elements >= 0; ++n) {
    if (!IsInteger(header, Key("NAXIS", n), 0, kHugeFitsSize)) elements = -1;
    if (elements > 0) elements *= Get(header, Key("NAXIS", n)).integer;
    if (elements > kHugeFitsSize) elements = -1;
  }
  if (elements < 0) {
    status = BAD_NAXES;
    return -1;
  }
  const int64_t pcount = header.count("PCOUNT") ? Get(header, "PCOUNT").integer : 0;
  const int64_t gcount = header.count("GCOUNT") ? Get(header, "GCOUNT").integer : 1;
  return std::abs(Get(header, "BITPIX").integer) / 8 * gcount * (pcount + elements);
}

// Where the unit after one whose data starts at dataStart and holds bytes begins.
uint64_t NextUnit(uint64_t dataStart, int64_t bytes) {
  return dataStart + uint64_t((bytes + 2879) / 2880) * 2880u;
}
}  // namespace

Walk ProvePlain(FitsBytes& bytes) {
  Walk walk;
  UnitHeader unit;
  // The end of the file ends the walk; anything after the data is a unit to prove.
  for (uint64_t at = 0; walk.status == 0 && ReadUnitHeader(bytes, at, unit);) {
    const int64_t plainBytes = unit.ended && unit.whole ? PlainImageBytes(unit.text, at == 0) : -1;
    if (plainBytes < 0) {
      walk.unproven = true;
      break;
    }
    walk.status = KeywordsProblem(unit.cards, false);
    at = NextUnit(unit.dataStart, plainBytes);
  }
  // A file that no longer holds what it held when opened is not taken for one cut short.
  if (bytes.Failed()) {
    walk.status = READ_ERROR;
    walk.unproven = false;
  }
  return walk;
}

Walk WalkHeaders(FitsBytes& bytes) {
  Walk walk;
  int& problem = walk.status;
  UnitHeader unit;
  for (uint64_t at = 0; problem == 0 && ReadUnitHeader(bytes, at, unit);) {
    // After the data, anything but an extension is ignored, by the library too.
    if (at != 0 && !unit.extension) break;
    const bool binaryTable = Get(unit.header, "XTENSION").text == "BINTABLE";
    problem = KeywordsProblem(unit.cards, binaryTable);
    // The library takes any value starting with T as true.
    const CardValue& zimage = Get(unit.header, "ZIMAGE");
    if (problem == 0 && unit.header.count("ZIMAGE") && zimage.kind != CardValue::kLogical) {
      problem = BAD_LOGICALKEY;
    }
    // A compressed header cut short by the end of the file is recognised too.
    if (problem == 0 && binaryTable && zimage.kind == CardValue::kLogical && zimage.integer) {
      if (!unit.ended) break;
      problem = CompressionProblem(unit, walk.card);
    }
    if (problem != 0 || !unit.ended) break;
    const int64_t data = DataBytes(unit.header, problem);
    if (data < 0) break;
    at = NextUnit(unit.dataStart, data);
  }
  if (problem == 0 && bytes.Failed()) problem = READ_ERROR;
  return walk;
}

void SetFitsWalkedHook(void (*hook)(const std::string& path)) { walkedHook = hook; }

void RunFitsWalkedHook(const std::string& path) {
  if (const auto hook = walkedHook.load()) hook(path);
}
