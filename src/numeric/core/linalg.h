#pragma once
// Small dense systems on float planes, rows as vectors: X A = B.
#include "numeric/core/matrix.h"

// Dense linear algebra (rows as vectors: X A = B).
matrix& lu(matrix& m);
matrix& lusolve(matrix& m, const matrix& factored);
matrix& backsolve(matrix& m, const matrix& lower);
matrix& givens(matrix& m, matrix& r, matrix& rhs, float c);

// X with X A = B, on copies: A and B are unchanged. Throws "Singular Matrix".
void SolveLinear(matrix& result, const matrix& b, const matrix& a);
