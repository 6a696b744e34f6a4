#pragma once
// The pinned files of the test data (tests/data): a test that compares what the program
// makes with one of them rewrites it instead while ZEP_WRITE_PINS is set (scripts/pins sets
// it), and skips its comparison.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

// Writes `bytes` over the pinned file and returns true when ZEP_WRITE_PINS is set; else
// returns false and the caller compares.
inline bool RewritePin(const std::filesystem::path& file, const std::string& bytes) {
  const char* write = std::getenv("ZEP_WRITE_PINS");
  if (!write || !*write) return false;
  std::ofstream(file, std::ios::binary) << bytes;
  return true;
}

// A pinned text file of lines, each line one fact (a member, a command): the lines that
// differ are reported on their own, so that a changed fact reads as the line the pin has
// and the line the code has.
inline void ExpectPinnedLines(const std::filesystem::path& file,
                              const std::vector<std::string>& made) {
  std::string text;
  for (const std::string& l : made) text += l + "\n";
  if (RewritePin(file, text)) GTEST_SKIP() << "written to " << file;
  std::vector<std::string> pinned;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) pinned.push_back(l);
  ASSERT_FALSE(pinned.empty()) << file;
  const std::set<std::string> have(made.begin(), made.end());
  const std::set<std::string> want(pinned.begin(), pinned.end());
  for (const std::string& l : pinned) EXPECT_TRUE(have.count(l)) << "the pin has: " << l;
  for (const std::string& l : made) EXPECT_TRUE(want.count(l)) << "the code has: " << l;
  // The same lines in another order or number.
  EXPECT_TRUE(made == pinned) << "scripts/pins rewrites " << file << " for a meant change";
}
