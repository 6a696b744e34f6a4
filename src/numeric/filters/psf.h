#pragma once
// The disc mean (lens blur) and its transpose, and the one-direction pieces the blurs are
// assembled from. Borders fold by whole-sample reflection, so a disc wider than the plane
// still reads real samples, and the transpose sends each contribution back to the sample
// that was read.
#include "numeric/core/matrix.h"

// Degradation building blocks (psf.cpp, decimate.cpp). Every border folds by whole-sample
// reflection, so no plane is too small for a kernel and every adjoint is the exact
// transpose of its forward pass.
// The mean over the disc of radius r (cells within r + 0.5 of the centre) about every
// pixel; this plane has the input's shape. discpsfadj adds the transpose, setdiscpsfadj
// zeroes first.
matrix& discpsf(matrix& m, int r, const matrix& input);
matrix& discpsfadj(matrix& m, int r, const matrix& input);
matrix& setdiscpsfadj(matrix& m, int r, const matrix& input);
