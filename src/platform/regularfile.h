#pragma once
// Opening a file for reading only when it is a regular file. A named pipe, a device or a
// folder given as a file name would block the program or hand it bytes that are no file's;
// such a name is told apart from a missing file, and nothing waits on it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum class FileKind { Missing, Regular, NotRegular };

// What path names, without opening it (the link is followed). Missing also stands for a
// name that cannot be looked up (a loop of links, a folder we may not search); error, when
// given, then holds the errno that says which.
FileKind KindOfFile(const std::string& path, int* error = nullptr);

// Opens path for reading when it names a regular file: checked before the open, opened
// without waiting and checked again on the open file. The descriptor (close-on-exec), or -1;
// kind, when given, says why, and error the errno of the call that failed (0 for
// NotRegular).
int OpenRegularDescriptor(const std::string& path, FileKind* kind = nullptr, int* error = nullptr);

// The same opening as a stdio file for binary reading; null otherwise.
std::FILE* OpenRegularFile(const std::string& path, FileKind* kind = nullptr, int* error = nullptr);

// Reads bytes at offset of an open file, however many calls the kernel takes; false short
// of them. Threads may read one file at once, each at its own places.
bool ReadAt(int fd, void* out, size_t bytes, int64_t offset);
