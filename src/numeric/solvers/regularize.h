#pragma once
// Difference regularizers: fixed finite-difference stencils evaluated where they lie wholly
// inside the plane, and their transposes. Every operator is a list of terms (row offset,
// column offset, coefficient) with a scale; the forward pass and the transpose run the same
// list, the transpose as a gather so that rows are written by one thread each.
#include "numeric/core/matrix.h"

// Difference regularizers (regularize.cpp). A forward operator dimensions this plane to
// the stencil's valid region of the input (empty where the stencil does not fit) and
// writes w times the difference; its adjoint adds the transpose of a residual plane into
// this plane, which has the image's size and already holds a partial sum.
matrix& slopex(matrix& m, const matrix& in, float w);
matrix& slopey(matrix& m, const matrix& in, float w);
matrix& slopediag(matrix& m, const matrix& in, float w);
matrix& slopeanti(matrix& m, const matrix& in, float w);
matrix& curvx(matrix& m, const matrix& in, float w);
matrix& curvy(matrix& m, const matrix& in, float w);
matrix& curvdiag(matrix& m, const matrix& in, float w);
matrix& curvanti(matrix& m, const matrix& in, float w);
matrix& order3x(matrix& m, const matrix& in, float w);
matrix& order3y(matrix& m, const matrix& in, float w);
matrix& order3diag(matrix& m, const matrix& in, float w);
matrix& order3anti(matrix& m, const matrix& in, float w);
matrix& crossslope(matrix& m, const matrix& in, float w);
matrix& crossslopediag(matrix& m, const matrix& in, float w);
matrix& slopexadj(matrix& m, const matrix& r, float w);
matrix& slopeyadj(matrix& m, const matrix& r, float w);
matrix& slopediagadj(matrix& m, const matrix& r, float w);
matrix& slopeantiadj(matrix& m, const matrix& r, float w);
matrix& curvxadj(matrix& m, const matrix& r, float w);
matrix& curvyadj(matrix& m, const matrix& r, float w);
matrix& curvdiagadj(matrix& m, const matrix& r, float w);
matrix& curvantiadj(matrix& m, const matrix& r, float w);
matrix& order3xadj(matrix& m, const matrix& r, float w);
matrix& order3yadj(matrix& m, const matrix& r, float w);
matrix& order3diagadj(matrix& m, const matrix& r, float w);
matrix& order3antiadj(matrix& m, const matrix& r, float w);
matrix& crossslopeadj(matrix& m, const matrix& r, float w);
matrix& crossslopediagadj(matrix& m, const matrix& r, float w);

// Data-dependent regularizers (regularize.cpp): per output element a mask bit picks one
// of two stencils of the same extent, the bit of the stencil block's upper-left pixel for
// the slopes and of its centre for the curvatures. Max takes the horizontal (main
// diagonal) stencil where the bit is set, Min the vertical (anti-diagonal) one. A mask
// not of the input's size reads as all clear. Sizes and adjoints as above.
matrix& ddslopemax(matrix& m, const matrix& in, const bitmask& mask, float w);
matrix& ddslopemin(matrix& m, const matrix& in, const bitmask& mask, float w);
matrix& ddslopediagmax(matrix& m, const matrix& in, const bitmask& mask, float w);
matrix& ddslopediagmin(matrix& m, const matrix& in, const bitmask& mask, float w);
matrix& ddcurvmax(matrix& m, const matrix& in, const bitmask& mask, float w);
matrix& ddcurvmin(matrix& m, const matrix& in, const bitmask& mask, float w);
matrix& ddcurvdiagmax(matrix& m, const matrix& in, const bitmask& mask, float w);
matrix& ddcurvdiagmin(matrix& m, const matrix& in, const bitmask& mask, float w);
matrix& ddslopemaxadj(matrix& m, const matrix& r, const bitmask& mask, float w);
matrix& ddslopeminadj(matrix& m, const matrix& r, const bitmask& mask, float w);
matrix& ddslopediagmaxadj(matrix& m, const matrix& r, const bitmask& mask, float w);
matrix& ddslopediagminadj(matrix& m, const matrix& r, const bitmask& mask, float w);
matrix& ddcurvmaxadj(matrix& m, const matrix& r, const bitmask& mask, float w);
matrix& ddcurvminadj(matrix& m, const matrix& r, const bitmask& mask, float w);
matrix& ddcurvdiagmaxadj(matrix& m, const matrix& r, const bitmask& mask, float w);
matrix& ddcurvdiagminadj(matrix& m, const matrix& r, const bitmask& mask, float w);

// This map = |horizontal| - |vertical| first (mode 0) or second (mode 1) differences of
// the input (main diagonal against anti-diagonal for diagpreference), 0 where the stencil
// does not fit, box-smoothed 3 x 3; at a scale other than 1 enlarged by the triangle
// kernel to round(scale n), slope maps on the half-pixel grid. A scale not above 0 counts
// as 1; any mode but 1 is a slope map.
matrix& hvpreference(matrix& m, const matrix& input, float scale, int mode);
matrix& diagpreference(matrix& m, const matrix& input, float scale, int mode);
