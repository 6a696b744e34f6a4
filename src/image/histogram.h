#pragma once
// The histogram curves of the float image.
#include <cstdint>

#include "image/fpbuffer.h"

// The histogram curves of channels 1 to 3 (and 4 of a four-channel image) over the
// space's nominal ranges, scaled together so that the highest bin is 255. When no value
// falls in range the curves keep what they held.
void histogram(const fpbuffer& fb, uint8_t (*curves)[256]);
