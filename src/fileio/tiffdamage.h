#pragma once
// The proofs that a TIFF's picture is whole before a sample of it is read: its colour map
// and its strips or tiles each lie inside the file, apart from its header, its directory and
// one another.
#include <tiffio.h>

#include <cstdint>
#include <string>

namespace tiffio {
// The first damage of the current directory's picture of a file opened for reading
// (TiffReading), measured against the file's length when it was opened: its colour map, then its
// strips or tiles. A strip or tile that starts inside the file's header (an offset of 0 would show
// the header and directory bytes as the picture) is damaged, one that reaches past the end of the
// file is cut short, and one that starts inside another or overlaps one of the file's other parts
// would show bytes that are not its own. kImagingOk, kImagingInvalidData, kImagingDataMissing or
// kImagingOutOfMemory (no room to sort the places of a file of millions); detail, when given, names
// the fault in words, strips and tiles counted from 1 as their user counts them, and largest
// receives the byte count of the largest strip or tile (libtiff reads a compressed one whole before
// decoding it).
uint32_t PictureDamage(TIFF* tif, std::string* detail, uint64_t* largest = nullptr);
}  // namespace tiffio
