#pragma once
// FITS images through CFITSIO: one image of three axes, width x height x 3 (the planes R,
// G and B), rows in the float image's order (row 0 first, no flip). Images of any other
// shape (a grey one of two axes, a cube whose third axis is not 3) are read as grey from
// their first plane.
#include <fitsio.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "image/fileinfo.h"
#include "image/fpbuffer.h"

// The library's set-up of tile-compressed images crashes on hostile headers and its tile
// decoders on damaged tiles, so a file that the program's own walk does not prove plain (a
// tile-compressed image above all) is opened and decoded by a helper program,
// zep-fitsdecode, in a process of its own under limits of memory and time that it sets by
// the image it finds, never above the limits it inherits.
struct FitsDecoder {
  std::filesystem::path program;  // empty: the program's own, found by FitsDecoderPath
  uint64_t memory = 0;  // the most bytes it may add to its address space; 0: by the memory free
  int seconds = 0;      // the most processor time, twice that in all; 0: by the memory free
};

// The helper beside this program's executable, or in the tools/ folder of the build tree it
// runs from; empty when there is none.
std::filesystem::path FitsDecoderPath();

// Reads the first image of a FITS file (any file whose every unit the program's own walk
// does not prove a plain image's through the decoder) into image, in the image's own colour space,
// and describes the file in info.text. Samples that are not finite numbers are made finite
// (SettleFilePlanes), counted in info.nonFinite. Returns null, or the error text (also left in
// info.message); a failure leaves the image as it was. The text stays valid until the next FITS
// call of this thread.
const char* ReadFits(fpbuffer& image, const std::string& path, ImageFileInfo& info,
                     const FitsDecoder& decoder = {});

// The decoder's side: reads the file at path once, walks it and opens the first image of
// those bytes, and writes what describes the image and its samples to fd, in the form
// ReadFits checks. Once the file's size is known, sized (when given) is told it, before the
// bytes are read; once the image's size is known, opened (when given) is told its samples,
// before they are decoded. Returns false when fd could not be written.
bool WriteDecodedFits(const std::string& path, int fd, void (*sized)(uint64_t bytes) = nullptr,
                      void (*opened)(uint64_t samples) = nullptr);

// The decoder's side when it cannot set itself up (its arguments, its limits): writes
// reason to fd in the form ReadFits checks, for the message "The FITS decoder could not
// start: <reason>". Returns false when fd could not be written.
bool WriteDecoderFailure(int fd, const std::string& reason);

// Writes image as a FITS image of the sample type code (8, 16, 20 unsigned 16-bit, 32, 40
// unsigned 32-bit, 64, -32, -64), tile-compressed when compression is 1 (Rice), 2 (GZIP),
// 3 (Rice) or 4 (PLIO). Returns null or the error text; a failure keeps any previous file.
const char* WriteFits(const fpbuffer& image, const std::string& path, int type, int compression);

// The BSCALE and BZERO of the current HDU (1 and 0 when absent). Does nothing when status is
// already set; sets NOT_IMAGE when the HDU holds no image.
void GetFitsScaling(fitsfile* file, double& scale, double& zero, int& status);
