/*
 * Owns one descriptor opened by OpenRegularDescriptor and records the length and modification time
 * that fstat gives at open, so reads and Changed() measure against that snapshot. Moves hand the
 * descriptor over and leave -1 behind; the destructor closes it. Every read names its offset, so
 * no file position is shared. The checked hook sits in an atomic pointer that SetFileCheckedHook
 * sets and RunFileCheckedHook calls.
 */
#include "platform/openedfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<void (*)(const std::string&)> checkedHook{nullptr};
}  // namespace

OpenedFile::OpenedFile(const std::string& path, FileKind* kind, int* error) : path_(path) {
  fd_ = OpenRegularDescriptor(path, kind, error);
  if (fd_ < 0) return;
  struct stat st;
  // When fstat fails, the descriptor is closed and kind reads Missing, so IsOpen() is false, as
  // after a failed open.
  if (::fstat(fd_, &st) != 0) {
    if (error) *error = errno;
    if (kind) *kind = FileKind::Missing;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  length_ = uint64_t(st.st_size);
  modifiedSeconds_ = int64_t(st.st_mtim.tv_sec);
  modifiedNanoseconds_ = int64_t(st.st_mtim.tv_nsec);
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept { *this = std::move(other); }

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    length_ = other.length_;
    modifiedSeconds_ = other.modifiedSeconds_;
    modifiedNanoseconds_ = other.modifiedNanoseconds_;
  }
  return *this;
}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OpenedFile::ReadAt(void* out, size_t bytes, uint64_t offset) const {
  // Testing offset first keeps length_ - offset from wrapping: with length 100 and offset 90,
  // asking for 20 bytes fails because 20 > 10.
  if (offset > length_ || bytes > length_ - offset) return false;
  return ::ReadAt(fd_, out, bytes, int64_t(offset));
}

int64_t OpenedFile::ReadSome(void* out, size_t bytes, uint64_t offset) const {
  if (offset >= length_) return 0;
  bytes = size_t(std::min<uint64_t>(bytes, length_ - offset));
  auto* p = static_cast<char*>(out);
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::pread(fd_, p + got, bytes - got, off_t(offset + got));
    // An interrupted read is retried; a zero-byte read ends the loop early with a short count.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return int64_t(got);
}

bool OpenedFile::Changed() const {
  struct stat st;
  // A closed descriptor or a failed fstat counts as changed.
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return true;
  return uint64_t(st.st_size) != length_ || int64_t(st.st_mtim.tv_sec) != modifiedSeconds_ ||
         int64_t(st.st_mtim.tv_nsec) != modifiedNanoseconds_;
}

void SetFileCheckedHook(void (*hook)(const std::string& path)) { checkedHook = hook; }

void RunFileCheckedHook(const OpenedFile& file) {
  if (const auto hook = checkedHook.load()) hook(file.Path());
}
