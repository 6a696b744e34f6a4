#pragma once
// A TIFF's strips and tiles read into the float image: where the file's layout lets them be
// read at their places on the threads, and through libtiff's decoding otherwise.
#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "fileio/tifflayout.h"
#include "image/fpbuffer.h"

namespace tiffio {
// The scanlines of a contiguous file into the image, the file's first scanline its top row
// (the planes' row 0 is the bottom). Uncompressed strips in this machine's byte order are
// read at their places by the blocks of rows at once; other files give their scanlines in
// file order, so that a compressed strip is decoded once, and a run of them is converted at
// once. False when the file could not be read whole.
bool ReadContiguous(TIFF* tif, fpbuffer& image, const Layout& f, uint64_t lineBytes);

// The tiles of a file: their size, and the bytes of one and of one of its rows.
struct TileLayout {
  uint32_t width = 0, length = 0;
  uint64_t bytes = 0, rowBytes = 0;
};

// The tile layout when its tiles hold whole pixels of the samples f describes.
std::optional<TileLayout> ReadableTiles(TIFF* tif, const Layout& f);

// The tiles into the image, a row of tiles at a time: libtiff decodes each tile (undoing
// its compression, byte order and bit order), the part of it inside the picture goes into
// whole scanlines, and those are converted on the parallel loops. Separate planes come one
// after another. False when the file could not be read whole.
bool ReadTiles(TIFF* tif, fpbuffer& image, const Layout& f, const TileLayout& t,
               uint64_t lineBytes);
}  // namespace tiffio
