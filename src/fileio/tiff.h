#pragma once
// TIFF files of 16 bits (unsigned) or 32 bits (IEEE float) per sample, and grey ones of 8 to
// 32, through libtiff, straight between the file and the float image.
#include <cstdint>
#include <string>

#include "image/fpbuffer.h"
#include "image/rgbbuffer.h"

// The results of ReadTiffFloat.
enum TiffRead { kTiffRead = 0, kTiffDeclined = 1, kTiffOutOfMemory = 2 };

// Reads a TIFF of three 16-bit unsigned or 32-bit float samples per pixel (RGB), or of one
// 8, 16 or 32-bit unsigned or 32-bit float sample (grey, with or without a second sample
// for alpha, which is left aside), in strips, contiguous or in separate planes, into image
// (its colour space kept; grey becomes equal red, green and blue). Three 8-bit unsigned
// samples (RGB) are read too, into an RGB image only and from a file whose rows run top
// first; eightBitColour, when given, says whether the file was such a one. Samples that
// are not finite numbers are made finite (SettleFilePlanes) and counted in replaced when
// given.
// Returns kTiffRead, or kTiffDeclined when the file is not such a file or unreadable, so
// that the general image library tries it, or kTiffOutOfMemory when the image with its
// float image and display bitmap does not fit the memory available. A file not read leaves
// the image as it was.
int ReadTiffFloat(fpbuffer& image, const std::string& path, int64_t* replaced = nullptr,
                  bool* eightBitColour = nullptr);

// Whether the general image library may be given a TIFF: kImagingOk, or the code of its
// refusal when the strips or tiles the first image declares reach past the end of the file
// (kImagingDataMissing) or its samples lie in separate planes of more than 8 bits, which
// that library would read only the first plane of (kImagingUnknownFormat).
uint32_t TiffCheckForGeneralLibrary(const std::string& path);

// Writes image as an uncompressed RGB TIFF, 32-bit floats as they are when is32, else
// 16-bit samples (x257). Returns null or the error text; a failure keeps any previous file.
const char* WriteTiffFloat(const fpbuffer& image, const std::string& path, bool is32);

// Writes an uncompressed 8-bit RGB TIFF as the general image library writes one (strips of
// about 4 MB, 96 dots per inch): from a display bitmap, or from image rendered as todib
// renders it into one. Returns null or the error text; a failure keeps any previous file.
const char* WriteTiffBytes(const DisplayBitmap& bitmap, const std::string& path);
const char* WriteTiffBytes(const fpbuffer& image, const std::string& path);
