// Raw float colour files of stacking ("temp<k>.frgb") and the run's scratch guard.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <system_error>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ops/stacking/stack.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/programdir.h"
#include "platform/regularfile.h"
#include "platform/systemreason.h"

static_assert(std::endian::native == std::endian::little,
              "raw float colour files are little-endian and written from memory");

namespace fs = std::filesystem;

namespace ops::stacking {
namespace {
constexpr int64_t kHeaderBytes = 8;
// Rows written or read per pass: some 768 KB of triplets, a buffer that stays in the
// cache from pass to pass.
int ChunkRows(int width) {
  return int(std::max<int64_t>(1, (int64_t(1) << 16) / std::max(width, 1)));
}

// The triplets of pixels [first, first + count) of the image into out.
void Interleave(const fpbuffer& image, size_t first, size_t count, float* out) {
  const float* p0 = image.plane[0].x + first;
  const float* p1 = image.plane[1].x + first;
  const float* p2 = image.plane[2].x + first;
  for (size_t k = 0; k < count; ++k) {
    out[3 * k] = p0[k];
    out[3 * k + 1] = p1[k];
    out[3 * k + 2] = p2[k];
  }
}

// Writes bytes whole, however many calls the kernel takes; 0, or the errno that stopped it.
int WriteAll(int fd, const void* data, size_t bytes) {
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t put = ::write(fd, p, std::min(bytes, size_t(1) << 30));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return EIO;
    p += put;
    bytes -= size_t(put);
  }
  return 0;
}

// What the raw file writers return: 0 when the file was written whole, an errno when a call
// failed, or kRawRefused when the file was not attempted (a message has said why).
constexpr int kRawRefused = -1;

// Makes the raw file of a width x height image at path, its pixels' triplets given a run of
// at most `run` pixels at a time (the first pixel, the count); saying nothing. What was
// written of a file that failed is removed.
int WriteFrgb(const std::string& path, int width, int height, size_t run,
              const std::function<const float*(size_t first, size_t count)>& triplets) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  const int32_t header[2] = {width, height};
  int error = WriteAll(fd, header, sizeof header);
  const size_t n = size_t(width) * size_t(height);
  for (size_t first = 0; error == 0 && first < n; first += run) {
    const size_t count = std::min(run, n - first);
    error = WriteAll(fd, triplets(first, count), 12 * count);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(path.c_str());
  return error;
}

// writefrgb past its check of the name: the triplets made a run of rows at a time.
int WriteTriplets(const fpbuffer& image, const std::string& path) {
  const size_t run = size_t(ChunkRows(image.width)) * size_t(image.width);
  std::vector<float> buffer(3 * std::min(run, size_t(image.n)));
  return WriteFrgb(path, image.width, image.height, run, [&](size_t first, size_t count) {
    Interleave(image, first, count, buffer.data());
    return buffer.data();
  });
}
}  // namespace

StackScratch::~StackScratch() {
  for (auto& w : writers_) {
    if (w->thread.joinable()) w->thread.join();
  }
  std::error_code ec;
  for (const std::string& path : files_) fs::remove(path, ec);
}

std::string StackScratch::RawPath(int k) { return ScratchPath(Format("temp%d.frgb", k)).string(); }

bool StackScratch::Failed(int error) {
  if (error == 0) return false;
  if (reason_.empty() && error != kRawRefused) reason_ = SystemReason(error);
  return true;
}

bool StackScratch::WriteRaw(const fpbuffer& image, int k) {
  std::string path = RawPath(k);
  if (std::string refusal = ScratchRefusal(path); !refusal.empty()) {
    if (reason_.empty()) reason_ = std::move(refusal);
    return true;
  }
  if (Failed(RawFileError(image, path))) return true;
  files_.push_back(std::move(path));
  return false;
}

namespace {
size_t SampleBytes(SampleDepth depth) {
  return depth == SampleDepth::kByte ? 1 : depth == SampleDepth::kWord ? 2 : 4;
}
}  // namespace

