#pragma once
// Fast noise removal of the float image by a noise profile.
#include "image/fpbuffer.h"

struct NoiseProfile;

// Fast noise removal (fpdenoise.cpp): the channels 0-2 whose visible bit the profile's
// code word sets are split into the profile's a-trous levels, each level soft-thresholded
// by its factor (and rescaled by the channel's autosharpen mode) and added back, in the
// profile's colour space; the image returns to its own afterwards. Nothing for a level
// count outside 1 to 10.
fpbuffer& fastnoiseremoval(fpbuffer& fb, const NoiseProfile& profile);
