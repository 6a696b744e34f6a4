#pragma once
// Opening a TIFF through libtiff, which speaks of its own troubles on stderr unless told not to.
#include <tiffio.h>

namespace tiffio {
// libtiff's handle on path in mode ("r", "w"), its complaints silenced: a file it cannot
// read is declined, not explained on the terminal. Null when it cannot open the file.
TIFF* OpenQuietly(const char* path, const char* mode);

// Closes a handle when it goes.
struct TiffCloser {
  TIFF* tif;
  ~TiffCloser() {
    if (tif) TIFFClose(tif);
  }
};
}  // namespace tiffio
