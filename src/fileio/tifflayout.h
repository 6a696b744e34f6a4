#pragma once
// What a TIFF's first directory says its samples are and how they lie, and whether this
// program reads them, leaves them to the general library or refuses them.
#include <tiffio.h>

#include <cstdint>
#include <string>

namespace tiffio {
// How a file's samples are numbers.
enum class SampleKind { Unsigned, Signed, Float };

// What the file's samples are and how they lie.
struct Layout {
  uint32_t width = 0, length = 0;
  int samples = 3;  // per pixel in the file
  int colours = 3;  // the first samples of a pixel that are read: 3 (RGB) or 1 (grey); any
                    // after them (alpha) are left aside
  int bits = 16;    // per sample: 8, 16 or 32 for integers; 16, 32 or 64 for floats
  SampleKind kind = SampleKind::Unsigned;
  bool separate = false;  // each sample in a plane of its own
  bool tiled = false;
  // A palette picture's red, green and blue values of each index (libtiff's map): its one
  // sample an index, read as three colours. Null for other pictures.
  const uint16_t* map[3] = {};
  bool grey() const { return colours == 1; }
  bool isFloat() const { return kind == SampleKind::Float; }
  // The samples of one pixel a scanline holds.
  int perLine() const { return separate ? 1 : samples; }
};

// What becomes of a file: read here, left to the general library, or refused.
enum class Verdict { Read, Library, Unsupported };

// The file's samples in words, for a refusal.
std::string SampleWords(uint16_t photometric, int samples, int bits, uint16_t format);

// Sorts a file by its first directory, filling f for a file read here. why receives the
// layout in words whenever the general library could not read the file as it is: samples
// that are signed, floating-point or of another size than 1, 2, 4, 8 or 16 bits (that
// library would misread or refuse them), or a compression this build cannot decode.
Verdict Classify(TIFF* tif, Layout& f, std::string& why);
}  // namespace tiffio