namespace {
// Channels 0-2 of image into block as planes of T, frame's planes set; false when a sample
// does not come back whole as a T.
template <class T>
bool HoldAs(const fpbuffer& image, std::byte* block, StackFrame& frame) {
  const size_t pixels = size_t(image.n);
  HeldPlanes<T> held;
  // Whether every sample so far has come back whole: the blocks after one that has not
  // stop at once. The answer is the same for any number of threads.
  std::atomic<bool> whole{true};
  for (int c = 0; c < 3 && whole.load(); ++c) {
    T* const to = reinterpret_cast<T*>(block) + size_t(c) * pixels;
    const float* from = image.plane[c].x;
    // The pages of the held planes are taken by every thread at once.
    ParallelBlocks(image.n, BlockFor(1), [&](int64_t b, int64_t e) {
      if (!whole.load(std::memory_order_relaxed)) return;
      bool kept = true;
      if constexpr (std::is_same_v<T, float>) {
        std::memcpy(to + b, from + b, sizeof(float) * size_t(e - b));
      } else {
        kept = PackHeld(from + b, e - b, to + b);
      }
      if (!kept) whole.store(false, std::memory_order_relaxed);
    });
    held.c[c] = to;
  }
  if (!whole.load()) return false;
  frame.planes = held;
  return true;
}
}  // namespace

std::unique_ptr<std::byte[]> StackScratch::Hold(const fpbuffer& image, SampleDepth depth,
                                                StackFrame& frame) {
  // Filled by the copy before anything reads it: not cleared first.
  std::unique_ptr<std::byte[]> block(new std::byte[3 * size_t(image.n) * SampleBytes(depth)]);
  const bool whole = depth == SampleDepth::kByte   ? HoldAs<uint8_t>(image, block.get(), frame)
                     : depth == SampleDepth::kWord ? HoldAs<uint16_t>(image, block.get(), frame)
                                                   : HoldAs<float>(image, block.get(), frame);
  if (!whole) return nullptr;
  return block;
}

bool StackScratch::Keep(const fpbuffer& image, int k, int* failed) {
  const uint64_t pixels = uint64_t(std::max<int64_t>(image.n, 0));
  const uint64_t room = budget_ - std::min(budget_, heldBytes_);
  if (image.channels >= 3 && image.n > 0) {
    // The least depth that keeps every sample: a plane of words or floats ends the try at
    // bytes at its first run of samples, and floats fail both tries as soon.
    for (SampleDepth depth : {SampleDepth::kByte, SampleDepth::kWord, SampleDepth::kFloat}) {
      const uint64_t bytes = 3 * pixels * SampleBytes(depth);
      if (bytes > room) break;
      StackFrame frame;
      if (std::unique_ptr<std::byte[]> block = Hold(image, depth, frame)) {
        heldBytes_ += bytes;
        frames_.push_back(std::move(frame));
        held_.push_back(std::move(block));
        return false;
      }
    }
  }
  if (WriteRawBehind(image, k, failed)) return true;
  StackFrame frame;
  frame.path = RawPath(k);
  frames_.push_back(std::move(frame));
  return false;
}

bool StackScratch::Join(Writer& w, int* failed) {
  if (!w.thread.joinable()) return false;
  w.thread.join();
  if (!Failed(w.error)) return false;
  // WriteTriplets removed what it had written.
  const std::string path = RawPath(w.index);
  files_.erase(std::find(files_.begin(), files_.end(), path));
  *failed = w.index;
  return true;
}

bool StackScratch::Settle(int* failed) {
  // The oldest first, so that the first failed image is the one reported.
  bool any = false;
  for (size_t i = 0; i < writers_.size(); ++i) {
    int index;
    Writer& w = *writers_[(next_ + i) % writers_.size()];
    if (Join(w, &index) && !any) {
      any = true;
      *failed = index;
    }
  }
  return any;
}

namespace {
// Writes in flight at once, a thread each beside the loads of the parallel loops. Writes
// into the page cache contend for it and end up at the disk's pace once the dirty pages pass
// the kernel's threshold: more writers than two only cost time.
size_t MaxWriters() { return size_t(std::clamp(ParallelThreads() / 4, 1, 2)); }
}  // namespace

