#pragma once
// The New DDL enlargement of one plane: data-dependent Lanczos doublings, optionally of a
// prefiltered source, refined by back-projection against the reduction kernel.
#include "numeric/core/matrix.h"

// The New DDL enlargement of one plane by 2^k (newddl.cpp): DdlEnlarge with the turn and
// the recentring, of the source or (presharpen) of its prefiltered copy, then the given
// back-projection rounds against the reduction and "Super Rez" (only when one of the two
// is on).
matrix& NewDdlChannel(matrix& m, const matrix& source, int k, int reductionMethod, int baseMethod,
                      int order, float radius, float amount, int backProjections, float edgeParam1,
                      float edgeParam2, float jaggy, int superResIterations, int edgeType,
                      bool presharpen);
