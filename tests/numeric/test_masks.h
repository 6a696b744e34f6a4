#pragma once
// Bit masks drawn as rows of text for the numeric tests.
#include <string>
#include <vector>

#include "numeric/core/bitmask.h"

// A mask from rows of '#' (set) and '.', the first string row 0.
inline bitmask Mask(const std::vector<std::string>& rows) {
  bitmask m(int(rows[0].size()), int(rows.size()));
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) m.set(x, y, rows[size_t(y)][size_t(x)] == '#');
  }
  return m;
}

inline std::vector<std::string> Rows(const bitmask& m) {
  std::vector<std::string> rows;
  for (int y = 0; y < m.height; ++y) {
    std::string r;
    for (int x = 0; x < m.width; ++x) r += m.get(x, y) ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

// True when no bit past n is set.
inline bool TailClear(const bitmask& m) {
  for (int k = m.n; k < m.words * 32; ++k) {
    if ((m.bits[k >> 5] >> (k & 31)) & 1u) return false;
  }
  return true;
}
