#pragma once
// What the fuzz targets share: a machine with little free memory, the input bytes written
// to a file that a reader opens by name as it would a user's file, and the check that ends
// a run when a reader breaks a promise.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace fuzz {

// A machine with 256 MB free: headers that claim huge images are refused by the memory
// check rather than allocated.
class SmallMachine : public SystemPlatform {
 public:
  MemoryFigures Memory() override {
    MemoryFigures m;
    m.totalPhys = m.availPhys = uint64_t(256) << 20;
    return m;
  }
};

inline void UseSmallMachine() {
  static SmallMachine machine;
  static Platform* previous = SetPlatform(&machine);
  (void)previous;
}

// A file of this process in /tmp, so that parallel fuzzing jobs do not share one.
inline std::string ProcessFile(const std::string& name) {
  return "/tmp/zep-fuzz-" + std::to_string(getpid()) + "-" + name;
}

// The input bytes as a file of this run, removed when the run ends. written() is false
// when the file could not be written (the run then tests nothing).
class InputFile {
 public:
  InputFile(std::string path, const uint8_t* data, size_t size) : path_(std::move(path)) {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (!file) return;
    const bool complete = size == 0 || std::fwrite(data, 1, size, file) == size;
    written_ = std::fclose(file) == 0 && complete;
  }
  ~InputFile() { std::remove(path_.c_str()); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& path() const { return path_; }
  bool written() const { return written_; }

 private:
  std::string path_;
  bool written_ = false;
};

// A broken promise stops the run where the fuzzer reports it, also in a build without
// assertions.
inline void Require(bool promise) {
  if (!promise) __builtin_trap();
}

}  // namespace fuzz
