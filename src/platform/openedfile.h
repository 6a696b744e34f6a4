#pragma once
// One opening of a file that every check and every reader of it reads through: the bytes a
// check proved are the bytes the reader reads, whatever is done to the name meanwhile (a
// file renamed over it, or another written in its place, is never seen). What can still
// happen to the opened file itself (cut short, written to) is told apart from damage:
// Changed() says so, and the reader refuses with kFileChangedText.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/regularfile.h"

// Said of a file that changed while it was read.
inline constexpr const char kFileChangedText[] = "The file changed while it was read.";

class OpenedFile {
 public:
  OpenedFile() = default;
  // Opens path for reading when it names a regular file, as OpenRegularFile does; IsOpen()
  // says whether it did, and kind and error, when given, why not.
  explicit OpenedFile(const std::string& path, FileKind* kind = nullptr, int* error = nullptr);
  OpenedFile(OpenedFile&& other) noexcept;
  OpenedFile& operator=(OpenedFile&& other) noexcept;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile();

  bool IsOpen() const { return fd_ >= 0; }
  // The descriptor; the file's position is nobody's: every read says where it reads.
  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }
  // The file's length when it was opened: what every check measures against.
  uint64_t Length() const { return length_; }
  // Reads bytes at offset; false short of them (also past Length()).
  bool ReadAt(void* out, size_t bytes, uint64_t offset) const;
  // Reads up to bytes at offset, stopping at Length(); the count read, or -1 when the
  // system refused the read.
  int64_t ReadSome(void* out, size_t bytes, uint64_t offset) const;
  // Whether the opened file is no longer as it was opened: another length, or written to
  // since. A reader that failed asks this before it calls the file damaged.
  bool Changed() const;

 private:
  int fd_ = -1;
  std::string path_;
  uint64_t length_ = 0;
  int64_t modifiedSeconds_ = 0, modifiedNanoseconds_ = 0;
};

// For tests: hook runs with the file's path whenever a reader has checked an opened file and
// is about to read what it checked (null: nothing runs). A test replaces or changes the file
// there, where a race would.
void SetFileCheckedHook(void (*hook)(const std::string& path));
void RunFileCheckedHook(const OpenedFile& file);
