#pragma once
// The Gaussian blur handed out a row at a time, for filters that use each blurred row once.
#include <cstdint>
#include <functional>
#include <memory>

class matrix;

// gaussblur(sigma, sigma, none) of the plane without storing it: sink(y, row) receives row y
// of the blurred plane, the bits gaussblur makes, and may overwrite row y of the plane (the
// rows the blur still needs are read from its own copies). Rows come in parallel blocks,
// in order within each block; where the kernel is too long for the row-at-a-time blur, the
// two passes on a copy.
void GaussianBlurRows(matrix& plane, float sigma,
                      const std::function<void(int64_t y, const float* row)>& sink);
// The same for gaussblur(sx, sy, none): rows by sx, columns by sy.
void GaussianBlurRows(matrix& plane, float sx, float sy,
                      const std::function<void(int64_t y, const float* row)>& sink);

// The row-at-a-time blur of planes of nx x ny, with every buffer it needs made when it is
// constructed: run allocates nothing, so a caller that must not fail between the writes of
// its planes makes it before the first. It exists where the blur works on the plane itself
// (both kernels shorter than their lines, not a very wide one); ready() says so.
class GaussianRowBlur {
 public:
  GaussianRowBlur(int nx, int ny, float sx, float sy);
  ~GaussianRowBlur();
  GaussianRowBlur(const GaussianRowBlur&) = delete;
  GaussianRowBlur& operator=(const GaussianRowBlur&) = delete;

  bool ready() const { return b_ != nullptr; }
  // GaussianBlurRows of a plane of that size, when ready.
  void run(matrix& plane, const std::function<void(int64_t y, const float* row)>& sink);
  // The same writing the blurred rows back into the plane: gaussblur(plane, sx, sy, none).
  // With nonFinite, *nonFinite = the NaN and infinite samples of the result, counted as the
  // rows were written (-1 when not ready).
  void run(matrix& plane, int64_t* nonFinite = nullptr);

 private:
  struct Buffers;
  std::unique_ptr<Buffers> b_;
};
