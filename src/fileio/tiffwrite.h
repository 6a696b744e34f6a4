#pragma once
// Writing uncompressed RGB TIFF files through libtiff: float or 16-bit samples from the float
// image, 8-bit ones as the general image library writes them.
#include <string>

#include "image/fpbuffer.h"
#include "image/rgbbuffer.h"

// Writes image as an uncompressed RGB TIFF, 32-bit floats as they are when is32, else
// 16-bit samples (x257). Returns null or the error text; a failure keeps any previous file.
const char* WriteTiffFloat(const fpbuffer& image, const std::string& path, bool is32);

// Writes an uncompressed 8-bit RGB TIFF as the general image library writes one (strips of
// about 4 MB, 96 dots per inch): from a display bitmap, or from image rendered as todib
// renders it into one. Returns null or the error text; a failure keeps any previous file.
const char* WriteTiffBytes(const DisplayBitmap& bitmap, const std::string& path);
const char* WriteTiffBytes(const fpbuffer& image, const std::string& path);
