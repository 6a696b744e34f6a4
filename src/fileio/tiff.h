#pragma once
// Reading TIFF files of grey or RGB samples of 8 to 64 bits, unsigned, signed or
// floating-point, or of 16-bit palette indices, through libtiff, straight from the file into
// the float image (the writers are in tiffwrite.h). Where a byte is opened, proven, sorted
// and converted:
//   tiffopen       libtiff's handle on a file, its complaints silenced
//   tiffdirectory  the first directory as the file's bytes hold it
//   tifflayout     what the samples are and how they lie: read here, left to the general
//                  library, or refused
//   tiffdamage     the proofs that the colour map, strips and tiles are whole and apart
//   tiffpieces     the strips and tiles read into the picture
//   tiffsamples    each scanline's samples onto the 0-255 scale
//   tiff           the entry points below, which run them in that order
#include <cstdint>
#include <string>

#include "image/fpbuffer.h"
#include "platform/openedfile.h"

// Every function here reads the file through its one opening, file, which the checks and
// the read share: a file replaced under its name after a check is never read unchecked.

// The results of ReadTiffFloat.
enum TiffRead {
  kTiffRead = 0,
  kTiffDeclined = 1,
  kTiffOutOfMemory = 2,
  kTiffUnsupported = 3,
  kTiffFileChanged = 4
};

// Reads a TIFF of grey (photometric min-is-black, one sample or more) or RGB samples (three
// or more); samples after the grey or the three colours (alpha, associated or not) are left
// aside and the colours come through as stored. A palette picture of 16-bit indices (one
// sample) is read in the colours of its map, 16-bit values over 257; palettes of fewer bits
// are the general library's. Samples are unsigned integers of 8, 16 or
// 32 bits (8 as they are, 16 over 257, 32 from 2^32 - 1 to 255), signed ones of 8, 16 or 32
// bits (their largest value, for 32 bits 214783647, becomes 255, as FITS files are read) or
// floats of 16, 32 or 64 bits (as they are). Samples without a sample format are unsigned
// integers, but in the float files this program wrote before it marked them, recognised
// by that writer's exact layout. They
// lie in strips or tiles, contiguous or in separate planes, in any compression and bit
// order libtiff decodes. The image keeps its colour space; grey becomes equal red, green and
// blue. Unsigned 8-bit RGB files without alpha, in strips, are read into an RGB image only,
// and unsigned 8-bit colour files only when their rows run top first, as the general
// library shows them; eightBitColour, when given, says whether the file held 8-bit colour
// samples.
// Samples that are not finite numbers are made finite (SettleFilePlanes) and counted in
// replaced when given.
// Returns kTiffRead; kTiffDeclined when the file is not such a file, is unreadable or its
// strips or tiles are damaged (TiffDamage), so that the general image library tries it or
// refuses it; kTiffUnsupported, with the file's layout in words in
// unsupported when given, when neither this reader nor that library can read its samples as
// they are (TiffLayoutBeyondLibrary); or kTiffOutOfMemory when the image with its float
// image and display bitmap, and the buffers the reading takes, do not fit the memory
// available; kTiffFileChanged when the opened file changed while it was read
// (OpenedFile::Changed), whatever else the read found. A file not read leaves the image as
// it was.
int ReadTiffFloat(fpbuffer& image, const OpenedFile& file, int64_t* replaced = nullptr,
                  bool* eightBitColour = nullptr, std::string* unsupported = nullptr);

// The layout of a TIFF in words when the general image library cannot read its samples as
// they are: signed, floating-point, or of another size than 1, 2, 4, 8 or 16 bits (it would
// misread or refuse them), palette indices of more than 8 bits, or compressed in a way this
// build's libtiff cannot decode; empty when it can, or when the file is no TIFF.
std::string TiffLayoutBeyondLibrary(const OpenedFile& file);

// Whether the first image of a TIFF is whole: kImagingOk (also for a file that is no TIFF);
// kImagingInvalidData when its strips or tiles start inside the file's header, overlap its
// directory, its colour map or one another, or none is declared, or when a palette
// picture's colour map is not proven whole (three 16-bit values for every index, inside the
// file after its header and apart from its directory, the very values libtiff holds);
// kImagingDataMissing when a strip, tile or colour map reaches past the end of the file;
// kImagingOutOfMemory when the places of its strips or tiles do not fit the memory to be
// compared. detail, when given, receives the fault in words, strips and tiles counted
// from 1.
uint32_t TiffDamage(const OpenedFile& file, std::string* detail = nullptr);

// Whether the general image library may be given a TIFF: kImagingOk, or the code of its
// refusal when the strips or tiles are damaged (TiffDamage, detail as there), or
// kImagingUnknownFormat when its samples lie in separate planes of more than 8 bits, which
// that library would read only the first plane of, or are palette indices of more than 8
// bits, which it cannot show (their layout in words in detail).
uint32_t TiffCheckForGeneralLibrary(const OpenedFile& file, std::string* detail = nullptr);

// Whether the first image of a TIFF that ReadTiffFloat reads holds samples after its
// colours (alpha): the general library would blend the colours with them.
bool TiffHoldsAlpha(const OpenedFile& file);
