// The layout of the settings record, which "zep.ini" and every program step store byte for
// byte: each member's block, offset, size, type and default, and the default bytes of what
// no member of the table holds (pads, unused words, step snapshots), written out as text
// and compared with the pinned tests/data/settings/layout.txt. A layout change fails here
// until scripts/pins rewrites the file, and then shows in `git diff tests/data` as the
// lines it changes, for review; a line that moved or changed type means stored files would
// be misread.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "params/fields.h"
#include "params/settings.h"
#include "support/pins.h"
#include "support/zep_test.h"

namespace {

class SettingsLayoutTest : public ZepTest {};

// The record's own header and tail hold the bytes before and after the blocks.
constexpr uint32_t kHeaderEnd = 124;
constexpr uint32_t kTailStart = 19516;

// The part of the record a byte lies in, and where that part ends.
struct Region {
  std::string name;
  uint32_t end;
};
Region RegionAt(uint32_t offset) {
  if (offset < kHeaderEnd) return {"header", kHeaderEnd};
  for (const SettingsBlock& b : SettingsBlocks()) {
    if (offset >= b.offset && offset < b.offset + b.size) return {b.name, b.offset + b.size};
  }
  return {"tail", Settings::kSize};
}

// Each type's name in the file and the bytes an element takes, in FieldType's order; a
// text's size is its whole array.
struct TypeRow {
  const char* name;
  uint32_t size;
};
constexpr TypeRow kTypes[] = {{"flag", 1},  {"byte", 1},   {"int32", 4}, {"uint32", 4},
                              {"float", 4}, {"double", 8}, {"text", 0}};
static_assert(std::size(kTypes) == size_t(FieldType::Text) + 1);

const TypeRow& TypeOf(const Field& f) { return kTypes[size_t(f.type)]; }

// The shortest text that reads back as the same value of the member's own type.
template <class T>
std::string Shortest(T value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string DefaultOf(const Field& f, int element) {
  const Settings& d = DefaultSettings();
  if (f.type == FieldType::Text) return '"' + std::string(ReadText(d, f, element)) + '"';
  const double v = ReadNumber(d, f, element);
  if (f.type == FieldType::Float) return Shortest(static_cast<float>(v));
  if (f.type == FieldType::Double) return Shortest(v);
  return Shortest(static_cast<long long>(v));
}

// A list of values with each run of equal neighbours written once, as "value*count".
std::string Runs(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size();) {
    size_t n = 1;
    while (i + n < values.size() && values[i + n] == values[i]) ++n;
    out += (out.empty() ? "" : " ") + values[i] + (n > 1 ? "*" + std::to_string(n) : "");
    i += n;
  }
  return out;
}

std::string Hex(unsigned char byte) {
  const char* digits = "0123456789abcdef";
  return {digits[byte >> 4], digits[byte & 15]};
}

// The file's lines: a comment saying what it is, then every byte of the record in order,
// member by member, a run of bytes that no member of the table holds as "unlisted" with its
// default bytes.
std::vector<std::string> LayoutLines() {
  std::vector<std::string> lines = {
      "# The settings record (zep.ini, a program step's snapshot), byte by byte: offset size",
      "# part member type[count] = defaults, or offset size part unlisted = default bytes of",
      "# the rows kUnlisted (pads, unused words, the step snapshots). Written by",
      "# tests/params/layout_test.cpp through scripts/pins: a changed line is a format change.",
  };
  std::vector<const Field*> fields;
  for (const Field& f : SettingsFields()) fields.push_back(&f);
  std::stable_sort(fields.begin(), fields.end(),
                   [](const Field* a, const Field* b) { return a->offset < b->offset; });

  const auto* record = reinterpret_cast<const unsigned char*>(&DefaultSettings());
  auto line = [&](uint32_t offset, uint32_t size, const std::string& rest) {
    lines.push_back(std::to_string(offset) + " " + std::to_string(size) + " " +
                    RegionAt(offset).name + " " + rest);
  };
  // Unlisted bytes are split where a part of the record ends.
  auto unlisted = [&](uint32_t from, uint32_t to) {
    while (from < to) {
      const uint32_t end = std::min(to, RegionAt(from).end);
      std::vector<std::string> bytes;
      for (uint32_t b = from; b < end; ++b) bytes.push_back(Hex(record[b]));
      line(from, end - from, "unlisted = " + Runs(bytes));
      from = end;
    }
  };

  uint32_t next = 0;
  for (const Field* f : fields) {
    SCOPED_TRACE(f->name);
    EXPECT_GE(f->offset, next) << "overlaps the member before it";
    EXPECT_LE(f->offset + f->Bytes(), Settings::kSize);
    EXPECT_LE(f->offset + f->Bytes(), RegionAt(f->offset).end) << "straddles two blocks";
    if (f->type == FieldType::Text) {
      EXPECT_GT(f->size, 0);
    } else {
      EXPECT_EQ(f->size, TypeOf(*f).size);
    }
    unlisted(next, f->offset);
    std::vector<std::string> defaults;
    for (int i = 0; i < f->count; ++i) defaults.push_back(DefaultOf(*f, i));
    std::string type = TypeOf(*f).name;
    if (f->type == FieldType::Text) type += std::to_string(f->size);
    if (f->count > 1) type += "[" + std::to_string(f->count) + "]";
    line(f->offset, f->Bytes(), std::string(f->name) + " " + type + " = " + Runs(defaults));
    next = std::max(next, f->offset + f->Bytes());
  }
  unlisted(next, Settings::kSize);
  return lines;
}

}  // namespace

TEST_F(SettingsLayoutTest, TheRecordHasThePinnedLayout) {
  ExpectPinnedLines(TestData() / "settings" / "layout.txt", LayoutLines());
}

TEST_F(SettingsLayoutTest, MemberNamesAreUnique) {
  std::set<std::string> names;
  for (const Field& f : SettingsFields()) EXPECT_TRUE(names.insert(f.name).second) << f.name;
}

TEST_F(SettingsLayoutTest, BlocksFollowTheHeaderWithoutGaps) {
  uint32_t next = kHeaderEnd;
  for (const SettingsBlock& block : SettingsBlocks()) {
    EXPECT_EQ(block.offset, next) << block.name;
    next = block.offset + block.size;
  }
  EXPECT_EQ(next, kTailStart);
  EXPECT_EQ(SettingsBlocks().size(), 19u);
}
