#pragma once
// The reductions that back-projection assumes, and the presharpening kernels that invert
// them: the kernel table of the shipped "Kernels" file, the lookup of one kernel and its
// correlation with a plane.
#include "numeric/core/matrix.h"

// Presharpening kernels (presharpen.cpp). LoadKernel makes this plane the 21 x 21 kernel
// of a reduction model (0-4) and scale (2-9) from a checked kernel table
// (ReadKernelTable); presharpen makes this plane the input correlated with a kernel
// blended with the identity by the amount (the kernel as it is at amount 1).
matrix& LoadKernel(matrix& m, const matrix& table, int model, int scale);
matrix& presharpen(matrix& m, const matrix& input, const matrix& kernel, float amount);
