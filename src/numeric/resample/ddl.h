#pragma once
// Data-dependent Lanczos enlargement of several planes together.
#include <cstdint>

#include "numeric/core/matrix.h"

// Each of `count` planes of one shape replaced by its DdlEnlarge in memory with the flags
// given, planes[0] deciding the maps that the others reuse: the same bits as DdlEnlarge of
// the planes in turn with one map list, the planes of a doubling sharing its parallel
// loops.
void DdlEnlargeTogether(matrix* const* planes, int count, int order, int passes, bool rotate,
                        bool recentre, bool negate, cvectorlist<uint8_t>& maps, bool releaseMaps);

// Data-dependent Lanczos doubling (ddl.cpp). A direction map holds one byte per source
// pixel (i, j) at i W + j: bit 0 the anti-diagonal for the diagonal midpoint, bit 2 the
// vertical line for the horizontal midpoint, bit 4 the horizontal line for the vertical
// midpoint; the fills test the masks 0x03, 0x0C and 0x30 (the decisions write 0 to
// the other bits). Orders 0 to 5 interpolate, -2 to -5 clamp to the chosen pair, -1 is
// order 1; any other order leaves the midpoints 0. Every read past an edge reflects on
// the whole sample, on the source grid for the decisions and on the doubled grid for
// the fills. ddldirections decides the map from this plane (progress suspended, no
// ticks).
const matrix& ddldirections(const matrix& m, cvector<uint8_t>& map, int order);

// This = 2W x 2H, the source (another plane) on the even positions and the diagonal
// midpoints filled; the horizontal and vertical midpoints are left for ddlfillhv (0 when
// the order has no taps). One tick per source row; a cancel throws Cancelled.
matrix& ddlfilldiagonal(matrix& m, const matrix& source, const cvector<uint8_t>& map, int order);

// Fills the horizontal and vertical midpoints of this doubled plane in place; ticks as
// the diagonal fill.
matrix& ddlfillhv(matrix& m, const cvector<uint8_t>& map, int order);

// This = the source enlarged by 2^passes. Negate uses -order. A list of exactly `passes`
// maps is reused (an entry that does not fit its pass is decided again), otherwise the
// list is remade and filled. Rotate turns the plane by 180 degrees after the first
// doubling and back at the end; recentre then shifts it by half an output sample, so
// the output grid is centred on the source's. With scratch the working plane waits in
// "temp1.mat" between doublings and the source in "temp2.mat" (emptied meanwhile and
// restored, also when the call throws). releaseMaps frees each map after its doubling.
// Zero passes give a plain copy.
matrix& DdlEnlarge(matrix& m, matrix& source, int order, int passes, bool rotate, bool recentre,
                   bool scratch, bool negate, cvectorlist<uint8_t>& maps, bool releaseMaps);
