#include "fileio/fitsdriver.h"

// The library's header of its own drivers declares them without C linkage.
extern "C" {
#include <fitsio2.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {
// The library's own memory files do not keep to their buffer: on the last unit of a file
// cut short they take the file to be as long as that unit says and read past the end of the
// memory. This driver reads as the disk driver does instead: a read past the end fails.
constexpr const char* kPrefix = "zepwalked://";

struct Source {
  FitsBytes* bytes = nullptr;
  uint64_t at = 0;
};

std::mutex sourcesLock;
// The bytes given to an open that has not taken them yet, by their number in the file name;
// and the open ones, by the driver's handle.
std::map<int, Source> offered, open;
int lastNumber = 0, lastHandle = 0;

int OpenSource(char* name, int, int* handle) {
  std::lock_guard<std::mutex> lock(sourcesLock);
  const auto it = offered.find(std::atoi(name));
  if (it == offered.end()) return FILE_NOT_OPENED;
  *handle = ++lastHandle;
  open[*handle] = it->second;
  offered.erase(it);
  return 0;
}

// The open source of handle; null for a handle that is not this driver's.
Source* Find(int handle) {
  const auto it = open.find(handle);
  return it == open.end() ? nullptr : &it->second;
}

int CloseSource(int handle) {
  std::lock_guard<std::mutex> lock(sourcesLock);
  open.erase(handle);
  return 0;
}

int SourceSize(int handle, LONGLONG* size) {
  std::lock_guard<std::mutex> lock(sourcesLock);
  const Source* s = Find(handle);
  if (!s) return SEEK_ERROR;
  *size = LONGLONG(s->bytes->Size());
  return 0;
}

int SeekSource(int handle, LONGLONG offset) {
  std::lock_guard<std::mutex> lock(sourcesLock);
  Source* s = Find(handle);
  if (!s || offset < 0) return SEEK_ERROR;
  s->at = uint64_t(offset);
  return 0;
}

// As the disk driver reads: a short read fails, and a last single byte that is 0, a line
// end or a blank (which some editors add to a file) is the end of the file. Bytes the walk
// did not hold and the image's data does not cover are never read: that fails too.
int ReadSource(int handle, void* buffer, long bytes) {
  std::lock_guard<std::mutex> lock(sourcesLock);
  Source* s = Find(handle);
  if (!s || bytes < 0) return READ_ERROR;
  const int64_t got = s->bytes->Read(s->at, static_cast<char*>(buffer), uint64_t(bytes));
  if (got < 0) return READ_ERROR;
  s->at += uint64_t(got);
  if (got == 1) {
    const char c = *static_cast<const char*>(buffer);
    return c == 0 || c == 10 || c == 32 ? END_OF_FILE : READ_ERROR;
  }
  return got == bytes ? 0 : READ_ERROR;
}

// The bytes are read only, as a file opened for reading.
int WriteSource(int, void*, long) { return WRITE_ERROR; }

int Register() {
  int status = fits_init_cfitsio();
  if (status == 0) {
    std::string prefix = kPrefix;
    status = fits_register_driver(prefix.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, OpenSource, nullptr, nullptr, CloseSource, nullptr,
                                  SourceSize, nullptr, SeekSource, ReadSource, WriteSource);
  }
  return status;
}
}  // namespace

int OpenWalkedBytes(fitsfile** file, FitsBytes& bytes, int* status) {
  if (*status != 0) return *status;
  static const int registered = Register();
  if (registered != 0) return *status = registered;
  int number = 0;
  {
    std::lock_guard<std::mutex> lock(sourcesLock);
    number = ++lastNumber;
    offered[number] = Source{&bytes, 0};
  }
  fits_open_file(file, (kPrefix + std::to_string(number)).c_str(), READONLY, status);
  std::lock_guard<std::mutex> lock(sourcesLock);
  offered.erase(number);
  return *status;
}
