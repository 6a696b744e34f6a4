#pragma once
// FITS images through CFITSIO: one image of three axes, width x height x 3 (the planes R,
// G and B), rows in the float image's order (row 0 first, no flip). Images of any other
// shape (a grey one of two axes, a cube whose third axis is not 3) are read as grey from
// their first plane.
//
// Where a byte of a file goes, room by room:
//   fitscards   the one opening of the file (FitsBytes): headers read once and held, the
//               image's data read as the library asks for it; cards and their values.
//   fitswalk    the walks of the units: proven plain here, or checked for the decoder.
//   fitsplain   the proof that one unit is a plain image's.
//   fitstiles   the checks of a compressed image's table: its parameters before the library
//               sets it up, then its tiles as the library names them, before any is decoded.
//   fitsdriver  the library reads the walked bytes, never the path again.
//   fitsread    the library opens the first image and reads its rows.
//   fitsdecoder a file not proven plain is opened and decoded in zep-fitsdecode; its
//               output is checked here as a file would be.
//   fits        ReadFits: the road from a path to a picture, and the memory it may take.
//   fitswrite   WriteFits.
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

// Reads the first image of a FITS file (any file whose every unit the program's own walk
// does not prove a plain image's through the decoder) into image, in the image's own colour space,
// and describes the file in info.text. Samples that are not finite numbers are made finite
// (SettleFilePlanes), counted in info.nonFinite. Returns null, or the error text (also left in
// info.message); a failure leaves the image as it was. The text stays valid until the next FITS
// call of this thread.
const char* ReadFits(fpbuffer& image, const std::string& path, ImageFileInfo& info,
                     const FitsDecoder& decoder = {});
