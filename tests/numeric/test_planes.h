#pragma once
// Small planes for the numeric tests.
#include <cstdint>
#include <cstring>
#include <vector>

#include "numeric/core/matrix.h"

// Deterministic values in [-1, 1), made without touching the program's generator.
inline matrix Noise(int w, int h, uint32_t seed) {
  matrix m(w, h);
  for (int k = 0; k < m.n; ++k) {
    seed = seed * 1664525u + 1013904223u;
    m.x[k] = float(seed >> 8) / float(1 << 23) - 1.0f;
  }
  return m;
}

inline std::vector<float> Values(const matrix& m) { return std::vector<float>(m.x, m.x + m.n); }

// Distinct values start, start + 1, ... in row order, exact in floats up to 2^24.
inline matrix Filled(int w, int h, float start = 0.0f) {
  matrix m(w, h);
  m.ramp(start, 1.0f);
  return m;
}

// Same shape and the same bytes, so that signed zeros and NaNs count too.
inline bool BitsEqual(const matrix& a, const matrix& b) {
  return a.nx == b.nx && a.ny == b.ny && a.n == b.n &&
         (a.n == 0 || std::memcmp(a.x, b.x, sizeof(float) * size_t(a.n)) == 0);
}
