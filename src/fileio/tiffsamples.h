#pragma once
// A TIFF's samples brought onto the float image's 0-255 scale, a scanline at a time.
#include <cstddef>
#include <cstdint>

#include "fileio/tifflayout.h"
#include "image/fpbuffer.h"

namespace tiffio {
// One scanline into row k0 of the planes, the samples as they are stored: red, green and blue
// into planes 0 to 2, grey into plane 0, a palette index's colour into planes 0 to 2; a
// scanline of separate planes holds sample `sample` alone. Each sample (or colour of the map)
// comes to the 0-255 scale as WithSampleType says.
void PutLine(fpbuffer& image, const uint8_t* line, size_t k0, int w, const Layout& f,
             int sample = -1);

// The scanlines a contiguous file's road holds at once: a block of rows on each thread.
int64_t RowsAtOnce(const Layout& f, int64_t h);
}  // namespace tiffio
