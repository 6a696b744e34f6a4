#pragma once
// Samples that are not numbers (NaN, infinities) in a run of floats. A picture holds finite
// samples only: files are made finite as they are read, and a command whose result is not
// finite is undone.
#include <cstdint>

// The number of samples of x[0, n) that are NaN or infinite; 0 for n <= 0.
int64_t CountNonFinite(const float* x, int64_t n);
// The same on the calling thread alone, for a row just written inside a parallel loop.
int64_t CountNonFiniteHere(const float* x, int64_t n);

// Makes x[0, n) finite: NaN becomes 0, +infinity the largest finite sample of the run and
// -infinity its smallest (both 0 when the run holds no finite sample). Returns how many
// samples were replaced; a run of finite samples is not written.
int64_t MakeFinite(float* x, int64_t n);
