#pragma once
// Correlations along rows and columns, their adjoints, 2-D correlation, padding, shifts and
// the kernel generators.
#include <cstdint>

#include "numeric/core/matrix.h"

// Filtering; this plane is the output and may be the input too. A 1-D kernel is read as
// its n elements whatever its shape; tap j weighs the input at offset j - n/2. Borders
// use the whole-sample reflection (border.h) at every size, also on planes smaller than
// the kernel. Sums are accumulated in double.
matrix& correlatex(matrix& m, const matrix& kernel, const matrix& input);  // along rows
matrix& correlatey(matrix& m, const matrix& kernel, const matrix& input);  // along columns

// Add the adjoints (transposes) of correlatex and correlatey into this plane.
matrix& scatterx(matrix& m, const matrix& kernel, const matrix& input);
matrix& scattery(matrix& m, const matrix& kernel, const matrix& input);

// The adjoint of correlatex applied to the input (what scatterx adds to a zero plane).
matrix& correlatexadj(matrix& m, const matrix& kernel, const matrix& input);

// The adjoint of correlatey applied to the input (what scattery adds to a zero plane).
matrix& correlateyadj(matrix& m, const matrix& kernel, const matrix& input);

// this += correlatex of the input, which has this plane's shape.
matrix& correlatexadd(matrix& m, const matrix& kernel, const matrix& input);

// Separable correlation, rows then columns; a one-tap kernel is the identity, whatever
// its value.
matrix& correlatexy(matrix& m, const matrix& kx, const matrix& ky, const matrix& input);

// Adds the adjoint of correlatexy into this plane; setscatterxy zeroes first.
matrix& scatterxy(matrix& m, const matrix& kx, const matrix& ky, const matrix& input);
matrix& setscatterxy(matrix& m, const matrix& kx, const matrix& ky, const matrix& input);

// 2-D correlation centred at (kernel nx/2, kernel ny/2). With normalise the kernel
// itself is first divided by its sum (when that is not 0).
matrix& correlate(matrix& m, matrix& kernel, const matrix& input, bool normalise);
matrix& correlate(matrix& m, const matrix& kernel, const matrix& input);

// Interior elements become the mean of their 3 x 3 neighbourhood; borders unchanged.
matrix& mean3x3(matrix& m);

// Full 1-D convolution, kernel.n + vector.n - 1 long.
matrix& convolvefull(matrix& m, const matrix& kernel, const matrix& vector);

// A-trous smoothing: rows then columns by (1/16, 1/4, 3/8, 1/4, 1/16) with taps 2^level
// apart; this plane is dimensioned like the input.
matrix& atrous(matrix& m, const matrix& input, int level);

// Kernel generators.
// How a Gaussian kernel's taps are scaled: multiplied by the float reciprocal of their sum
// (the float taps summed in double), or kept as they come, the middle tap 1.
enum class GaussianScale : uint8_t { UnitSum, Peak };
// The one maker of sampled Gaussian kernels, which the blur, the sharpeners, the smoothing
// filters and the resamplers take theirs from: m x 1 taps KernelGaussian(i - m/2, sigma),
// made in double and kept in float; the identity of 3 taps for a sigma not above 0 or not
// finite. By default m = GaussianLength(sigma, k) and the taps sum to 1. A user that meets
// only the middle of a kernel gives its count of taps (odd; k is then not read), and one
// whose own sums cancel the scale asks for Peak: both keep the bytes those users have
// always had. The taps are made in blocks whose work is heard: a huge sigma makes up to 2^30
// of them, seconds of work.
matrix& gaussian(matrix& m, double sigma, float k, int taps = 0,
                 GaussianScale scale = GaussianScale::UnitSum);
// The work of making each tap of a kernel (an exponential in double), as the loops count it.
constexpr int64_t kTapWork = 16;
matrix& diffkernel(matrix& m, int order);  // finite differences of order 1 to 8

// max(3, trunc(2 k sigma + 0.5)), plus 1 when even (at most 2^30 + 1): the taps of
// matrix::gaussian.
int GaussianLength(float sigma, float k);

// Borders and circular shifts (filter.cpp). mirrorpad: this plane = src enlarged by k on
// every side, the border by half-sample reflection. extend: copies the overlapping part of
// src; the rest of this plane is filled from src by whole-sample reflection.
matrix& mirrorpad(matrix& m, const matrix& src, int k);
matrix& extend(matrix& m, const matrix& src);
// Circular shift by dx columns and dy rows (positive towards larger indices); a distance of
// 0 or at least the width (height) leaves that direction alone. An owned plane receives a
// new block.
matrix& shift(matrix& m, int dx, int dy);
// This plane (not src) = src shifted the same way.
matrix& rollfrom(matrix& m, const matrix& src, int dx, int dy);
