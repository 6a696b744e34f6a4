#include "params/worksettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "params/blockrows.h"
#include "params/dialog2.h"
#include "params/pageid.h"
#include "params/pages.h"

namespace {
std::vector<PageId> PagesOf(const CommandDescriptor& d) {
  std::vector<PageId> pages;
  for (const PageId id : d.pages) {
    if (id == page::kNone) break;
    pages.push_back(id);
  }
  // The tree lists a parent before its children.
  for (const Dialog2::TreeItem& item : Dialog2::Tree()) {
    if (std::find(pages.begin(), pages.end(), item.parentPage) != pages.end() &&
        std::find(pages.begin(), pages.end(), item.page) == pages.end()) {
      pages.push_back(item.page);
    }
  }
  return pages;
}

std::string Lower(const char* name) {
  std::string lower(name);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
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
  if (members.empty() && kept.length > 0) {
    const uint32_t begin = kept.blockOffset + kept.begin, end = begin + kept.length;
    for (const Field& f : SettingsFields()) {
      if (f.offset >= begin && f.offset + f.Bytes() <= end) members.push_back(&f);
    }
  }
  return members;
}

bool ScalesWork(const Field& f) {
  const bool number =
      f.type == FieldType::Int32 || f.type == FieldType::Float || f.type == FieldType::Double;
  if (!number || f.count != 1 || f.accept.choices != nullptr || f.accept.unchecked) return false;
  const std::string name = Lower(f.name);
  // "levelsPercentile" sets a level, it does not count levels: a count ends the name.
  // A whole-number factor with no upper bound multiplies the work without limit: a scale
  // multiplies the pixels made, and a sharpening factor counts smoothing passes, though its
  // name says neither a count nor a size. A bounded one picks among a few (a kernel of a
  // table) and cannot make the work long.
  const bool unboundedFactor = f.type == FieldType::Int32 && EndsWith(name, "factor") &&
                               std::isinf(f.accept.max) && f.accept.max > 0;
  return name.find("iter") != std::string::npos || name.find("radius") != std::string::npos ||
         name.find("windowsize") != std::string::npos || EndsWith(name, "corrections") ||
         EndsWith(name, "levels") || unboundedFactor;
}

double AcceptedFrom(const Field& f, double start, int direction) {
  double lo = f.accept.min, hi = f.accept.max;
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
      v = double(std::nextafter(float(v), direction < 0 ? -HUGE_VALF : HUGE_VALF));
    } else {
      v = std::nextafter(v, direction < 0 ? -HUGE_VAL : HUGE_VAL);
    }
  }
  return std::nan("");
}

double LargestAccepted(const Field& f) { return AcceptedFrom(f, HUGE_VAL, -1); }

std::vector<WorkSetting> WorkScalingSettings() {
  std::vector<WorkSetting> cases;
  for (const CommandDescriptor& d : CommandTable()) {
    for (const Field* f : CommandMembers(d)) {
      if (!ScalesWork(*f)) continue;
      const double largest = LargestAccepted(*f);
      if (!std::isnan(largest)) cases.push_back({d.id, f, largest});
    }
  }
  return cases;
}
