#pragma once
// Resampling every plane of the float image by kernel matrices.
#include "image/fpbuffer.h"

// Every channel plane = the source's plane resampled by the kernel matrices kx (one row
// per output column) and ky (one per output row). With startProgress the bar starts for
// (rows of kx + rows of ky) x 3 ticks; without countProgress the ticks do not count.
// Returns false (it cannot be cancelled).
bool resamplefrom(fpbuffer& fb, const fpbuffer& source, const matrix& kx, const matrix& ky,
                  bool countProgress, bool startProgress);
// Every plane resampled in place. True when the user cancelled: the image is then partly
// resampled and the caller discards it.
bool resample(fpbuffer& fb, const matrix& kx, const matrix& ky, bool countProgress,
              bool startProgress);
// out = the image resampled the same way, with the same ticks, without its mask; this
// image is left as it is. True when the user cancelled (out is then partly written).
bool resampleinto(const fpbuffer& fb, fpbuffer& out, const matrix& kx, const matrix& ky,
                  bool countProgress, bool startProgress);
