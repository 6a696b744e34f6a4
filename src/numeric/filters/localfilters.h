#pragma once
// The neighbourhood filters of one plane: the disc mean, median and WMMR, the weighted
// median over a square, the three-tap smoothing along one axis. Each pass reads a copy
// made at its start, so every output depends only on the previous pass; rows are handed
// to the parallel helper in fixed blocks and each writes only its own row.
#include "numeric/core/matrix.h"
#include "numeric/filters/orderstats.h"

// Local window filters (localfilters.cpp), one pass in place. A mask that is absent or
// not of this plane's size counts as none; with one only its set pixels change. The disc
// filters read a copy padded with the edge sample repeated; with a mask and maskedInput
// their window keeps only the cells inside the plane whose bit is set (the centre always).
matrix& discmean(matrix& m, int r, const bitmask* mask, bool maskedInput);
matrix& discmedian(matrix& m, int r, const bitmask* mask, bool maskedInput);
matrix& discwmmr(matrix& m, int r, const bitmask* mask, bool maskedInput);

// Square window of the weights' width, each pixel the WeightedMedian of its window. With
// a mask and maskedInput the positions outside the plane are dropped and the other
// weights renormalised.
matrix& weightedmedianfilter(matrix& m, const matrix& weights, const bitmask* mask,
                             bool maskedInput);

// This = input, then every interior sample along rows (x) or columns (y) becomes the mean
// of its three neighbours on that axis; the end samples keep the input's value.
matrix& smooth3x(matrix& m, const matrix& input);
matrix& smooth3y(matrix& m, const matrix& input);
