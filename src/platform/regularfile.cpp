/*
 * Tells regular files apart from pipes, devices and folders, opens them and reads at offsets.
 * OpenRegularDescriptor stats the path through KindOfFile, opens without blocking, checks the open
 * file again with fstat, then restores blocking reads; OpenRegularFile wraps that descriptor in
 * stdio.
 */
#include "platform/regularfile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileKind KindOfFile(const std::string& path, int* error) {
  struct stat st;
  const bool found = ::stat(path.c_str(), &st) == 0;
  if (error) *error = found ? 0 : errno;
  if (!found) return FileKind::Missing;
  return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::NotRegular;
}

int OpenRegularDescriptor(const std::string& path, FileKind* kind, int* error) {
  int err = 0;
  FileKind found = KindOfFile(path, &err);
  int fd = -1;
  if (found == FileKind::Regular) {
    // The name may have been replaced by a pipe since the check: the open must not wait
    // for a writer, and the open file is checked again.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
      found = FileKind::Missing;
      err = errno;
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      // err stays 0 here, so a caller tells a refused kind from a failed call.
      found = FileKind::NotRegular;
      ::close(fd);
      fd = -1;
    } else {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
  }
  if (kind) *kind = found;
  if (error) *error = err;
  return fd;
}

std::FILE* OpenRegularFile(const std::string& path, FileKind* kind, int* error) {
  const int fd = OpenRegularDescriptor(path, kind, error);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  // When fdopen fails the descriptor is closed and the file reported Missing with fdopen's errno.
  if (!file) {
    if (error) *error = errno;
    if (kind) *kind = FileKind::Missing;
    ::close(fd);
  }
  return file;
}

bool ReadAt(int fd, void* out, size_t bytes, int64_t offset) {
  auto* p = static_cast<char*>(out);
  while (bytes > 0) {
    const ssize_t got = ::pread(fd, p, bytes, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    // A return of 0 is end of file: asking 100 bytes with 40 left reads 40, then gets 0 and fails.
    if (got <= 0) return false;
    p += got;
    bytes -= size_t(got);
    offset += got;
  }
  return true;
}
