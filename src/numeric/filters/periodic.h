#pragma once
// The lattice neighbourhood filter of periodic smoothing: each pixel replaced by a robust
// statistic of the pixels one period away along the pattern's offsets.
#include "numeric/core/matrix.h"

// `repeats` passes in which every pixel (j, i) becomes function(v) of the values
// v_k = plane(j + dx[k], i + dy[k]), k < count, of the plane as it was before the pass,
// gathered into a count x 1 matrix the function may reorder. Positions outside the
// plane fold back by whole-sample reflection, again and again for offsets beyond it.
matrix& neighbourhood(matrix& m, const int32_t* dx, const int32_t* dy, int count,
                      float (*function)(matrix& values), int repeats);
