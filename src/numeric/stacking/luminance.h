#pragma once
// Luminance and colour ratios of the tone maps.
#include "numeric/core/matrix.h"

// Luminance and colour ratios (luminance.cpp); this plane is the luminance.
matrix& SplitLuminance(matrix& m, matrix& r, matrix& g, matrix& b, float eps);
const matrix& MergeLuminance(const matrix& m, matrix& r, matrix& g, matrix& b, double gamma);
