#pragma once
// `matrix`: the float plane every colour channel and every intermediate is made of.
// Element (i, j) is column i of row j: x[j*nx + i] = z[j][i]. Planes holding image data
// store row 0 at the bottom of the picture.
// The class keeps storage, element access, arithmetic, sums and plane-to-plane copies. The
// algorithms over planes are free functions in the topic headers of numeric/ (core,
// filters, resample, solvers, stacking); each takes the plane it works on, or writes, as
// its first parameter, which its comment calls "this plane".
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/core/plane.h"

class bitmask;
class dmatrix;
class matrix;
class matrixarray;
class SeamIndexMap;
class weighttable6;

template <class T>
class cvector;
template <class T>
class cvectorlist;

// The weight planes of the windowless Xin Li models.
using WindowlessWeights = matrixarray;

// A linear operator of the restoration solvers: writes out from in and returns out. Its
// parameters come from process-wide slots filled before a solve.
using LinearOp = matrix& (*)(matrix& out, const matrix& in);
using LinearOpList = std::vector<LinearOp>;

// Replaces the plane in place by its smoothed version: (plane, radius, mask or none, flag).
using Smoother = void (*)(matrix& plane, int radius, const bitmask* mask, bool flag);
// The change an unsharp pass adds to a pixel of detail d.
using UnsharpResponseFn = float (*)(float d, float amount, float t1, float t2, float t3);

class matrix : public planebase<float, matrix> {
 public:
  static constexpr const char* kName = "matrix";

  matrix() = default;
  // Allocates nx*ny elements, not cleared; a zero-size request is the empty plane.
  matrix(int w, int h) { construct(w, h, "matrix(int,int)", "matrix::matrix(int,int)"); }
  matrix(const matrix& src) : planebase() {
    constructcopy(src, "(matrix::matrix(matrix&))", "matrix::matrix(matrix&)",
                  "matrix::matrix(matrix&)");
  }
  matrix(matrix&& src) noexcept : planebase(std::move(src)) {}
  // A view of data: the block is borrowed, never freed by this plane.
  matrix(float* data, int w, int h) { attach(data, w, h); }

  matrix& operator=(const matrix& src) { return assign(src); }
  matrix& operator=(matrix&& src) noexcept {
    moveassign(src);
    return *this;
  }
  // The plane functions of the topic headers shape planes with these as the members did.
  using planebase::allocate;
  using planebase::makeip;
  using planebase::moveassign;

  // Copies src, re-dimensioning only when the shape differs.
  matrix& assign(const matrix& src) {
    assignfrom(src);
    return *this;
  }

  // Element-wise, in place over n elements, computed in double and rounded to float. The
  // operand must hold at least n elements; shapes are not checked.
  matrix& add(const matrix& y);
  matrix& sub(const matrix& y);
  matrix& mul(const matrix& y);
  matrix& addscalar(float c);
  matrix& subscalar(float c);
  matrix& mulscalar(float c);
  matrix& fill(float c);
  matrix& zero();
  matrix& apply(double (*f)(double));
  matrix& scaleadd(float a, const matrix& y);  // a*x + y
  matrix& axpy(float a, const matrix& y);      // x + a*y; nothing at all when a is 0
  // t*y + (1-t)*x, with 1-t rounded to float first; with a mask only where its bit is set.
  matrix& blend(float t, const matrix& y, const bitmask* mask = nullptr);
  matrix& signedpower(float p);
  matrix& addsignedpower(const matrix& y, float p);
  matrix& ramp(float a, float b);

  // Reductions, accumulated in double by fixed blocks added in order (blocksum.h).
  double sum() const;
  double sumsq() const;
  static double dot(const matrix& a, const matrix& b);
  // Smallest and largest element; 1e16 and -1e16 for an empty plane. NaN is skipped.
  void minmax(float& lo, float& hi) const;
  // Counts the elements into 256 bins spanning lo..hi (bin k centred on lo + k (hi-lo)/255);
  // elements outside the span, NaN and infinities are not counted. Returns the largest
  // count; with lo equal to hi every bin is 0.
  int histogram(int* bins, float lo, float hi) const;

  // Rows, columns and regions. None of them reads or writes outside a plane.
  matrix& getrow(const matrix& src, int r);
  matrix& getcol(const matrix& src, int c);
  matrix& pastecentre(const matrix& small);
  matrix& crop(int x0, int y0, int w, int h);
  matrix& fliph();
  matrix& flipv();
  // This plane (not src) = src turned a quarter counter-clockwise as displayed, row 0
  // being the bottom: src.ny x src.nx, element (src.ny-1-r, k) = src element (k, r).
  matrix& rotate90from(const matrix& src);
  matrix& setdiag(float v);
  matrix& swapcols(int i, int j);
  matrix& outer(const matrix& a, const matrix& b);

  // Windows of a plane (windows.cpp). extract fills this pre-dimensioned window: sample
  // (c, r) is the source sample (x0 + c, y0 + r), reflected on the whole sample when it lies
  // outside (folding again when it lies further out than one reflection reaches).
  // pasteinner writes the window less `left`/`right` columns and `top`/`bottom` rows into
  // this plane with its first kept sample at (x0, y0); samples falling outside this plane
  // are skipped, and with a mask of this plane's size only set pixels are written.
  matrix& extract(const matrix& source, int x0, int y0);
  matrix& pasteinner(int x0, int y0, const matrix& window, const bitmask* mask, int left, int right,
                     int top, int bottom);
};

// a - b, element by element, in a new plane of a's shape.
matrix MatrixDifference(const matrix& a, const matrix& b);
