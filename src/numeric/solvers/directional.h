#pragma once
// Regularizers along a direction field, and the gradient tensors the fields come from.
// Each operator is a list of terms (row offset, column offset, coefficient as a polynomial
// in the pixel's unit vector (u, v)) whose coefficients sum to 0, evaluated as the sum of
// coefficient x (neighbour - pixel) over the neighbours: a constant plane gives exact
// zeros. The forward pass reads the mirrored neighbours, the transpose gathers into each
// element what every residual element would scatter there, so each row is written by one
// thread and the sums run in a fixed order.
#include "numeric/core/matrix.h"

// Direction-field regularizers (directional.cpp): the output has the input's size; pixel
// (i, j) takes differences to its neighbours (mirrored without repeating the edge, a
// one-sample line folding onto itself) weighted by the unit vector (u, v) of the field's
// column i nx + j. A field of another pixel count reads as (1, 0) everywhere. The adjoints
// add the transpose into this plane of the input's size.
matrix& dirslopemin(matrix& m, const matrix& in, const matrix& field, float w);
matrix& dirslopemax(matrix& m, const matrix& in, const matrix& field, float w);
matrix& dirslope2min(matrix& m, const matrix& in, const matrix& field, float w);
matrix& dirslope2max(matrix& m, const matrix& in, const matrix& field, float w);
matrix& dircurvmin(matrix& m, const matrix& in, const matrix& field, float w);
matrix& dircurvmax(matrix& m, const matrix& in, const matrix& field, float w);
matrix& dircurv2min(matrix& m, const matrix& in, const matrix& field, float w);
matrix& dircurv2max(matrix& m, const matrix& in, const matrix& field, float w);
matrix& dirslopeminadj(matrix& m, const matrix& r, const matrix& field, float w);
matrix& dirslopemaxadj(matrix& m, const matrix& r, const matrix& field, float w);
matrix& dirslope2minadj(matrix& m, const matrix& r, const matrix& field, float w);
matrix& dirslope2maxadj(matrix& m, const matrix& r, const matrix& field, float w);
matrix& dircurvminadj(matrix& m, const matrix& r, const matrix& field, float w);
matrix& dircurvmaxadj(matrix& m, const matrix& r, const matrix& field, float w);
matrix& dircurv2minadj(matrix& m, const matrix& r, const matrix& field, float w);
matrix& dircurv2maxadj(matrix& m, const matrix& r, const matrix& field, float w);

// Gradient tensors of this plane into a, c, b (nx x ny): per 2 x 2 cell the products of
// its two diagonal differences (diagtensor) or of its mean row and mean column
// differences (hvtensor), the last row and column 0; mode 1 shifts them by half a pixel
// onto the pixels; a scale above 1 enlarges them by Lanczos-3 (shifted by half an output
// sample in mode 0) and multiplies sigma; then a Gaussian blur of sigma (none for 0).
// Progress suspended, no cancel.
const matrix& diagtensor(const matrix& m, matrix& a, matrix& c, matrix& b, float sigma, float scale,
                         int mode);
const matrix& hvtensor(const matrix& m, matrix& a, matrix& c, matrix& b, float sigma, float scale,
                       int mode);

// This field = the major eigenvectors of [[a, c], [c, b]], one column per pixel; the
// tensors are kept.
matrix& majoreigenfield(matrix& m, matrix& a, matrix& c, matrix& b);

// This field = majoreigenfield of the input's diagtensor or hvtensor.
matrix& diagfield(matrix& m, const matrix& input, float scale, float sigma, int mode);
matrix& hvfield(matrix& m, const matrix& input, float scale, float sigma, int mode);
