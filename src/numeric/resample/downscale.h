#pragma once
// Integer-factor reduction kernels and the dense decimation model built from them.
#include "numeric/core/matrix.h"

// Integer-factor reduction and the pseudo-inverse enlargement (downscale.cpp,
// pseudoinverse.cpp, superrez.cpp). Kernel types: 0 box, 1 triangle, -1 to -5 the Keys
// cubic of -0.5, -1, 0, -1.5, -2, 2 to 64 Lanczos of that order.
// DownscaleKernel: this n x 1 kernel = the type sampled at offsets of 1/a from the centre
// (between the middle taps for even a), a taps for the box, 2a (+1 when a is odd) for the
// triangle, 4a (+1) for the cubics, 2ab (+1) for Lanczos b; scaled to sum 1. With radius >
// 0 convolved with the Gaussian of sigma radius a, or with amount != 0 with (1 + amount)
// identity - amount Gaussian. Another type, or a below 1, gives the empty kernel.
matrix& DownscaleKernel(matrix& m, int a, int type, float radius, float amount);

// This (N columns, a N rows) = the transpose of the reduction by a with the kernel: column
// i holds the taps at rows i a - (len - a)/2 + k, rows outside dropped, nothing renormalised.
matrix& decimationmatrix(matrix& m, const matrix& kernel, int a, int N);

// this[i][j] = sum over k of B[k][i] A[k][j]; dimensioned to B.nx rows of A.nx.
matrix& transposeproduct(matrix& m, const matrix& A, const matrix& B);

// Kernel types of the reduction list (-5 to 5) and of the base enlargement list (-3 to 5,
// 7, 15), and the refusal of one outside them.
bool IsReductionType(int type);
bool IsBaseType(int type);
inline constexpr const char* kUnknownReductionMessage = "Unknown reduction method";
inline constexpr const char* kUnknownBaseMessage = "Unknown base enlargement method";

// Scales a kernel's elements to sum 1 (unless the sum is 0 or not finite).
matrix& NormaliseSum(matrix& k);

// a b, saturated at the largest int so that an absurd size reaches the allocation's refusal.
int SaturatedProduct(int a, int b);
