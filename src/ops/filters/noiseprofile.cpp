/*
 * Saves and loads a NoiseProfile as its raw in-memory bytes. Save hands the whole record to
 * WriteFileReplacing. Load reads into a separate record, checks its length, level count, modes,
 * factors and colour space, and only then copies it over this one, so a refused file leaves the
 * profile untouched.
 */
#include "ops/filters/noiseprofile.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/errors.h"
#include "platform/programdir.h"
#include "platform/regularfile.h"

// The record is the file: its fields are laid out as the file's bytes.
static_assert(std::endian::native == std::endian::little);

void NoiseProfile::Save(const std::string& path) const {
  const bool ok = WriteFileReplacing(
      path, [this](std::FILE* f) { return std::fwrite(this, 1, kFileBytes, f) == kFileBytes; });
  if (!ok) throw TextException(WithWriteReason("PROBLEM OPENING FILE FOR WRITING!"));
}

void NoiseProfile::Load(const std::string& path) {
  std::FILE* f = OpenRegularFile(path);
  if (!f) throw TextException("PROBLEM OPENING FILE FOR READING!");
  NoiseProfile read;
  unsigned char extra = 0;
  const size_t got = std::fread(&read, 1, kFileBytes, f);
  // The extra read is tried only after a full record was read; getting one more byte means the
  // file is longer than a profile.
  const bool longer = got == kFileBytes && std::fread(&extra, 1, 1, f) == 1;
  std::fclose(f);
  const std::string name = std::filesystem::path(path).filename().string();
  auto refuse = [&](const std::string& why) {
    throw TextException(name + " is not a noise profile: " + why + ".");
  };
  // A short read, an empty file or a longer file are all refused here, before any field is looked
  // at.
  if (got != kFileBytes || longer) refuse("it is not 140 bytes long");
  if (read.levels < 1 || read.levels > kMaxLevels) refuse("its number of levels is not 1 to 10");
  for (const uint32_t mode : read.modes) {
    if (mode > 2) refuse("an autosharpen mode is not 0 to 2");
  }
  for (const auto& channel : read.factors) {
    for (const float factor : channel) {
      if (!std::isfinite(factor)) refuse("a factor is not a finite number");
    }
  }
  if (FindColourSpace(read.code) == nullptr) refuse("its colour space is not known");
  *this = read;
}
