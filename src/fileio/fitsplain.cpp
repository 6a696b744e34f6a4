#include "fileio/fitsplain.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "fileio/fitscards.h"

namespace {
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
}  // namespace

int64_t PlainImageBytes(const std::string& cards, bool primary) {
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
        c ? FixedInteger(c, Key("NAXIS", n).c_str(), 0, kHugeFitsSize) : std::nullopt;
    if (!length || (primary && n == 1 && *length == 0)) return -1;
    elements *= *length;
    if (elements > kHugeFitsSize) return -1;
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