bool StackScratch::WriteRawBehind(const fpbuffer& image, int k, int* failed) {
  const size_t pixels = size_t(image.n);
  // A further writer holds the triplets of one more image.
  if (ParallelThreads() > 1 && writers_.size() < MaxWriters() &&
      (writers_.empty() || MemoryAllows(uint64_t(48) * pixels))) {
    writers_.push_back(std::make_unique<Writer>());
    next_ = writers_.size() - 1;
  }
  std::string path = RawPath(k);
  // A name that is not a regular file is refused here, where its message can be shown, and
  // so is a file of a scratch folder that could not be made.
  if (writers_.empty() || image.channels < 3 || KindOfFile(path) == FileKind::NotRegular ||
      !ScratchRefusal(path).empty()) {
    *failed = k;
    return WriteRaw(image, k);
  }
  Writer& w = *writers_[next_];
  if (Join(w, failed)) return true;
  if (w.pixels != pixels) {
    w.triplets.reset();
    w.pixels = 0;
    if (MemoryAllows(12 * uint64_t(pixels))) {
      w.triplets.reset(new (std::nothrow) float[3 * pixels]);
    }
    if (!w.triplets) {
      *failed = k;
      return WriteRaw(image, k);
    }
    w.pixels = pixels;
  }
  // The triplets made by the parallel loops; the file written from them by the thread.
  float* const triplets = w.triplets.get();
  ParallelBlocks(int64_t(pixels), BlockFor(6), [&](int64_t k0, int64_t k1) {
    Interleave(image, size_t(k0), size_t(k1 - k0), triplets + 3 * k0);
  });
  // Named before it is made, so that the guard removes it whenever the run ends.
  files_.push_back(path);
  w.index = k;
  w.error = 0;
  const int width = image.width, height = image.height;
  try {
    w.thread = std::thread([&w, width, height, path = std::move(path)] {
      w.error = WriteFrgb(path, width, height, w.pixels,
                          [&w](size_t, size_t) -> const float* { return w.triplets.get(); });
    });
  } catch (const std::system_error&) {
    // No thread to be had: written here.
    files_.pop_back();
    *failed = k;
    return WriteRaw(image, k);
  }
  next_ = (next_ + 1) % writers_.size();
  return false;
}

bool FrgbReader::open(const std::string& path, int width, int height) {
  close();
  width_ = width;
  height_ = height;
  // A name that has become a pipe or a device is refused, and its open does not wait for
  // a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  int32_t header[2];
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      uint64_t(st.st_size) != uint64_t(kHeaderBytes + 12 * int64_t(width) * int64_t(height)) ||
      !ReadAt(fd, header, sizeof header, 0) || header[0] != width || header[1] != height) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool FrgbReader::read(int firstRow, int rows, float* out) const {
  if (fd_ < 0 || firstRow < 0 || rows < 0 || firstRow + rows > height_) return false;
  const int64_t rowFloats = 3 * int64_t(width_);
  return ReadAt(fd_, out, size_t(4 * rowFloats * rows), kHeaderBytes + 4 * rowFloats * firstRow);
}

void FrgbReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
}  // namespace ops::stacking

int ops::stacking::RawFileError(const fpbuffer& image, const std::string& path) {
  if (image.channels < 3) return kRawRefused;
  // A raw file is scratch of one run in the process's own folder, read back at once and
  // removed after: it is written in place and not synced to the disk, which would cost
  // more than the writing itself and keep nothing anyone needs after a crash.
  if (KindOfFile(path) == FileKind::NotRegular) {
    ShowMessage(path + " is not a regular file; it was not replaced.");
    return kRawRefused;
  }
  return WriteTriplets(image, path);
}

bool writefrgb(const fpbuffer& fb, const std::string& path) {
  return ops::stacking::RawFileError(fb, path) != 0;
}

bool readfrgb(fpbuffer& fb, const std::string& path, CSpaceCode c, int w, int h) {
  ops::stacking::FrgbReader file;
  if (!file.open(path, w, h)) return true;
  if (!MemoryAllows(uint64_t(w) * uint64_t(h) * 4 * 4)) return true;
  // Read aside, so that a short read leaves this image as it was.
  fpbuffer image;
  image.dimunset(w, h, c);
  const int chunk = ops::stacking::ChunkRows(w);
  std::vector<float> buffer(size_t(3) * size_t(w) * size_t(std::min(chunk, h)));
  for (int y0 = 0; y0 < h; y0 += chunk) {
    const int rows = std::min(chunk, h - y0);
    if (!file.read(y0, rows, buffer.data())) return true;
    const size_t first = size_t(y0) * size_t(w), count = size_t(rows) * size_t(w);
    for (size_t k = 0; k < count; ++k) {
      image.plane[0].x[first + k] = buffer[3 * k];
      image.plane[1].x[first + k] = buffer[3 * k + 1];
      image.plane[2].x[first + k] = buffer[3 * k + 2];
    }
  }
  // A four-channel space keeps a fourth plane the file does not hold.
  if (image.channels == 4) std::memset(image.plane[3].x, 0, sizeof(float) * size_t(image.n));
  fb.swapwith(image);
  return false;
}
