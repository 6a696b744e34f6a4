#pragma once
// The gradient lens blur: a disc mean whose radius each pixel reads from a second plane.
#include "numeric/core/matrix.h"

// The mean over a disc (cmatrix::disk) of radius trunc(|radius| + 0.5) per pixel, read
// from a half-sample mirrored copy; a NaN radius counts as 0 and one beyond the larger
// side as that side. The radius plane has this plane's shape. With a mask only its
// pixels change, each the mean of the disc cells inside the image whose bit is set.
matrix& gradientlensblur(matrix& m, const matrix& radius, const bitmask* mask);
