#pragma once
// Stacking > Tone Map 1 and Tone Map 2: the command handlers (bound in bindings.cpp) over
// the drivers below.
#include "image/fpbuffer.h"

class CImageView;

// The level count of Tone Map 2 for a w x h image: the requested count, lowered to (and 0
// or less taken as) the depth of the smaller side's halvings down to 32.
int ToneMap2Levels(int width, int height, int requested);

// The tone maps (tonemap.cpp): the image in RGB stretched to [0, 255], its
// luminance compressed, the colour ratios raised to the saturation and put back, the
// result stretched to [0, 255] from extremes smoothed by the outlier radius and returned
// to its colour space. Tone Map 1 divides the luminance by its hysteresis-smoothed local
// level (ticks: hysteresis x halo iterations); Tone Map 2 rebuilds the log luminance
// from compressed gradients of `levels` levels (0 automatic) by `iterations` ticking
// conjugate-gradient steps, preset being a tone curve number. A cancel throws Cancelled
// with the image part-way.
fpbuffer& tonemap1(fpbuffer& fb, float k, float saturation, float sharpener,
                   int hysteresisIterations, float hysteresisTolerance, int haloIterations,
                   int outlierRadius);
fpbuffer& tonemap2(fpbuffer& fb, int iterations, int levels, float saturation, bool equalize,
                   int preset, double c, bool diagonal, bool magnitudes, int outlierRadius);
