/*
 * Works out which settings members each command reads, which of them scale its work, which choose
 * its mode, and the accepted value that makes the most work. Pages come from the command's list,
 * cut at page::kNone, plus every page below them in the properties tree. A command whose pages
 * give no field falls back to the fields inside its snapshot bytes. WorkScalingSettings combines
 * these into one case per member at its heaviest value, and one more for each non-default value of
 * each own-page mode.
 */
#include "params/worksettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "params/blockrows.h"
#include "params/dialog2.h"
#include "params/pageid.h"
#include "params/pages.h"
#include "params/record.h"

namespace {
std::vector<PageId> PagesOf(const CommandDescriptor& d) {
  std::vector<PageId> pages;
  for (const PageId id : d.pages) {
    if (id == page::kNone) break;
    pages.push_back(id);
  }
  // The tree lists a parent before its children.
  for (const Dialog2::TreeItem& item : Dialog2::Tree()) {
    // Thanks to that order one pass suffices: with A listed and tree items A→B and B→C, B joins
    // when its item is met, and C joins after, since B is then listed.
    if (std::find(pages.begin(), pages.end(), item.parentPage) != pages.end() &&
        std::find(pages.begin(), pages.end(), item.page) == pages.end()) {
      pages.push_back(item.page);
    }
  }
  return pages;
}
}  // namespace

std::vector<const Field*> CommandMembers(const CommandDescriptor& d) {
  std::vector<const Field*> members;
  for (const PageId id : PagesOf(d)) {
    if (const Page* page = FindPage(id)) {
      for (const PageRow& row : page->rows) {
        if (row.field != nullptr) members.push_back(row.field);
      }
    }
  }
  const StepSnapshotRange& kept = d.snapshot;
  // This applies only when the pages give no member. A field counts only if all its bytes lie in
  // the kept range: blockOffset 688, begin 8, length 16 spans bytes 696 to 712, so a 4-byte field
  // at 708 is taken and one at 710 is not.
  if (members.empty() && kept.length > 0) {
    const uint32_t begin = kept.blockOffset + kept.begin, end = begin + kept.length;
    for (const Field& f : SettingsFields()) {
      if (f.offset >= begin && f.offset + f.Bytes() <= end) members.push_back(&f);
    }
  }
  return members;
}

bool ScalesWork(const Field& f) { return f.role == Role::Work || f.role == Role::WorkDown; }

bool ChoosesMode(const Field& f) { return f.role == Role::Mode; }

std::vector<double> ModeValues(const Field& f) {
  std::vector<double> values;
  if (f.accept.choices != nullptr) {
    for (const Choice& c : *f.accept.choices) values.push_back(c.code);
  } else if (f.type == FieldType::Flag) {
    values = {0, 1};
  } else if (f.type == FieldType::Int32 && f.accept.max - f.accept.min <= kMaxModeValues) {
    for (double v = f.accept.min; v <= f.accept.max; ++v) {
      if (Accepts(f, v, DefaultSettings())) values.push_back(v);
    }
  }
  return values;
}

namespace {
// The rows of the pages the command itself lists.
std::vector<const Field*> OwnPageMembers(const CommandDescriptor& d) {
  std::vector<const Field*> members;
  for (const PageId id : d.pages) {
    if (id == page::kNone) break;
    if (const Page* page = FindPage(id)) {
      for (const PageRow& row : page->rows) {
        if (row.field != nullptr) members.push_back(row.field);
      }
    }
  }
  return members;
}
}  // namespace

std::vector<const Field*> CommandOwnMembers(const CommandDescriptor& d) {
  std::vector<const Field*> members = OwnPageMembers(d);
  // The fallback applies whenever the own pages give no member, including listed pages that are
  // not found or hold only rows without a field.
  return members.empty() ? CommandMembers(d) : members;
}

std::vector<const Field*> CommandModes(const CommandDescriptor& d) {
  std::vector<const Field*> modes;
  for (const Field* f : OwnPageMembers(d)) {
    if (ChoosesMode(*f)) modes.push_back(f);
  }
  return modes;
}

double AcceptedFrom(const Field& f, double start, int direction) {
  double lo = f.accept.min, hi = f.accept.max;
  // Bounds are clipped to the type's finite range, so a start of ±infinity becomes a finite
  // candidate; other types give NaN.
  switch (f.type) {
    case FieldType::Int32:
      lo = std::max(lo, double(std::numeric_limits<int32_t>::min()));
      hi = std::min(hi, double(std::numeric_limits<int32_t>::max()));
      break;
    case FieldType::Float:
      lo = std::max(lo, -double(std::numeric_limits<float>::max()));
      hi = std::min(hi, double(std::numeric_limits<float>::max()));
      break;
    case FieldType::Double:
      lo = std::max(lo, -std::numeric_limits<double>::max());
      hi = std::min(hi, std::numeric_limits<double>::max());
      break;
    default:
      return std::nan("");
  }
  const bool whole = f.type == FieldType::Int32 || f.accept.parity != Parity::Any;
  double v = std::clamp(start, lo, hi);
  if (whole) v = direction < 0 ? std::floor(v) : std::ceil(v);
  // A few steps pass an open bound, the wrong parity and the excluded value.
  for (int step = 0; step < 4; ++step) {
    if (Accepts(f, v, LiveSettings())) return v;
    if (whole) {
      v += direction;
    } else if (f.type == FieldType::Float) {
      // Steps to the neighbouring float, so each candidate is a value a Float member can hold.
      v = double(std::nextafter(float(v), direction < 0 ? -HUGE_VALF : HUGE_VALF));
    } else {
      v = std::nextafter(v, direction < 0 ? -HUGE_VAL : HUGE_VAL);
    }
  }
  return std::nan("");
}

double LargestAccepted(const Field& f) { return AcceptedFrom(f, HUGE_VAL, -1); }

double HeaviestAccepted(const Field& f) {
  if (f.role == Role::WorkDown) return AcceptedFrom(f, -HUGE_VAL, +1);
  return LargestAccepted(f);
}

std::vector<WorkSetting> WorkScalingSettings() {
  std::vector<WorkSetting> cases;
  for (const CommandDescriptor& d : CommandTable()) {
    const std::vector<const Field*> modes = CommandModes(d);
    for (const Field* f : CommandMembers(d)) {
      if (!ScalesWork(*f)) continue;
      const double heaviest = HeaviestAccepted(*f);
      // A member with no accepted value near its bound gives no case, not even under its modes.
      if (std::isnan(heaviest)) continue;
      cases.push_back({d.id, f, heaviest});
      // Each other road the command's modes choose, one mode at a time.
      for (const Field* mode : modes) {
        const double standard = ReadNumber(DefaultSettings(), *mode);
        for (const double value : ModeValues(*mode)) {
          // Default mode values are skipped, since the first case already covers them: modes
          // {0,1,2} and {0,1} with defaults 0 give 1 + 2 + 1 = 4 cases per member.
          if (value != standard) cases.push_back({d.id, f, heaviest, mode, value});
        }
      }
    }
  }
  return cases;
}
