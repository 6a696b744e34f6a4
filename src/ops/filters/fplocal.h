#pragma once
// The local window filters of the float image, and non-local means.
#include "image/fpbuffer.h"

// The local window filters on the channels of the image (fplocal.cpp; the median is
// image/fpfilters.h's). average3x3 smooths the visible channels, whatever Cond, without a
// mask; the others take the channels and pixels of OperationScope (a selection may be
// reduced to the image mask in place) and run their passes on each channel.
fpbuffer& average3x3(fpbuffer& fb);
fpbuffer& lensblur(fpbuffer& fb, int passes, int r, bool maskedInput, bitmask* selection,
                   bool cond);
fpbuffer& wmmr(fpbuffer& fb, int passes, int r, bool maskedInput, bitmask* selection, bool cond);
// distribution: 1 Cauchy, 2 Laplace, 4 Uniform, any other the Gaussian (0 "None" too).
fpbuffer& bilateral(fpbuffer& fb, float spread, int passes, int size, int distribution,
                    bitmask* selection, bool cond, bool useMedian);
// Non-local means (fpnlmeans.cpp) with the search radius b and the patch radius c:
// distribution 1 Cauchy, 2 Laplace, 4 Uniform, any other the Gaussian. Combined, one
// weight per candidate from channels 0-2, which are all written; otherwise each channel
// Cond gives on its own. Starts the progress bar and ticks once per row (and channel);
// throws the radii message when the image is smaller than a search or patch window.
fpbuffer& nlmeans(fpbuffer& fb, float h, int b, int c, bool median, int distribution, bool combined,
                  bool cond, bool modification);
