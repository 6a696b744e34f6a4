// .mat files: three little-endian 32-bit integers (nx, ny, n = nx*ny) and the n elements as
// 32-bit floats, row 0 first. Scratch planes are parked in them between passes.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "numeric/core/matrix.h"
#include "numeric/core/matrixfile.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/parallel.h"
#include "platform/programdir.h"
#include "platform/regularfile.h"

static_assert(std::endian::native == std::endian::little,
              ".mat files are little-endian and written from memory as they stand");

namespace {
const char* const kWriteProblem = "PROBLEM OPENING FILE FOR WRITING!";
const char* const kReadProblem = "PROBLEM OPENING FILE FOR READING!";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The samples go in and out in pieces of some megabytes. A scratch plane's are heard piece by
// piece: a large enlargement's plane takes the disk a good part of a second, and the
// commands that park planes can be stopped there (their scratch files are removed on every
// way out).
constexpr size_t kPieceSamples = size_t(1) << 20;

bool WriteMat(std::FILE* f, const matrix& m) {
  const int32_t header[3] = {m.nx, m.ny, m.n};
  if (std::fwrite(header, sizeof header, 1, f) != 1) return false;
  bool ok = true;
  SerialBlocks(m.n > 0 ? (int64_t(m.n) - 1) / int64_t(kPieceSamples) + 1 : 0,
               int64_t(kPieceSamples), [&](int64_t p0, int64_t p1) {
                 for (int64_t p = p0; ok && p < p1; ++p) {
                   const size_t at = size_t(p) * kPieceSamples;
                   const size_t piece = std::min(kPieceSamples, size_t(m.n) - at);
                   ok = std::fwrite(m.x + at, sizeof(float), piece, f) == piece;
                 }
               });
  return ok;
}

// Reads n samples into x; false when the file ends first.
bool ReadSamples(std::FILE* f, float* x, int64_t n) {
  bool ok = true;
  SerialBlocks(n > 0 ? (n - 1) / int64_t(kPieceSamples) + 1 : 0, int64_t(kPieceSamples),
               [&](int64_t p0, int64_t p1) {
                 for (int64_t p = p0; ok && p < p1; ++p) {
                   const size_t at = size_t(p) * kPieceSamples;
                   const size_t piece = std::min(kPieceSamples, size_t(n) - at);
                   ok = std::fread(x + at, sizeof(float), piece, f) == piece;
                 }
               });
  return ok;
}

// Reads and checks a header against the file's length; throws the reading text when the
// header lies or the file is cut short, before anything is allocated.
void ReadHeader(std::FILE* f, const std::filesystem::path& path, int32_t header[3]) {
  if (std::fread(header, sizeof(int32_t), 3, f) != 3) throw TextException(kReadProblem);
  const int64_t count = int64_t(header[0]) * header[1];
  std::error_code ec;
  const auto length = std::filesystem::file_size(path, ec);
  if (ec || header[0] < 0 || header[1] < 0 || header[2] != count ||
      length != uint64_t(12 + 4 * count)) {
    throw TextException(kReadProblem);
  }
}

matrix& WriteMatFile(matrix& m, const std::string& path) {
  if (!WriteFileReplacing(path, [&m](std::FILE* f) { return WriteMat(f, m); })) {
    throw TextException(WithWriteReason(kWriteProblem));
  }
  return m;
}

matrix& ReadMatFile(matrix& m, const std::string& path) {
  File f(OpenRegularFile(path));
  if (!f) throw TextException(kReadProblem);
  int32_t header[3];
  ReadHeader(f.get(), path, header);
  if (header[0] == m.nx && header[1] == m.ny) {
    // Same shape: the block (and ip) is reused, so a plane parked in a loop is allocated
    // once. The length was checked, so the read fills the whole block.
    if (!ReadSamples(f.get(), m.x, m.n)) throw TextException(kReadProblem);
    return m;
  }
  // A new shape is read aside and published only when complete: a failure leaves this
  // plane as it was.
  matrix fresh;
  fresh.nx = header[0];
  fresh.ny = header[1];
  fresh.allocate(header[0], header[1], "matrix::read(char*)", "matrix::read(char*)");
  if (!ReadSamples(f.get(), fresh.x, fresh.n)) throw TextException(kReadProblem);
  m.moveassign(fresh);
  return m;
}
}  // namespace

// The user's own files are read and written whole: only scratch planes are heard.
matrix& writefile(matrix& m, const std::string& path) {
  const WorkHearing whole(false);
  return WriteMatFile(m, path);
}

matrix& readfile(matrix& m, const std::string& path) {
  const WorkHearing whole(false);
  return ReadMatFile(m, path);
}

matrix& write(matrix& m, const std::string& name) { return WriteMatFile(m, ScratchPath(name)); }

matrix& read(matrix& m, const std::string& name, bool removeAfter) {
  ReadMatFile(m, ScratchPath(name));
  if (removeAfter) removefile(name);
  return m;
}

std::string NumberedName(const std::string& prefix, int number, const std::string& extension) {
  return Format("%s%d.%s", prefix.c_str(), number, extension.c_str());
}

std::string ArrayElementName(const std::string& prefix, int arrayNumber, int element) {
  return Format("%s%d.%d.mat", prefix.c_str(), arrayNumber, element);
}

matrix& writenumbered(matrix& m, const std::string& prefix, int number,
                      const std::string& extension) {
  return write(m, NumberedName(prefix, number, extension));
}

matrix& readnumbered(matrix& m, const std::string& prefix, int number, const std::string& extension,
                     bool removeAfter) {
  return read(m, NumberedName(prefix, number, extension), removeAfter);
}

matrix& copyfile(matrix& m, const std::string& source, const std::string& target) {
  const std::filesystem::path from = ScratchPath(source);
  File in(OpenRegularFile(from.string()));
  if (!in) throw TextException(kReadProblem);
  int32_t header[3];
  ReadHeader(in.get(), from, header);
  // Copies row by row through this plane, which ends empty.
  m.dim(header[0], 1);
  const bool ok = WriteFileReplacing(ScratchPath(target), [&](std::FILE* out) {
    if (std::fwrite(header, sizeof header, 1, out) != 1) return false;
    for (int j = 0; j < header[1] && m.n > 0; ++j) {
      if (std::fread(m.x, sizeof(float), size_t(m.n), in.get()) != size_t(m.n)) return false;
      if (std::fwrite(m.x, sizeof(float), size_t(m.n), out) != size_t(m.n)) return false;
    }
    return true;
  });
  m.free();
  if (!ok) throw TextException(WithWriteReason(kReadProblem));
  return m;
}

int removefile(const std::string& name) { return std::remove(ScratchPath(name).c_str()); }
