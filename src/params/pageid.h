#pragma once
// The type of a properties page's id, apart from the names of the pages (pageids.h), so
// that a header holding page ids (the command table's rows) is not rebuilt by a new page.
#include <compare>

struct page;

// A page of the dialog. Only the names of `page` (pageids.h) make one, so a command's row, a
// handler or a test cannot name a page by a bare number, and "no page" is a value of its
// own instead of a number that is also a page's.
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
  friend struct page;
  constexpr explicit PageId(int number) : number_(number) {}
  int number_ = -2;
};
