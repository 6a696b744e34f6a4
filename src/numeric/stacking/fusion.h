#pragma once
// The plane steps of exposure fusion: the indicator of the largest contrast, the weights'
// normalisation, the gain of the blended gradient levels and the weighting of gradients.
#include "numeric/core/matrix.h"

// Exposure fusion (fusion.cpp). maxindicator: 1 where t >= |m - this| (t > 0) or where
// this == m (t <= 0), else 0. divideby: this /= s where s != 0, whereZero where s is 0.
matrix& maxindicator(matrix& mx, const matrix& m, float t);
matrix& divideby(matrix& m, const matrix& s, float whereZero);
