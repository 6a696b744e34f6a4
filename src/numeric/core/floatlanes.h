#pragma once
// Lanes of floats and doubles for the solvers' row loops (GCC vector extensions): unaligned
// loads and stores, and sums of squares formed in double.
#include <cstring>

using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Double4 = double __attribute__((vector_size(32)));
// The helpers pass vectors by value; they are internal and always inlined, so the calling
// convention of such values never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

[[gnu::always_inline]] inline Float8 Load8(const float* p) {
  Float8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void Store8(float* p, Float8 v) { std::memcpy(p, &v, sizeof v); }

// Adds the squares of v in double to two lanes of four.
[[gnu::always_inline]] inline void AddSquares(Float8 v, Double4& s0, Double4& s1) {
  const Double4 lo = __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3), Double4);
  const Double4 hi = __builtin_convertvector(__builtin_shufflevector(v, v, 4, 5, 6, 7), Double4);
  s0 += lo * lo;
  s1 += hi * hi;
}
[[gnu::always_inline]] inline double Total(Double4 s0, Double4 s1) {
  return ((s0[0] + s0[1]) + (s0[2] + s0[3])) + ((s1[0] + s1[1]) + (s1[2] + s1[3]));
}

// Eight rows of eight lanes transposed in place: afterwards v[k] holds lane k of every row,
// in row order. Four rounds of two-vector shuffles, which the compiler turns into the
// unpack, shuffle and lane-permute instructions of the target. The quarter turn keeps its
// own AVX2 form of the same shuffles, which streams its stores: through this one it ran a
// third slower.
[[gnu::always_inline]] inline void Transpose8(Float8 (&v)[8]) {
  Float8 a[8], b[8];
  for (int i = 0; i < 8; i += 2) {
    a[i] = __builtin_shufflevector(v[i], v[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    a[i + 1] = __builtin_shufflevector(v[i], v[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int i = 0; i < 8; i += 4) {
    for (int j = 0; j < 2; ++j) {
      b[i + 2 * j] = __builtin_shufflevector(a[i + j], a[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      b[i + 2 * j + 1] =
          __builtin_shufflevector(a[i + j], a[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  }
  for (int k = 0; k < 4; ++k) {
    v[k] = __builtin_shufflevector(b[k], b[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    v[k + 4] = __builtin_shufflevector(b[k], b[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}
