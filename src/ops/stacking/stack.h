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

// An accepted image kept for the combination: channels 0-2 held in memory, at the depth
// of its samples, or its raw file.
struct StackFrame {
  SampleDepth depth = SampleDepth::kFloat;
  // Three planes of the stack's size, of bytes, 16-bit words or floats as depth says; null
  // when the image is in its raw file.
  const void* planes[3] = {};
  std::string path;  // the raw file, when not held
  bool held() const { return planes[0] != nullptr; }
};

// The accepted images of one run, kept for the combination. Each is held in memory while
// the images held and it stay within the run's memory budget, and written to its raw file
// in the process's scratch folder otherwise: the raw files would take as much memory in the
// page cache, and each costs a copy into it, another out of it and, for a large stack, the
// trip to the disk. Each raw file is removed by its name when the run ends, however it
// ends; nothing else in the folder is touched.
class StackScratch {
 public:
  // memoryBudget: the bytes of images held in memory at most (3, 6 or 12 a pixel, by the
  // depth each is held at); 0 writes every image to its raw file.
  explicit StackScratch(uint64_t memoryBudget = 0) : budget_(memoryBudget) {}
  // Waits for a write in flight, then removes the files.
  ~StackScratch();
  StackScratch(const StackScratch&) = delete;
  StackScratch& operator=(const StackScratch&) = delete;
  // The path of the raw file of accepted image k ("temp<k>.frgb").
  static std::string RawPath(int k);
  // Writes accepted image k to its raw file; true when it was not written whole. A file
  // written is removed with the guard.
  bool WriteRaw(const fpbuffer& image, int k);
  // The same for the load loop: a copy of image k is written on a thread of its own while
  // the caller loads the next images (at once when the loops run on one thread, or when the
  // copy does not fit). A few writes run at once, each to its own file, as one thread copies
  // into the page cache no faster than the images load; before a write starts, the oldest
  // in flight ends once as many are. True when a write failed, *failed the number of its
  // image.
  bool WriteRawBehind(const fpbuffer& image, int k, int* failed);
  // Keeps accepted image k (the images come in order from 0): held in memory while the
  // budget lasts, at the least depth that keeps every sample's bits (bytes where each is
  // HeldSample of a byte, words where of a 16-bit word, else floats), else written by
  // WriteRawBehind, whose result it returns.
  bool Keep(const fpbuffer& image, int k, int* failed);
  // Waits for the writes in flight; true when one failed, *failed the number of the first.
  bool Settle(int* failed);
  // Why the first write that failed did, in the system's words; empty when none said.
  const std::string& reason() const { return reason_; }
  // The raw files written, in order (whole once Settle has said so).
  const std::vector<std::string>& files() const { return files_; }
  // The images kept, in order (whole once Settle has said so).
  const std::vector<StackFrame>& frames() const { return frames_; }

 private:
  // One write in flight and the triplets it writes, kept for the next image of its size.
  struct Writer {
    std::thread thread;
    std::unique_ptr<float[]> triplets;
    size_t pixels = 0;
    int index = -1;
    int error = 0;  // the write's outcome: 0, or what RawFileError says
  };
  // Waits for one writer; true when its write failed, *failed its image's number.
  bool Join(Writer& w, int* failed);
  // Channels 0-2 of image at depth into a new block, frame's planes and depth set; null
  // when a sample does not come back whole from that depth.
  static std::unique_ptr<std::byte[]> Hold(const fpbuffer& image, SampleDepth depth,
                                           StackFrame& frame);
  // Keeps the reason of a failed write unless an earlier one is kept; true when error
  // says the write failed.
  bool Failed(int error);
  std::vector<std::string> files_;
  std::string reason_;
  std::vector<std::unique_ptr<Writer>> writers_;
  size_t next_ = 0;  // the writer the next write takes, the oldest in flight
  uint64_t budget_;
  uint64_t heldBytes_ = 0;
  std::vector<std::unique_ptr<std::byte[]>> held_;
  std::vector<StackFrame> frames_;
};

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

// Stacking > Stacking (Regular and Modified) (bound in bindings.cpp).
void OnStacking(CImageView& v, int id);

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
