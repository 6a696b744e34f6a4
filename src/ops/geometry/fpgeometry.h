#pragma once
// Sub-pixel warps of the float image.
#include "image/fpbuffer.h"

// Sub-pixel warps of every channel (fpgeometry.cpp). Each channel is sampled through the
// forward record with the 1000-entry Lanczos-3 table, then `iterations` back-projection
// passes move it towards an exact inverse: R = S - warp(channel, inverse), channel +=
// 0.5 warp(R, forward), S being the channel before. Channel 2 marks the mask (when the
// image has one) where its stencils left the picture: a similarity clears the mask first,
// a homography adds to it. The progress bar counts one tick per row of every warp; a
// cancel throws Cancelled with the image part-way.
fpbuffer& warp(fpbuffer& fb, const matrix& forward, const matrix& inverse, bool perspective,
               int iterations);
// Turns by angle degrees counter-clockwise as displayed about the centre, then moves by
// (dx, dy); with inverse, the exact inverse of that.
fpbuffer& rotate(fpbuffer& fb, float angle, float dx, float dy, bool inverse, int iterations);
