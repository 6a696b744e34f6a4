#pragma once
// Building masks from planes (by colour, by gradient edges), flood fill, bars and ellipses.
#include "numeric/core/matrix.h"

// Gradient edges from the 3x3 Sobel (weights 1, 2, 1) or Prewitt (1, 1, 1) stencils.
// With a mask of the plane's size: sets the bit of every interior pixel whose squared
// gradient reaches (4t)^2 (Sobel) or (3t)^2 (Prewitt); border pixels are never marked.
// Without one: the plane becomes the gradient magnitude inside and 0 on the border.
matrix& sobel(matrix& m, float t, bitmask* mask);
matrix& prewitt(matrix& m, float t, bitmask* mask);
