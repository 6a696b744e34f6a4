#pragma once
// Iterative back-projection: an enlargement is corrected until its reduction by the
// assumed model reproduces the low-resolution plane it was made from.
#include "numeric/core/matrix.h"
matrix& BackProject(matrix& m, const matrix& input, float exitTolerance, bool scratch, int mode1,
                    int order, int iterations1, float regularization, int sharpenIterations,
                    float sharpenAmount, float edgeRejection, int mode2, int iterations2);
