#pragma once
// Pyramids of planes and plane arrays: level counts and sizes, the reductions and the
// expansion, the pyramids themselves and the gradient helpers that work level by level.
#include <vector>

#include "numeric/core/matrix.h"
#include "numeric/core/matrixarray.h"

inline int HalfUp(int a) { return a / 2 + a % 2; }

// 1 + the number of times a can be replaced by HalfUp(a) while a >= limit.
int PyramidDepth(int a, int limit);

// The level count L of a pyramid of a w x h plane: 1 + the number of HalfUp steps of both
// sides while both exceed the limit. widths/heights receive the sizes its levels have: with
// more than one level each level is made even, with one level w x h.
int PyramidLevelSizes(int w, int h, int limit, std::vector<int>& widths, std::vector<int>& heights);

// plane = the transpose of taking the Gaussian pyramid and then the differences of every
// level, applied to g1, g2; scratch holds the levels on the way.
void PyramidGradientsT(matrix& plane, matrixarray& scratch, const matrixarray& g1,
                       const matrixarray& g2, bool diagonal);

// The operator of multiresolutioncg: the planar differences of `count` levels, level 0
// the plane and level k the renormalising reduction of level k-1 across, then down
// (`levels` receives them).
void MultiresolutionGradients(const matrix& plane, int count, matrixarray& levels, matrixarray& g1,
                              matrixarray& g2, bool diagonal);
// Its transpose into plane, which gives the level-0 size; scratch holds the levels.
void MultiresolutionGradientsT(matrix& plane, matrixarray& scratch, const matrixarray& g1,
                               const matrixarray& g2, bool diagonal);

// Element by element, where b1^2 + b2^2 > a1^2 + a2^2 (strictly) a1, a2 become b1, b2;
// KeepSmallerGradients where a1^2 + a2^2 > b1^2 + b2^2.
void KeepLargerGradients(matrix& a1, matrix& a2, const matrix& b1, const matrix& b2);
void KeepSmallerGradients(matrix& a1, matrix& a2, const matrix& b1, const matrix& b2);

// Where the old magnitude is > 0, g1 and g2 are scaled by new / old.
void RescaleGradients(const matrix& oldMagnitude, const matrix& newMagnitude, matrix& g1,
                      matrix& g2);

// 2:1 reductions and 1:2 expansion (pyramid.cpp). Renormalising: this = source reduced
// to HalfUp samples along rows (h) or columns (v), the taps falling outside dropped and
// the rest renormalised. The T forms add the transpose into this plane, which has the
// unreduced size; setreducevT zeroes it first.
matrix& reduceh(matrix& m, const matrix& source);
matrix& reducev(matrix& m, const matrix& source);
matrix& reducehT(matrix& m, const matrix& reduced);
matrix& reducevT(matrix& m, const matrix& reduced);
matrix& setreducevT(matrix& m, const matrix& reduced);

// Mirroring: w/2 + (w/2)%2 samples, always even, whole-sample reflection.
matrix& reducemirrorh(matrix& m, const matrix& source);
matrix& reducemirrorv(matrix& m, const matrix& source);
matrix& reducemirror(matrix& m, const matrix& source);
matrix& reducemirrorhT(matrix& m, const matrix& reduced);
matrix& reducemirrorvT(matrix& m, const matrix& reduced);
matrix& setreducemirrorhT(matrix& m, const matrix& reduced);

// This (finer) plane += the transpose of reducemirror applied to the coarser plane.
matrix& addreducemirrorT(matrix& m, const matrix& coarser);

// The coarser plane expanded to this plane's size: mode 1 adds it, -1 subtracts it, any
// other mode stores it. An odd size leaves the last column or row untouched.
matrix& expand(matrix& m, const matrix& coarser, int mode);

// Differences. Forward: gx (w-1) x h, gy w x (h-1); diagonal: d1 and d2 (w-1) x (h-1);
// planar, or single rows holding the same values in row-major order. The T forms add
// the transpose into this plane.
const matrix& forwarddiff(const matrix& m, matrix& gx, matrix& gy, bool planar);
matrix& forwarddiffT(matrix& m, const matrix& gx, const matrix& gy);
const matrix& diagdiff(const matrix& m, matrix& d1, matrix& d2, bool planar);
matrix& diagdiffT(matrix& m, const matrix& d1, const matrix& d2);

// The Gaussian pyramid of this plane and the planar differences of every level.
const matrix& gradpyramid(const matrix& m, matrixarray& gauss, matrixarray& g1, matrixarray& g2,
                          int limit, bool diagonal);

// This plane = the transpose of the Gaussian pyramid applied to the levels.
matrix& pyramidT(matrix& m, const matrixarray& levels);

matrix& magnitude(matrix& m, const matrix& a, const matrix& b);  // sqrt(a^2 + b^2)
float maxabs(const matrix& m);                                   // 0 for an empty plane

// Pyramids of an array, finest level at 0. pyramid: PyramidLevelSizes levels, level 0 the
// plane made even in each dimension when there is more than one level, each further level
// the mirroring reduction of the one before; with laplacian every level but the coarsest
// then holds its difference from the expanded coarser one. collapse undoes it.
matrixarray& pyramid(matrixarray& ma, const matrix& plane, int limit, bool laplacian);
matrixarray& collapse(matrixarray& ma);
// The planar forward or diagonal differences of every level.
const matrixarray& gradients(const matrixarray& ma, matrixarray& g1, matrixarray& g2,
                             bool diagonal);
// Every level = the transpose of the differences applied to g1, g2 (sized from them).
matrixarray& gradientsT(matrixarray& ma, const matrixarray& g1, const matrixarray& g2,
                        bool diagonal);
matrixarray& keeplargergradients(matrixarray& ma, matrixarray& a2, const matrixarray& b1,
                                 const matrixarray& b2);
matrixarray& keepsmallergradients(matrixarray& ma, matrixarray& a2, const matrixarray& b1,
                                  const matrixarray& b2);
