#pragma once
// Edge-preserving smoothing along the four scan paths: a one-dimensional filter runs over
// the whole plane read as one long sequence, so each pass costs a few operations per
// sample whatever the tolerance or radius. The backlash (hysteresis) keeps steps larger than
// its play and flattens the rest; the bilateral mean weights the neighbours of a sequence
// by distance and by similarity.
#include <type_traits>

#include "numeric/core/cvector.h"
#include "numeric/core/matrix.h"
#include "numeric/core/matrixarray.h"

// Edge-preserving smoothing along the scan paths (scanfilters.cpp), on sequences and
// planes. hysteresis1d: a backlash of play d run backwards and then forwards over a copy,
// each adding its band's low + high, so the sequence becomes 4 times the mean of the two
// band centres. bilateral1d: positions 2r .. n-2r-1 become the mean of their 4r + 1
// neighbours weighted by a Gaussian of sigma r and exp(-((c - h) / (sqrt 2 s))^2); the
// ends, and a sequence with no full window, keep their values.
matrix& hysteresis1d(matrix& m, float d);
matrix& bilateral1d(matrix& m, float s, int r);

// The four paths combined into this plane. hysteresis4 sums them, then matches the mean
// and least-squares contrast of the input, from which it subtracts its mean;
// bilateral4 averages them.
matrix& hysteresis4(matrix& m, matrix& input, float d);
matrix& bilateral4(matrix& m, const matrix& input, float s, int r);

// count passes, each from the result of the one before. With a mask of this plane's size
// only its pixels change, from a tile around its bounding box (the bilateral tile has r
// mirrored samples before the box and r + 1 after it); an empty mask changes nothing.
matrix& hysteresisrepeat(matrix& m, int count, float d, const bitmask* mask);
matrix& bilateralrepeat(matrix& m, int count, float s, int r, const bitmask* mask);

// The four directional results (each 4 times its band centres) into out; their Laplacian
// pyramids and that of 4 x input merged by keeping the smallest detail and averaging the
// coarsest level; this = the collapsed merge / 4.
matrix& hysteresismultiscale(matrix& m, const matrix& input, float d, matrix (&out)[4]);

// hysteresismultiscale, then with halo > 0 halo conjugate-gradient iterations towards the
// smallest of the input's and the directions' diagonal differences: flag 0 on the plane
// itself, 1 on gradient pyramids.
matrix& hysteresispass(matrix& m, const matrix& input, float d, int halo, int flag);
matrix& hysteresissmooth(matrix& m, int count, float d, int halo, int flag);

// Matches result to the input's mean and contrast: both lose their means (the input is
// changed) and result = g result + input mean, g the least-squares gain of result onto the
// input (1 when result is flat).
matrix& RescaleToInput(matrix& result, matrix& input);

// Element by element the value of smallest magnitude, this plane's own winning ties; over
// the first `levels` levels for the arrays.
matrix& minabs(matrix& m, const matrix& other);
matrix& minabs5(matrix& m, const matrix& a, const matrix& b, const matrix& c, const matrix& d);
matrixarray& minabs(matrixarray& ma, const matrixarray& other, int levels);
matrixarray& minabs5(matrixarray& ma, const matrixarray& a, const matrixarray& b,
                     const matrixarray& c, const matrixarray& d, int levels);

// The colour scan filters on n triples of floats.
void ColourHysteresis1d(float* triples, int n, float t);
void ColourBilateral1d(const float* triples, float* out, int n, float s, int r);

// The same on a sequence of colour triples. hysteresis1d: a centre trailing each triple at
// distance at most t sqrt(3)/2, run forwards and then backwards, the two centres added
// (twice their mean). bilateral1d: output = the sequence, positions 2r .. n-2r-1 then the
// mean of their 4r + 1 neighbours weighted by a Gaussian of sigma r and
// exp(-|c - h|^2 / (6 s^2)).
template <class T>
requires requires(T p) { p.x, p.y, p.z; }
cvector<T>& hysteresis1d(cvector<T>& v, float t) {
  static_assert(sizeof(T) == 3 * sizeof(float) && std::is_standard_layout_v<T>);
  if (v.n > 0) ColourHysteresis1d(&v.x[0].x, v.n, t);
  return v;
}
template <class T>
requires requires(T p) { p.x, p.y, p.z; }
const cvector<T>& bilateral1d(const cvector<T>& v, float s, int r, cvector<T>& output) {
  static_assert(sizeof(T) == 3 * sizeof(float) && std::is_standard_layout_v<T>);
  output.dim(v.n);
  if (v.n > 0) ColourBilateral1d(&v.x[0].x, &output.x[0].x, v.n, s, r);
  return v;
}
