#pragma once
// Writing a picture as a FITS image.
#include <string>

#include "image/fpbuffer.h"

// Writes image as a FITS image of the sample type code (8, 16, 20 unsigned 16-bit, 32, 40
// unsigned 32-bit, 64, -32, -64), tile-compressed when compression is 1 (Rice), 2 (GZIP),
// 3 (Rice) or 4 (PLIO). Returns null or the error text; a failure keeps any previous file.
const char* WriteFits(const fpbuffer& image, const std::string& path, int type, int compression);
