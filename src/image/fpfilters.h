#pragma once
// The median filter of the float image, which two families use (Median, and the outlier
// smoothing of Scale and Shift to [0,255]).
#include "image/fpbuffer.h"

// On the channels and pixels of OperationScope (a selection may be reduced to the image
// mask in place), `passes` passes on each channel (fpfilters.cpp). Without gaussian a disc
// median of radius trunc(radius + 0.5), at least 1; with it the median weighted by the
// outer product of the Gaussian of that sigma (6 sigma wide).
fpbuffer& median(fpbuffer& fb, int passes, float radius, bool maskedInput, bitmask* selection,
                 bool cond, bool gaussian);
