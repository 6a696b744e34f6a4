#pragma once
// The pseudo-inverse prefilter: the low-resolution filter that makes a fixed separable base
// enlargement reduce back to its input under a chosen reduction kernel, solved once on a
// fixed model so that its cost does not depend on the image.
#include "numeric/core/matrix.h"
#include "numeric/resample/downscale.h"

// This kernel = the symmetric low-resolution prefilter g with which the base enlargement
// followed by the reduction gives back the input, solved on a 99-sample model, its tails
// below 2e-5 cut and scaled to sum 1. A singular model throws "Singular Matrix".
matrix& pseudoinversekernel(matrix& m, int a, int reductionType, int baseType, float radius,
                            float amount);

// This plane correlated with the cached prefilter (built when the cache is empty) along rows
// and columns, borders mirrored; left alone when the kernel is not shorter than both sides.
matrix& pseudoinverseprefilter(matrix& m, int a, int reductionType, int baseType, matrix& cache,
                               float radius, float amount);

// This (a w x a h) = the separable base enlargement with shift 0 of the prefiltered low
// plane; with subtract it is subtracted from the present values. Three progress ticks;
// a base type without an enlargement (-4, -5, unknown) throws kUnknownBaseMessage.
matrix& pseudoinverseenlarge(matrix& m, const matrix& low, int a, int reductionType, int baseType,
                             matrix& cache, bool subtract, float radius, float amount,
                             bool skipPrefilter);
