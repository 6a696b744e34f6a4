#pragma once
// Structure tensors of a plane and the eigenvectors of 2 x 2 symmetric tensors.
#include "numeric/core/matrix.h"

// Structure tensors (tensor.cpp). eig2x2 is called on a 2 x 2 tensor [[a, c], [c', b]]
// (c' is not read) and overwrites its rows with the unit eigenvectors, row 0 for the
// smaller eigenvalue and row 1 for the larger; with c not 0 both have a positive x
// component, with c = 0 they are the axis vectors and a >= b makes (1, 0) the major one.
matrix& eig2x2(matrix& m, float* smaller, float* larger);

// The structure tensor of this plane into xx, xy, yy: products of half-pixel-centred
// differences (the last row and column 0), smoothed by a Gaussian of sigma (none for
// sigma <= 0), then enlarged by scale with the shift when scale > 1. Runs with progress
// suspended; only xx, xy, yy are written.
const matrix& structuretensor(const matrix& m, matrix& xx, matrix& xy, matrix& yy, float sigma,
                              float scale, float shift);

// This field = the eigenvectors of the tensors xx, xy, yy, one column per pixel: mode 0
// four rows (major, then minor), 1 the major, 2 the minor; any other mode leaves the
// field alone. With release the three planes are emptied afterwards in every mode.
matrix& eigenfield(matrix& m, matrix& xx, matrix& xy, matrix& yy, int mode, bool release);

// This field = the major eigenvectors of the input's structure tensor (shift 0).
matrix& tensordirections(matrix& m, const matrix& input, float scale, float sigma);
