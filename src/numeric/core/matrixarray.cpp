// Storage of the plane arrays: copies, sizes, the level-wise arithmetic and their .mat files.
#include "numeric/core/matrixarray.h"
#include "numeric/core/matrixfile.h"

#include <algorithm>
#include <utility>

// Planes that are empty in the source are not assigned, so they stay default-constructed empty
// planes here.
matrixarray::matrixarray(const matrixarray& other) : matrixarray() {
  resize(other.n);
  for (int32_t i = 0; i < n; ++i) {
    if (!other.m[i].empty()) m[i] = other.m[i];
  }
}

// The source is left with no planes and a null array, so its destructor frees nothing.
matrixarray::matrixarray(matrixarray&& other) noexcept
    : n(std::exchange(other.n, 0)), m(std::exchange(other.m, nullptr)) {}

matrixarray& matrixarray::operator=(matrixarray&& other) noexcept {
  if (&other != this) {
    // This array's planes are freed before it takes over the other's block.
    delete[] m;
    n = std::exchange(other.n, 0);
    m = std::exchange(other.m, nullptr);
  }
  return *this;
}

matrixarray& matrixarray::resize(int count) {
  // The planes are kept only when the count matches and an array exists; any other count drops
  // every plane, and a count of zero or less leaves the array empty.
  if (count == n && m) return *this;
  free();
  if (count > 0) {
    m = new matrix[static_cast<size_t>(count)];
    n = count;
  }
  return *this;
}

matrixarray& matrixarray::dim(int count, int nx, int ny) {
  resize(count);
  for (int32_t i = 0; i < n; ++i) m[i].dim(nx, ny);
  return *this;
}

matrixarray& matrixarray::copy(const matrixarray& src) {
  // A source with no planes leaves this array as it was. When the counts match, resize keeps the
  // old planes, so a slot that is empty in the source keeps this array's old plane.
  if (&src == this || src.n == 0) return *this;
  resize(src.n);
  for (int32_t i = 0; i < n; ++i) {
    if (!src.m[i].empty()) m[i] = src.m[i];
  }
  return *this;
}

matrixarray& matrixarray::free() {
  delete[] m;
  m = nullptr;
  n = 0;
  return *this;
}

matrixarray& matrixarray::zero() {
  for (int32_t i = 0; i < n; ++i) m[i].zero();
  return *this;
}

matrixarray& matrixarray::mulscalar(float c) {
  for (int32_t i = 0; i < n; ++i) m[i].mulscalar(c);
  return *this;
}

matrixarray& matrixarray::scaleadd(float a, const matrixarray& other) {
  // Planes are paired up to the shorter count; the extra planes of either array are left alone.
  for (int32_t i = 0; i < std::min(n, other.n); ++i) m[i].scaleadd(a, other.m[i]);
  return *this;
}

matrixarray& matrixarray::axpy(float a, const matrixarray& other) {
  for (int i = 0; i < std::min(n, other.n); ++i) m[i].axpy(a, other.m[i]);
  return *this;
}

matrixarray& matrixarray::dimlike(const matrixarray& other) {
  resize(other.n);
  for (int i = 0; i < n; ++i) m[i].dim(other.m[i].nx, other.m[i].ny);
  return *this;
}

matrixarray& matrixarray::mul(const matrixarray& other) {
  for (int i = 0; i < std::min(n, other.n); ++i) m[i].mul(other.m[i]);
  return *this;
}

matrixarray& matrixarray::add(const matrixarray& other) {
  for (int i = 0; i < std::min(n, other.n); ++i) m[i].add(other.m[i]);
  return *this;
}

double matrixarray::energy() const {
  double s = 0.0;
  // Each plane's own block sum is added in level order.
  for (int32_t i = 0; i < n; ++i) s += m[i].sumsq();
  return s;
}

matrixarray& matrixarray::signedpow(const float p[8], float d) {
  for (int32_t i = 0; i < std::min(n, 8); ++i) {
    // An entry of -1 skips its level. Otherwise the level is divided by d before the power: with d
    // = 2 and p = 0.5, 8 becomes 4 and then 2.
    if (p[i] == -1.0f) continue;
    if (d != 1.0f) m[i].mulscalar(1.0f / d);
    m[i].signedpower(p[i]);
  }
  return *this;
}

matrixarray& matrixarray::write(const std::string& prefix, int number) {
  // Each level goes to its own file, named from prefix, number and level index.
  for (int32_t i = 0; i < n; ++i) ::write(m[i], ArrayElementName(prefix, number, i));
  return *this;
}

matrixarray& matrixarray::read(const std::string& prefix, int number, bool removeAfter) {
  // Reads into the existing count of levels; the array is not resized.
  for (int32_t i = 0; i < n; ++i) ::read(m[i], ArrayElementName(prefix, number, i), removeAfter);
  return *this;
}

matrixarray& matrixarray::remove(const std::string& prefix, int number) {
  for (int32_t i = 0; i < n; ++i) ::removefile(ArrayElementName(prefix, number, i));
  return *this;
}
