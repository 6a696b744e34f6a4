#pragma once
// The regularization of back-projection: a correction plane loses the part of the
// estimate's local detail that would otherwise grow into jaggies step after step.
#include "numeric/core/matrix.h"

// Back-projection of enlargements (dejaggy.cpp, ops/resize/backproject.cpp). dejaggy
// subtracts amount x (estimate - mean of its 8 neighbours) from every pixel of this
// correction plane (the estimate's size) off the outermost rows and columns; nothing for
// amount 0 or fewer than 3 rows. BackProject refines this estimate, an enlargement of the
// input by a power of two, so that its reduction by the mode's kernel matches the input:
// the residual enlarged by DdlEnlarge (order), scaled by its least-squares gain and added
// while the residual's RMS falls (a step that does not lower it is not taken), up to
// iterations1 times with the first-pass reduction mode1, then optional shock-filter
// sharpening, then up to iterations2 times with the second-pass mode2. A mode outside its
// table, or an estimate that is not a power-of-two enlargement of the input, skips its
// pass.
matrix& dejaggy(matrix& m, float amount, const matrix& estimate);
