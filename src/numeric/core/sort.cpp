// Sorting and selection of floats in one total order, index sorts and a plane's median.
#include "numeric/core/sort.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/core/matrix.h"
#include "platform/parallel.h"

void SortFloats(float* values, int n) {
  auto swap = [values](int i, int j) { std::swap(values[i], values[j]); };
  const int count = sortdetail::NaNToEnd(
      n, [values](int i) { return std::isnan(values[i]); }, swap);
  sortdetail::QuickSort(
      count, [values](int i) { return values[i]; }, swap);
}

void SortIntKeys(int32_t* keys, float* companions, int n) {
  sortdetail::QuickSort(
      n, [keys](int i) { return keys[i]; },
      [keys, companions](int i, int j) {
        std::swap(keys[i], keys[j]);
        std::swap(companions[i], companions[j]);
      });
}

namespace {
// QuickSort on the threads, with the same result: segments are partitioned level by level,
// those of a level side by side, until every one is short enough to be sorted on one
// thread; the short ones are then sorted side by side. Each segment is sorted on its own
// whatever the order, so the positions are those of the sequential sort, ties included.
template <class Key, class Swap>
void ParallelQuickSort(int n, Key key, Swap swap, int limit) {
  using sortdetail::Segment;
  if (n < 2) return;
  // Some 64 pieces, but none below a size worth a block of its own.
  const int piece = std::max(n / 64, 1 << 13);
  std::vector<Segment> level{sortdetail::Whole(n)}, pieces;
  while (!level.empty()) {
    std::vector<Segment> large;
    for (const Segment& s : level) {
      if (s.lo >= limit) continue;
      (s.hi - s.lo + 1 > piece ? large : pieces).push_back(s);
    }
    std::vector<Segment> parts(2 * large.size());
    std::vector<char> split(large.size());
    ParallelBlocks(int64_t(large.size()), 1, [&](int64_t b0, int64_t b1) {
      for (int64_t b = b0; b < b1; ++b) {
        Segment two[2];
        split[size_t(b)] = sortdetail::SortStep(large[size_t(b)], key, swap, two);
        parts[size_t(2 * b)] = two[0], parts[size_t(2 * b + 1)] = two[1];
      }
    });
    level.clear();
    for (size_t b = 0; b < large.size(); ++b)
      if (split[b]) level.insert(level.end(), {parts[2 * b], parts[2 * b + 1]});
  }
  ParallelBlocks(int64_t(pieces.size()), 1, [&](int64_t b0, int64_t b1) {
    for (int64_t b = b0; b < b1; ++b)
      sortdetail::QuickSortSegment(pieces[size_t(b)], key, swap, limit);
  });
}
}  // namespace

void IndexSortPrefix(int* index, const float* keys, int n, int prefix) {
  for (int i = 0; i < n; ++i) index[i] = i;
  auto swap = [index](int i, int j) { std::swap(index[i], index[j]); };
  const int count = sortdetail::NaNToEnd(
      n, [&](int i) { return std::isnan(keys[index[i]]); }, swap);
  ParallelQuickSort(
      count, [&](int i) { return keys[index[i]]; }, swap, prefix);
}

void IndexSort(int* index, const float* keys, int n) { IndexSortPrefix(index, keys, n, n); }

matrix& sort(matrix& m) {
  SortFloats(m.x, m.n);
  return m;
}

float SelectFloats(float* values, int n, int k) {
  if (n <= 0) return 0.0f;
  k = std::clamp(k, 0, n - 1);
  // NaN ranks last: once moved to the end, the numbers are selected with plain <.
  const int count = sortdetail::NaNToEnd(
      n, [values](int i) { return std::isnan(values[i]); },
      [values](int i, int j) { std::swap(values[i], values[j]); });
  if (k >= count) return values[k];
  std::nth_element(values, values + k, values + count);
  return values[k];
}

float MedianFloats(float* values, int n) {
  if (n <= 0) return 0.0f;
  const float upper = SelectFloats(values, n, n / 2);
  if (n % 2) return upper;
  // After the selection every element before rank n/2 is no larger, so rank n/2 - 1 is
  // the largest of them.
  const float lower = *std::max_element(values, values + n / 2, [](float a, float b) {
    return a < b || (std::isnan(b) && !std::isnan(a));
  });
  return static_cast<float>((double(lower) + upper) * 0.5);
}

float select(matrix& m, int k) { return SelectFloats(m.x, m.n, k); }

float median(matrix& m) { return MedianFloats(m.x, m.n); }
