#pragma once
// The plane steps of exposure fusion: the indicator of the largest contrast, the weights'
// normalisation, the gain of the blended gradient levels and the weighting of gradients.
#include "numeric/core/matrix.h"

// Exposure fusion (fusion.cpp). maxindicator: 1 where t >= |m - this| (t > 0) or where
// this == m (t <= 0), else 0. divideby: this /= s where s != 0, whereZero where s is 0.
matrix& maxindicator(matrix& mx, const matrix& m, float t);
matrix& divideby(matrix& m, const matrix& s, float whereZero);

// Gradients weighed by the plane w of their level: diagonal differences by the mean of the
// four pixels of their cell, forward ones by the mean of the two pixels they join. Planes
// of another size than w's differences are left alone.
void WeightGradients(const matrix& w, matrix& g1, matrix& g2, bool diagonal);

// sharpenlevels: nothing for s = 1, else level 0 times s and each coarser level times (the
// finer level's factor + 1) / 2. WeightGradientLevels: the levels of w are the weights of
// g1, g2 level by level (WeightGradients).
matrixarray& sharpenlevels(matrixarray& ma, float s);
const matrixarray& WeightGradientLevels(const matrixarray& w, matrixarray& g1, matrixarray& g2,
                                        bool diagonal);
