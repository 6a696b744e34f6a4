#pragma once
// Operations on the pixels of index lists (k = x + y*width, ascending), the building
// blocks of the seamless-cloning solve, and the lists of a region's rings and pairs.
#include "numeric/core/matrix.h"

// Index lists (listops.cpp): k runs over the positions of a list L of pixel indices of
// this plane. diffx/diffy: out_k = c (x[L_k + 1 (or + width)] - x[L_k]); their adj forms
// add c g_k at the far pixel and subtract it at L_k; gather: out_k = c x[L_k];
// scatteradd: x[L_k] += c g_k. The out vectors become single rows of L's length.
const matrix& listdiffx(const matrix& m, const cvector<int>& l, matrix& out, float c);
const matrix& listdiffy(const matrix& m, const cvector<int>& l, matrix& out, float c);
matrix& listdiffxadj(matrix& m, const cvector<int>& l, const matrix& g, float c);
matrix& listdiffyadj(matrix& m, const cvector<int>& l, const matrix& g, float c);
const matrix& listgather(const matrix& m, float c, const cvector<int>& l, matrix& out);
matrix& listscatteradd(matrix& m, float c, const cvector<int>& l, const matrix& g);

// At the indices of L: x := 0, x := y, x += c y, x := c x + y, and the sum of x^2.
matrix& listzero(matrix& m, const cvector<int>& l);
matrix& listcopy(matrix& m, const cvector<int>& l, const matrix& y);
matrix& listaxpy(matrix& m, const cvector<int>& l, float c, const matrix& y);
matrix& listxpay(matrix& m, const cvector<int>& l, float c, const matrix& y);
double listsumsq(const matrix& m, const cvector<int>& l);

// Element by element, x_k := y_k where |x_k| < |y_k|.
matrix& keeplarger(matrix& m, const matrix& y);
