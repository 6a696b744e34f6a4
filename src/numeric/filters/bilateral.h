#pragma once
// The bilateral filter over a square window: each sample becomes the mean (or the weighted
// median) of its window weighted by how close each value lies to its own. The window never
// leaves the plane; the samples it cannot centre on keep their values.
#include "numeric/core/matrix.h"

// `passes` passes of the range-weighted mean (or weighted median) over a size x size
// square; the first size/2 rows and columns and the last size/2 + 1 keep their values.
// Nothing happens without a weight function.
matrix& bilateral(matrix& m, float spread, int passes, int size, double (*weight)(float),
                  const bitmask* mask);
matrix& bilateralmedian(matrix& m, float spread, int passes, int size, double (*weight)(float),
                        const bitmask* mask);
