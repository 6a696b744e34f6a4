#pragma once
// Isophote smoothing: the mean-curvature flow of a plane, and of a mask through a plane.
#include "numeric/core/matrix.h"

// Isophote (mean-curvature) smoothing in place (isophote.cpp): each interior element
// moves by coefficient x the isophote curvature x the gradient magnitude, on the axis
// stencil (mode 1), the diagonal one (-1) or alternately starting diagonal (0); any other
// mode changes nothing. With a modulus m, elements whose column and row are both offset
// plus a multiple of m keep their values; with a mask only its set pixels change.
matrix& isophotesmooth(matrix& m, int iterations, float coefficient, int modulus, int offset,
                       int mode, const bitmask* mask);

// Smooths the outline of the mask by isophote smoothing of it as a plane of 1 and 0
// (diagonal stencil, coefficient 0.2), restricted to the mask grown by a pixel, set above
// 0.5.
bitmask& smooth(bitmask& mask, int iterations);
