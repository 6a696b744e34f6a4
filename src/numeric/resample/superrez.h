#pragma once
// "Super Rez": edge-stopping diffusion and a curvature step on an enlargement, each round
// followed by the exact re-projection onto the images that reduce to the input.
#include "numeric/core/matrix.h"

// "Super Rez" on this enlargement of low (a times its size): per iteration one tick, the
// edge-stopping diffusion (weight type 1-4, another is off) and the diagonal curvature
// step, then the re-projection X -= pseudoinverseenlarge(reduce(X) - low), which brings X's
// reduction back close to low. Row blocks run on the parallel helper. Nothing for no
// iterations, or when this plane is not a times low's size.
matrix& superrez(matrix& m, const matrix& low, matrix& cache, int a, int reductionType,
                 int baseType, float step, float gradientScale, float jaggy, int iterations,
                 int weightType, float radius, float amount);
