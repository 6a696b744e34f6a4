#pragma once
// The pinned files of the test data (tests/data): a test that compares what the program
// makes with one of them rewrites it instead while ZEP_WRITE_PINS is set (scripts/pins sets
// it), and skips its comparison.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Writes `bytes` over the pinned file and returns true when ZEP_WRITE_PINS is set; else
// returns false and the caller compares.
inline bool RewritePin(const std::filesystem::path& file, const std::string& bytes) {
  const char* write = std::getenv("ZEP_WRITE_PINS");
  if (!write || !*write) return false;
  std::ofstream(file, std::ios::binary) << bytes;
  return true;
}
