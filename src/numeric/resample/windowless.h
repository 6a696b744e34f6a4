#pragma once
// The fixed tables of the windowless Xin Li model (windowless.cpp): the two stencils and
// the prior weights of the direction classes.
#include <cstdint>

#include "numeric/core/matrix.h"

namespace windowless {

// An offset (row, column) on the doubled grid from the predicted sample.
struct Offset {
  int dy, dx;
};
// Planes 0-3 the inner four, clockwise from the top left; planes 4-15 the outer ring,
// clockwise from its top-left corner. The axial stencil is the diagonal one turned by 45
// degrees (plane 0 left, 1 up, 2 right, 3 down).
extern const Offset kDiagonal[16];
extern const Offset kAxial[16];
// The prior weights of direction class 0, 1 or 2 (another class reads as 0) for the
// 16- or 4-weight model: the Lanczos-2 doubling written in the stencil. Each set sums to 1.
void Prior(int cls, bool sixteen, float* out);
// The regulariser stencil of each edge class, [row + 1][column + 1].
extern const float kClassStencil[9][3][3];

}  // namespace windowless

// Windowless Xin Li (windowless.cpp, windowlessfit.cpp). A doubled plane X (2W x 2H)
// holds source sample (c, r) at (2c, 2r); reads past its edges reflect on the whole
// sample. Weight lists hold 16 or 4 planes of W x H, one weight per stencil offset and
// source pixel; class maps one byte per source pixel at r W + c. The regularisers map a
// plane to its (W-2) x (H-2) interior; every adjoint is the transpose of its forward
// operator, sums of squares are in double. Rows run in blocks on the parallel helper.
// diagweights/hvweights: on the source plane, the direction classes of the diagonal or
// axial model (0 none, 1 main diagonal or horizontal, 2 the other); with makePrior the
// list is made 16 or 4 planes holding each pixel's class prior.
const matrix& diagweights(const matrix& m, WindowlessWeights& w, cvector<uint8_t>& classes,
                          bool makePrior, bool sixteen);
const matrix& hvweights(const matrix& m, WindowlessWeights& w, cvector<uint8_t>& classes,
                        bool makePrior, bool sixteen);

// The nine-class map of the direction along which the source plane bends least.
const matrix& edgeclasses(const matrix& m, cvector<uint8_t>& edges);

// This (W x H) = the model of X with the weights; the adjoints, members of X, add
// r times X at offset k into plane k (made K zero planes first with create).
matrix& diagmodel(matrix& m, const matrix& X, const WindowlessWeights& w);
matrix& hvmodel(matrix& m, const matrix& X, const WindowlessWeights& w);
const matrix& diagmodeladjoint(const matrix& m, const matrix& r, WindowlessWeights& w, bool create,
                               bool sixteen);
const matrix& hvmodeladjoint(const matrix& m, const matrix& r, WindowlessWeights& w, bool create,
                             bool sixteen);

// Prior rows (W H columns, one row per plane): a (prior - w), a w, and its adjoint.
matrix& priorresidual(matrix& m, float a, const cvector<uint8_t>& classes,
                      const WindowlessWeights& w);
matrix& priorforward(matrix& m, float a, const WindowlessWeights& w);
const matrix& prioradjoint(const matrix& m, float a, WindowlessWeights& w);

// Sum-to-one rows (W x H): a (1 - sum w), a sum w, and its adjoint.
matrix& sumresidual(matrix& m, float a, const WindowlessWeights& w);
matrix& sumforward(matrix& m, float a, const WindowlessWeights& w);
const matrix& sumadjoint(const matrix& m, float a, WindowlessWeights& w);

// a (8 centre - the 8 neighbours) on the interior, its energy and its adjoint (this
// W x H; zeroFirst dimensions and zeroes it first, otherwise it adds).
matrix& laplacian8(matrix& m, const matrix& p, float a);
double laplacian8energy(matrix& m, const matrix& p, float a);
matrix& laplacian8adjoint(matrix& m, const matrix& q, float a, bool zeroFirst);

// a times the stencil of each interior pixel's edge class, its energy and its adjoint.
matrix& classstencil(matrix& m, const matrix& p, float a, const cvector<uint8_t>& edges);
double classstencilenergy(matrix& m, const matrix& p, float a, const cvector<uint8_t>& edges);
matrix& classstenciladjoint(matrix& m, const matrix& q, float a, const cvector<uint8_t>& edges,
                            bool zeroFirst);

// The fills of the midpoints of this doubled plane from weights moved half a sample
// forward; with clamp a value stays within its four inner neighbours. No ticks.
matrix& filldiagonal(matrix& m, const WindowlessWeights& w, bool clamp);
matrix& fillhorizontal(matrix& m, const WindowlessWeights& w, bool clamp);
matrix& fillvertical(matrix& m, const WindowlessWeights& w, bool clamp);

// This = 2W x 2H zeros with y on the even grid; this = y doubled by Lanczos-3 with
// y(c, r) at (2c, 2r).
matrix& spread2(matrix& m, const matrix& y);
matrix& lanczos3double(matrix& m, const matrix& y);

// Windowless Xin Li regularisers over lists: element k of ma = the plane operation on
// element k of the source; the norm forms return the single-precision total of the
// energies; the adjoints add (or, with zeroFirst, write) into element k the transpose
// applied to input element k.
matrixarray& laplacian(matrixarray& ma, const matrixarray& source, float a);
float laplaciannorm(matrixarray& ma, const matrixarray& source, float a);
matrixarray& stencil(matrixarray& ma, const matrixarray& source, float a,
                     const cvector<uint8_t>& edges);
float stencilnorm(matrixarray& ma, const matrixarray& source, float a,
                  const cvector<uint8_t>& edges);
matrixarray& laplacianadj(matrixarray& ma, const matrixarray& input, float a, bool zeroFirst);
matrixarray& stenciladj(matrixarray& ma, const matrixarray& input, float a,
                        const cvector<uint8_t>& edges, bool zeroFirst);
