#pragma once
// Stacking: many exposures of one scene, each in its own file, loaded one after the other
// into the current layer and combined into one float image. The load loop is common to
// every mode; a mode plugs into it with three steps (the first accepted image, each
// further one, the final combination).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/fpbuffer.h"
#include "ops/stacking/combine.h"
#include "ops/stacking/heldframes.h"

class CImageView;

namespace ops::stacking {
enum StackMode : int32_t {
  kStackAverage = 0,
  kStackMedian = 1,
  kStackWmmr = 2,
  kStackMultivariateMedian = 3,
  kStackExtendedDof = 4,
  kStackExtendedDynamicRange = 5,
  kStackPyramidFusion = 6,
  kStackExtendedDof2 = 7,
  kStackExtendedDof3 = 8,
};

// The filter of the stacking file dialog.
inline constexpr const char* kStackFilter =
    "PNG, JPG, TIF, BMP, FIT, FDIB, IFS|*.PNG;*.JPG;*.TIF;*.BMP;*.FIT;*.FDIB;*.IFS;*.fit;*.fdib;"
    "*.ifs|PNG|*.PNG|JPG|*.JPG|TIF|*.TIF|BMP|*.BMP|FIT|*.FIT|FDIB|*.FDIB|IFS|*.IFS|";

// Writes the raw file of image at path (writefrgb): 0 when it was written whole,
// the errno of the call that failed, or -1 when it was refused (fewer than three channels,
// or a name that is no regular file, which a message has said).
int RawFileError(const fpbuffer& image, const std::string& path);

// A raw float colour file open for reading, its header and length checked against the
// size the caller expects. Reads at given places, so threads may share one open file.
class FrgbReader {
 public:
  FrgbReader() = default;
  ~FrgbReader() { close(); }
  FrgbReader(const FrgbReader&) = delete;
  FrgbReader& operator=(const FrgbReader&) = delete;
  // False when the file cannot be opened or is not a regular raw file of width x height.
  bool open(const std::string& path, int width, int height);
  // Reads `rows` rows from firstRow on as float triplets into out; false on a short read.
  bool read(int firstRow, int rows, float* out) const;
  void close();

 private:
  int fd_ = -1;
  int width_ = 0, height_ = 0;
};

// The messages of a file the run could not read or write, shown with the path as caption.
inline constexpr const char* kStackReadProblem = "Aborted because of problem reading this file.";
inline constexpr const char* kStackWriteProblem = "Aborted because of problem writing this file.";
// Shows such a problem with the file's path as caption and ends the run like a cancel, the
// message said.
[[noreturn]] void Abort(const std::string& text, const std::string& path);

// What a mode does in the load loop; each step works on the current layer's image.
struct StackSteps {
  std::function<void(fpbuffer& image)> first;
  std::function<void(fpbuffer& image, int k)> further;
  std::function<void(fpbuffer& image, int n)> final;
};

// Whether a mode combines its accepted images by CombineFrames, holding them in memory as
// far as its budget goes (the exposure merge reads every one from its raw file).
bool HoldsFrames(int mode);

// The status text of the load loop after image k+1 of total, with skipped files so far.
std::string StackStatusText(int mode, int k, int total, int skipped);

// The combination of modes 1-3 over the n accepted images, of the image's size: the
// pixels' combined colours into channels 0-2. The rows go in chunks of at most budget bytes
// of rows of all the images (one row at least), each thread reading a chunk's rows from
// the raw file of every image not held in memory, each file open only while its rows are
// read, and combining them while they are in its cache. One progress tick per row; a cancel
// throws Cancelled, and a file that cannot be read throws Cancelled after its message (the
// path as caption).
// The chunk budget for count images: some 4 MB, so that the chunks of all the threads stay
// in the shared cache between their read and their use, but at least 256 KB a file, so
// that many files are still read in long runs; at most 16 MB, which a thread holds.
inline uint64_t StackRowBudget(int count) {
  return std::clamp(uint64_t(std::max(count, 0)) << 18, uint64_t(4) << 20, uint64_t(16) << 20);
}
void CombineFrames(fpbuffer& image, const std::vector<StackFrame>& frames, int mode, int iterations,
                   uint64_t budget);
}  // namespace ops::stacking

// Raw float colour files of stacking: int32 width and height, then
// channels 0-2 of every pixel as float triplets, row 0 first, little-endian; the colour
// space is not stored. writefrgb returns true when the file was not written whole.
bool writefrgb(const fpbuffer& fb, const std::string& path);
// Reads a raw file of width x height into the image, dimensioned with code; true when
// the file is missing, short or of another size, which leaves the image as it was.
bool readfrgb(fpbuffer& fb, const std::string& path, CSpaceCode code, int width, int height);
// The exposure merge of stacking over raw files of the image's size: fills the image,
// keeping its size and code (with noise reduction the result is left in Log RGB for the
// caller to convert back). Returns the index of a file that could not be read, which
// ends the merge, else -1.
int mergeexposures(fpbuffer& fb, const std::vector<std::string>& paths, float k,
                   bool noiseReduction);
// The image = the darker exposure blended into the brighter one brought to its scale
// (the brighter one's channel 0 is scaled in place, so callers pass a copy).
fpbuffer& blendexposure(fpbuffer& fb, const fpbuffer& darker, fpbuffer& brighter, float k);
