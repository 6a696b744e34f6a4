#pragma once
// Layer > Combine Sharpest Features: combinesharpest, under its handler (handlers.h).
class fpbuffer;

// Combine Sharpest Features (sharpest.cpp): each channel Cond gives that
// both images have (planes of one size) is rebuilt from the stronger, pixel by pixel, of
// its own and the other's diagonal differences, by `iterations` ticking conjugate-
// gradient steps on one level or on gradient pyramids. The other image is not changed.
fpbuffer& combinesharpest(fpbuffer& fb, const fpbuffer& other, int iterations, bool usePyramid,
                          bool cond);
