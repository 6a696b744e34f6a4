// Counting the non-finite samples of a run of floats, and replacing them by finite ones.
#include "numeric/core/finite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/parallel.h"

namespace {
// An exponent of all ones is an infinity or a NaN. Tested on the bits, so that the loop
// vectorises and no compiler flag about NaN can change the answer.
inline bool NonFinite(float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return (u & 0x7f800000u) == 0x7f800000u;
}

int64_t Block() { return BlockFor(1); }
}  // namespace

int64_t CountNonFiniteHere(const float* x, int64_t n) {
  // The exponent of all ones plus one carries into the sign bit: a count without a branch,
  // in 32 bits (up to a block's worth of samples at a time), which the loop keeps in vector
  // lanes.
  const int64_t block = Block();
  int64_t total = 0;
  for (int64_t b = 0; b < n; b += block) {
    const int64_t e = std::min(n, b + block);
    uint32_t count = 0;
    for (int64_t k = b; k < e; ++k) {
      uint32_t u;
      std::memcpy(&u, x + k, sizeof u);
      count += ((u & 0x7f800000u) + 0x00800000u) >> 31;
    }
    total += count;
  }
  return total;
}

int64_t CountNonFinite(const float* x, int64_t n) {
  if (n <= 0) return 0;
  const int64_t block = Block();
  std::vector<int64_t> counts(size_t((n + block - 1) / block), 0);
  ParallelBlocks(n, block, [&](int64_t b, int64_t e) {
    counts[size_t(b / block)] = CountNonFiniteHere(x + b, e - b);
  });
  int64_t total = 0;
  for (int64_t c : counts) total += c;
  return total;
}

int64_t MakeFinite(float* x, int64_t n) {
  const int64_t replaced = CountNonFinite(x, n);
  if (replaced == 0) return 0;
  // The finite extremes, per block and then in block order.
  const int64_t block = Block();
  const size_t blocks = size_t((n + block - 1) / block);
  constexpr float kNone = std::numeric_limits<float>::infinity();
  std::vector<float> lows(blocks, kNone), highs(blocks, -kNone);
  ParallelBlocks(n, block, [&](int64_t b, int64_t e) {
    float lo = kNone, hi = -kNone;
    for (int64_t k = b; k < e; ++k) {
      if (NonFinite(x[k])) continue;
      lo = std::min(lo, x[k]);
      hi = std::max(hi, x[k]);
    }
    lows[size_t(b / block)] = lo;
    highs[size_t(b / block)] = hi;
  });
  float lo = kNone, hi = -kNone;
  for (size_t i = 0; i < blocks; ++i) {
    lo = std::min(lo, lows[i]);
    hi = std::max(hi, highs[i]);
  }
  if (lo > hi) lo = hi = 0.0f;  // not one finite sample
  ParallelBlocks(n, block, [&](int64_t b, int64_t e) {
    for (int64_t k = b; k < e; ++k) {
      if (!NonFinite(x[k])) continue;
      x[k] = std::isnan(x[k]) ? 0.0f : (x[k] > 0 ? hi : lo);
    }
  });
  return replaced;
}
