// Only regular files are opened for reading; a pipe, a device or a folder is told apart
// from a missing file, and nothing waits for a pipe's writer.
#include "platform/regularfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "support/zep_test.h"

namespace fs = std::filesystem;
using RegularFileTest = ZepTest;

TEST_F(RegularFileTest, OnlyRegularFilesOpenAndNothingWaits) {
  alarm(60);  // an open that waits on the pipe ends the run instead of hanging it
  std::ofstream(home / "plain.txt") << "bytes";
  ASSERT_EQ(mkfifo((home / "pipe").c_str(), 0600), 0);
  fs::create_directory(home / "folder");
  fs::create_symlink(home / "plain.txt", home / "link");
  fs::create_symlink(home / "pipe", home / "pipelink");
  fs::create_symlink("loop2", home / "loop1");
  fs::create_symlink("loop1", home / "loop2");
  // A missing file and a loop of links are both "missing"; the error tells them apart.
  const struct {
    fs::path path;
    FileKind kind;
    int error;
  } cases[] = {
      {home / "plain.txt", FileKind::Regular, 0},    {home / "link", FileKind::Regular, 0},
      {home / "pipe", FileKind::NotRegular, 0},      {home / "pipelink", FileKind::NotRegular, 0},
      {home / "folder", FileKind::NotRegular, 0},    {"/dev/null", FileKind::NotRegular, 0},
      {home / "missing", FileKind::Missing, ENOENT}, {home / "loop1", FileKind::Missing, ELOOP}};
  for (const auto& c : cases) {
    int error = -1;
    EXPECT_EQ(KindOfFile(c.path.string(), &error), c.kind) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    FileKind kind = FileKind::Regular;
    error = -1;
    std::FILE* f = OpenRegularFile(c.path.string(), &kind, &error);
    EXPECT_EQ(kind, c.kind) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(f != nullptr, c.kind == FileKind::Regular) << c.path;
    if (f) {
      char text[8] = {};
      // Reads as a file opened the usual way: whole, and blocking.
      EXPECT_EQ(std::fread(text, 1, sizeof text, f), 5u);
      EXPECT_STREQ(text, "bytes");
      std::fclose(f);
    }
  }
  alarm(0);
}
