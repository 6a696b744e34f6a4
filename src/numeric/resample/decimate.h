#pragma once
// Kernel decimation by an integer factor and its exact transpose, and the kernels it is
// used with.
#include "numeric/core/matrix.h"

// Kernel decimation by f of a W x H input into this w x h plane: output j reads input
// j f - (n - f)/2 ... + n - 1 through the kernel's n taps, rows then columns. f of 0 is
// W / w. decimateadj writes the transpose into this W x H plane.
matrix& decimate(matrix& m, const matrix& input, const matrix& kernel, int f = 0);
matrix& decimateadj(matrix& m, const matrix& input, const matrix& kernel, int f = 0);

// Decimation kernels for the factor f, scaled to sum 1; called on any matrix, which
// becomes the n x 1 kernel.
matrix& lanczosdecimationkernel(matrix& m, int a, int f);
matrix& cubicdecimationkernel(matrix& m, float a, int f);
matrix& triangledecimationkernel(matrix& m, int f);
