#pragma once
// The samples of a line from the red, green and blue rows of a picture, side by side: the
// rows and the line are separate arrays, which lets the loop store in lanes. Inlined into
// each caller's vector clones (numeric/core/vectorclones.h).
template <class T>
[[gnu::always_inline]] inline void InterleaveRows(const T* __restrict r, const T* __restrict g,
                                                  const T* __restrict b, int w,
                                                  T* __restrict line) {
  for (int x = 0; x < w; ++x) {
    line[3 * x] = r[x];
    line[3 * x + 1] = g[x];
    line[3 * x + 2] = b[x];
  }
}
