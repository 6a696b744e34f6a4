#pragma once
// The motion blur: the mean over a digital line segment centred on each pixel.
#include "numeric/core/matrix.h"

// The mean over the motion stencil (bitmask::motionline) centred on each pixel, read from
// a half-sample mirrored copy. With a mask only its pixels change; with maskedInput too
// the mean takes only the stencil cells inside the image whose mask bit is set.
matrix& motionblur(matrix& m, float length, float angle, const bitmask* mask, bool maskedInput);
