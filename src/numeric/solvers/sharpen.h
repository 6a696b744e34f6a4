#pragma once
// Unsharp masking, Xsharpen and the Mexican-hat (negative Laplacian of Gaussian) filter
// with its zero-crossing edge marks; the Poisson sharpener in the gradient domain.
#include "numeric/core/matrix.h"
#include "numeric/filters/filter.h"
#include "numeric/filters/gaussrows.h"

// Sharpening and the Mexican hat (sharpen.cpp). unsharp smooths a copy with the
// smoother (radius, mask, flag 0), then adds response(d, amount, t1, t2, t3) to every
// pixel (those of the mask alone, when one of this plane's size is given), d being the
// value less the smoothed value, or the smoothed value itself for the LoG smoother. With
// nonFinite, *nonFinite = the NaN and infinite samples of the result where they were
// counted as the rows were written (the Gaussian smoother on a whole plane), else -1.
matrix& unsharp(matrix& m, Smoother smoother, int radius, UnsharpResponseFn response, float amount,
                float t1, float t2, float t3, const bitmask* mask, int64_t* nonFinite = nullptr);
// The same with the Gaussian smoother on the whole plane, by a row blur of the plane's size
// (sigma = radius) made by the caller: it allocates nothing, so a caller that must not fail
// between the writes of its planes makes the blur before the first. Nothing when the blur
// is not ready; *nonFinite as above (-1 then).
matrix& unsharp(matrix& m, GaussianRowBlur& rows, UnsharpResponseFn response, float amount,
                float t1, float t2, float t3, int64_t* nonFinite = nullptr);

// One pass over the w x w windows of a copy, the last full window of each axis left out
// (the last w/2 + 1 rows and columns keep their values): a centre at least
// `threshold` from both extremes of its window moves by `amount` towards the nearer one,
// the maximum on a tie. A width below 1 changes nothing.
matrix& xsharpen(matrix& m, int w, float threshold, float amount, const bitmask* mask);

// The smoother of the LoG mode: logfilter with sigma = radius (the flag is not used).
matrix& logresponse(matrix& m, int radius, const bitmask* mask, bool flag);

// In place, the Mexican-hat response (gain 1, zero mean); with a mask of this plane's
// size only its pixels change, from a tile around its bounding box.
matrix& logfilter(matrix& m, float sigma, const bitmask* mask);

// This = the Mexican-hat response of the input: columns by h then rows by g, plus
// columns by g then rows by h, both kernels scaled by sqrt(gain) when gain is not 1.
// Borders fold. A sigma that is not a positive finite number gives a response of 0.
matrix& mexicanhat(matrix& m, float sigma, const matrix& input, float gain, bool zeroMean);

// Sets (never clears) the mask bits of the zero crossings of this plane's Mexican-hat
// response whose strength exceeds the threshold; nothing without a mask of this plane's
// size. The plane is not changed.
void edgemask(const matrix& m, float sigma, float threshold, bitmask* mask, bool zeroMean);

// On a response plane: sets the bit of every interior sample where a pair of opposite
// neighbours changes sign by more than the threshold (diagonals weighted 0.707106781373095).
void zerocrossings(const matrix& m, bitmask& mask, float threshold);

// Gradient-domain sharpening (sharpen.cpp): the diagonal differences of every level of
// the Gaussian pyramid (size limit 4) scaled by PoissonLevelGain, then the plane whose
// pyramid differences fit them best by `iterations` steps of pyramidcg from this plane.
// A cancel (the solver's tick) leaves the plane as it was.
matrix& poissonsharpen(matrix& m, int iterations, float amount, float scale);

// The five smoothers of the unsharp "Mode": 0 Gaussian (sigma = radius), 1 disc median,
// 2 disc WMMR, 3 disc mean, 4 the Mexican hat (logresponse); any other mode is 0.
Smoother UnsharpSmoother(int mode);

// With m = |d|: below t1 the pixel goes to (amount above 1) or towards the smoothed value,
// from t2 up to below t3 the detail is amplified by amount, otherwise nothing changes.
float UnsharpResponse(float d, float amount, float t1, float t2, float t3);

// The 1-D Gaussian g (sum 1) and Mexican hat h of sigma, so that g(x)h(y) + h(x)g(y) has
// an L1 norm of 1 and, with zeroMean, a sum of 0; GaussianLength(sigma, 3) taps. work
// receives that 2-D kernel. Without a positive finite sigma h is 0.
void MexicanHatKernels(float sigma, matrix& g, matrix& h, bool zeroMean, matrix& work);

// The Poisson sharpener's gain of pyramid level i: amount at level 0; above it
// scale * (the gain below) + 1 in single precision when scale > 0, else 1.
float PoissonLevelGain(float amount, float scale, int level);
