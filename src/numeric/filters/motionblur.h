#pragma once
// The motion blur: the mean over a digital line segment centred on each pixel.
#include "numeric/core/matrix.h"

// The mean over the motion stencil (motionline) centred on each pixel, read from
// a half-sample mirrored copy. With a mask only its pixels change; with maskedInput too
// the mean takes only the stencil cells inside the image whose mask bit is set.
matrix& motionblur(matrix& m, float length, float angle, const bitmask* mask, bool maskedInput);

// The stencil of the motion blur: a square of odd side holding a line of the given length
// and angle (degrees) through its centre cell, symmetric about it; a line too short to
// leave the centre is the centre cell alone. Returns the number of set cells.
int motionline(bitmask& mask, float length, float angle);
