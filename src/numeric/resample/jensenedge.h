#pragma once
// The Jensen edge model: a straight line through a window separating two constant levels,
// found from the window's first and second angular moments. Shared by the edge
// enhancement of the filters and the Jensen enlargement of the resamplers.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "numeric/core/matrix.h"
#include "platform/parallel.h"

// The mean Euclidean distance of the cells of an n x n block from its centre: the sum over
// all cells divided by n^2 for even n and by n^2 - 1 for odd n (the centre cell is not
// counted); 0 for n below 2.
float MeanDistanceFromCentre(int n);

class matrix;

// The four moments of an n x n window (row by row) with the kernels
// matrix::momentkernel(n, 1..4): the sums of cell times kernel cell. The kernels sum to 0,
// so the window's mean is taken off first, which leaves every moment as it is and those of
// a flat window exactly 0.
void EdgeMoments(const float* window, int n, const matrix kernels[4], float moments[4]);

// The offset r of the edge line y sin(theta) + x cos(theta) + r = 0 from the moments:
// rho (cos 2 theta m3 + sin 2 theta m4) / (cos theta m1 + sin theta m2).
float EdgeLineOffset(float rho, float theta, float m1, float m2, float m3, float m4);

// -1 when y s + x c + r >= 0 (the side the angle points to), else +1.
inline int SideOfLine(float x, float y, float r, float s, float c) {
  return y * s + x * c + r >= 0 ? -1 : 1;
}

// Adds to the three cells the blend of the side values at (x, y) with the line (r, s, c)
// and the total weight: with k != 0 the side the point lies on gets
// weight / (1 + exp(-k |F|)) of it and the other side the rest, F = y s + x c + r; with
// k = 0 that side gets it all, and a point on the line half each.
void BlendJensenEdge(float* cell0, float* cell1, float* cell2, float x, float y, float r, float s,
                     float c, const float plus[3], const float minus[3], float k, float weight);

// One window's fitted edge: the line (r, s, c) as for SideOfLine, and the values of up to
// three planes on its -1 side (minus) and +1 side (plus).
struct EdgeModel {
  float r, s, c;
  float plus[3], minus[3];
};

// The fit of n x n windows (odd or even n) of a dominant plane: moments, angle, line
// offset, the sides of the cells (coordinates from the window's centre, half-integers
// for even n), the accept test (the residual about the side means at most accept^2
// times the spread about the mean) and the side values of each colour plane, the
// shortest-half estimate with robust, else the mean. A side without cells rejects the
// window with robust or rejectEmptySide; otherwise its mean is 0. Holds its own scratch
// space: one object per thread.
class EdgeWindowFit {
 public:
  // colours: the planes whose side values are wanted; a null plane gives 0.
  EdgeWindowFit(const matrix& dominant, const matrix* const colours[3], int n, float accept,
                bool robust, bool rejectEmptySide);
  ~EdgeWindowFit();
  EdgeWindowFit(const EdgeWindowFit&) = delete;
  EdgeWindowFit& operator=(const EdgeWindowFit&) = delete;

  // The model of the window whose first row is top and first column left, or false.
  bool Fit(int top, int left, EdgeModel& m);

 private:
  struct Work;
  // Owned by a smart pointer so a constructor that runs out of memory part-way frees it.
  std::unique_ptr<Work> work_;
};

// The edge windows of `rows` anchor rows, fitted in parallel a band of rows at a time so
// that only a band's models are held at once. Each block of rowsPerBlock rows makes one
// fit of (dominant, colours, n, accept, robust, rejectEmptySide) and calls
// fitRow(fit, row, found[r]) for its rows (row counted from 0, r from the band's first
// row b0); then paint(b0, bandRows, found) adds the band's models in the order of their
// anchors, as one thread would.
template <class Found, class FitRow, class Paint>
void FitEdgeBands(int64_t rows, int64_t rowsPerBlock, const matrix& dominant,
                  const matrix* const colours[3], int n, float accept, bool robust,
                  bool rejectEmptySide, FitRow fitRow, Paint paint) {
  const int64_t band = std::max<int64_t>(64, rowsPerBlock * 16);
  std::vector<std::vector<Found>> found;
  for (int64_t b0 = 0; b0 < rows; b0 += band) {
    const int64_t bandRows = std::min<int64_t>(band, rows - b0);
    found.assign(size_t(bandRows), {});
    ParallelBlocks(bandRows, rowsPerBlock, [&](int64_t r0, int64_t r1) {
      EdgeWindowFit fit(dominant, colours, n, accept, robust, rejectEmptySide);
      for (int64_t r = r0; r < r1; ++r) fitRow(fit, b0 + r, found[size_t(r)]);
    });
    paint(b0, bandRows, found);
  }
}

// The robust centre of the first count elements (ShortestHalfSorted), which it sorts in
// place; 0 for none (jensenedge.cpp).
float shortesthalf(matrix& m, int count);

// An n x n moment kernel of the Jensen edge model (jensenedge.cpp): with c = (n-1)/2
// and t = atan2(c - row, c - column), type 1-4 cos t, sin t, cos 2t or sin 2t over
// 1.7724539, any other 1/sqrt(2 pi); 0 at the centre; then scaled by 1 / (sum of squares).
matrix& momentkernel(matrix& m, int size, int type);

// The edge candidates of the Jensen model: sized to the plane and cleared, then every
// interior pixel set whose 3x3 Prewitt differences and sum S give
// gx^2 + gy^2 >= (4 threshold)^2 S^2; with restrict and a mask of the plane's size only the
// pixels set before are tested, and a threshold of 0 or less leaves it unchanged.
bitmask& edgedetect(bitmask& mask, const matrix& plane, float threshold, bool restrict);
