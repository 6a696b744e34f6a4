#pragma once
// Least squares (conjugate gradients on the normal equations, plain and weighted) and least
// absolute deviations (a primal-dual interior-point method whose steps are weighted least
// squares) of a degradation A and regularizers L_k given as LinearOp functions.
#include "numeric/core/matrix.h"

// Least squares and least absolute deviations of A x against b with the regularizers
// L_k, called on the estimate x, which the caller has dimensioned (ops/filters,
// lssolvers.cpp, beside the operators they run with). cgls starts from 0 and returns
// true, x left 0, when A^T b is 0; sizes receives each regularizer output's width (list
// 0) and height (list 1). weightedcgls starts from x. lad starts from the LS solution and
// returns the best iterate, its L1 objective in *l1.
bool cgls(matrix& m, const matrix& b, LinearOp At, LinearOp A, const LinearOpList& adjoints,
          const LinearOpList& forwards, cvectorlist<int32_t>& sizes, int maxIterations,
          float tolerance, int minIterations);
matrix& weightedcgls(matrix& m, const matrix& b, LinearOp At, const matrix& w, LinearOp A,
                     const LinearOpList& adjoints, const matrixarray& wk,
                     const LinearOpList& forwards, int maxIterations, float tolerance,
                     int minIterations);
matrix& lad(matrix& m, const matrix& b, LinearOp At, LinearOp A, const LinearOpList& adjoints,
            const LinearOpList& forwards, float* l1, int lsMaxIterations, float lsTolerance,
            float ladTolerance, int ladMaxIterations, int lsMinIterations, bool memorySaving);
