#pragma once
// The store of a stacking run's accepted images: each held in memory at the least depth
// that keeps its samples while the run's budget lasts, else written to its raw file.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "image/fpbuffer.h"
#include "ops/stacking/combine.h"

namespace ops::stacking {
// Three planes of the stack's size whose samples are T: bytes, 16-bit words or floats.
template <class T>
struct HeldPlanes {
  const T* c[3] = {};
};

// An accepted image kept for the combination: channels 0-2 held in memory, at the depth
// of its samples, or its raw file.
struct StackFrame {
  // The planes at their depth, or nothing when the image is in its raw file: the type of
  // the planes is the depth, so that no reader takes a plane for another depth's.
  using Planes =
      std::variant<std::monostate, HeldPlanes<uint8_t>, HeldPlanes<uint16_t>, HeldPlanes<float>>;
  Planes planes{};
  std::string path;  // the raw file, when not held
  bool held() const { return planes.index() != 0; }
  // The depth of the held planes (floats for a raw file's triplets).
  SampleDepth depth() const {
    return std::holds_alternative<HeldPlanes<uint8_t>>(planes)    ? SampleDepth::kByte
           : std::holds_alternative<HeldPlanes<uint16_t>>(planes) ? SampleDepth::kWord
                                                                  : SampleDepth::kFloat;
  }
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
}  // namespace ops::stacking
