#pragma once
// The type of a properties page's id, apart from the names of the pages (params/pageids/),
// so that a header holding page ids (the command table's rows) is not rebuilt by a new
// page.
#include <compare>

class PageId;
namespace page {
// Makes the page of a number: used only where a page gets its name, in params/pageids/
// (a test of the sources fails a call anywhere else).
constexpr PageId Define(int number);
}  // namespace page

// A page of the dialog. Only the names of `page` make one, so a command's row, a handler or
// a test cannot name a page by a bare number, and "no page" is a value of its own instead
// of a number that is also a page's.
class PageId {
 public:
  // No page.
  constexpr PageId() = default;
  // The dialog's number of the page: its place in the item table, the number transcripts
  // print.
  constexpr int Number() const { return number_; }
  friend constexpr bool operator==(PageId, PageId) = default;
  friend constexpr auto operator<=>(PageId, PageId) = default;

 private:
  friend constexpr PageId page::Define(int number);
  constexpr explicit PageId(int number) : number_(number) {}
  int number_ = -2;
};

// The names of the pages, `page::kName`, live in one header per section of the properties
// tree (params/pageids/<section>.h), so that a new page rebuilds only the code of its own
// section; params/pageids.h gathers them for the code that handles every page.
namespace page {
constexpr PageId Define(int number) { return PageId(number); }

inline constexpr PageId kNone{};  // no page; the tree root's parent
}  // namespace page
