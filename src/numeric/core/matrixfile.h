#pragma once
// .mat files: three little-endian 32-bit integers (nx, ny, n = nx*ny) and the n elements as
// 32-bit floats, row 0 first. Scratch planes are parked in them between passes.
#include "numeric/core/matrix.h"

// .mat files. Names are plain file names in this process's scratch folder.
matrix& write(matrix& m, const std::string& name);
matrix& read(matrix& m, const std::string& name, bool removeAfter = false);
matrix& writenumbered(matrix& m, const std::string& prefix, int number,
                      const std::string& extension);
matrix& readnumbered(matrix& m, const std::string& prefix, int number, const std::string& extension,
                     bool removeAfter = false);
matrix& copyfile(matrix& m, const std::string& source, const std::string& target);

// Deletes a scratch file; 0 when deleted (callers ignore the result).
int removefile(const std::string& name);

// The same file operations on a full path, for files outside the scratch folder.
matrix& writefile(matrix& m, const std::string& path);
matrix& readfile(matrix& m, const std::string& path);

// Scratch files that no path outlives, cancels and exceptions included: every name given
// is deleted when the object ends.
class ScratchFiles {
 public:
  explicit ScratchFiles(std::vector<std::string> names) : names_(std::move(names)) {}
  ~ScratchFiles() {
    for (const std::string& name : names_) removefile(name);
  }
  ScratchFiles(const ScratchFiles&) = delete;
  ScratchFiles& operator=(const ScratchFiles&) = delete;
  const std::string& operator[](size_t k) const { return names_[k]; }
  size_t size() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
};

// The numbered name forms of the scratch files.
std::string NumberedName(const std::string& prefix, int number, const std::string& extension);
std::string ArrayElementName(const std::string& prefix, int arrayNumber, int element);
