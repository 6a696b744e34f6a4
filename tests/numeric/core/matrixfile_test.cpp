/*
 * Tests the matrix file format and the helpers that write, read, number, copy and remove such
 * files. A file is a 12-byte header of three 32-bit integers (width, height, element count)
 * followed by the elements as 4-byte floats in row-major order. Most tests write planes into the
 * fixture's scratch folder or to a full path, then either compare the raw bytes from ReadBytes or
 * read the file back into another plane. A failed read must leave the destination plane's shape,
 * block and values untouched. The last test checks that scratch writes and reads poll for
 * cancellation once per piece, and that a cancelled write leaves the previous file whole.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "numeric/core/linalg.h"
#include "numeric/core/matrix.h"
#include "numeric/core/matrixfile.h"
#include "platform/errors.h"
#include "platform/parallel.h"
#include "platform/programdir.h"
#include "support/platform_test.h"

namespace fs = std::filesystem;
using MatFileTest = PlatformTest;

namespace {
// ramp(start, 1.0f) fills the elements in storage order from start, in steps of 1. So Ramp(3, 2)
// holds 0.5 to 5.5, and Ramp(2, 5, 3.0f) ends at x[9] = 12, as the checks below rely on.
matrix Ramp(int w, int h, float start = 0.5f) {
  matrix m(w, h);
  m.ramp(start, 1.0f);
  return m;
}
// Writes the bytes verbatim in binary mode, so a test can plant a malformed file. The temporary
// stream flushes and closes at the end of the statement, before the file is read.
void WriteRaw(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
// Copies the three integers in host byte order, the same layout the writer produces. For example,
// Header(3, 2, 6) is the header of a 3 by 2 plane of 6 elements.
std::string Header(int32_t a, int32_t b, int32_t c) {
  std::string s(12, '\0');
  std::memcpy(s.data(), &a, 4);
  std::memcpy(s.data() + 4, &b, 4);
  std::memcpy(s.data() + 8, &c, 4);
  return s;
}
}  // namespace

TEST_F(MatFileTest, LayoutIsHeaderThenRowMajorFloats) {
  matrix m = Ramp(3, 2);  // 0.5 .. 5.5
  write(m, "plane.mat");
  const std::string bytes = ReadBytes(ScratchPath("plane.mat"));
  // 12 header bytes plus 6 floats of 4 bytes each gives 36.
  ASSERT_EQ(bytes.size(), 36u);
  std::string expected = Header(3, 2, 6);
  for (int k = 0; k < 6; ++k) {
    // Element k of Ramp(3, 2) is 0.5 + k, so row 0 is 0.5, 1.5, 2.5 and row 1 is 3.5, 4.5, 5.5.
    const float v = 0.5f + k;
    expected.append(reinterpret_cast<const char*>(&v), 4);
  }
  EXPECT_EQ(bytes, expected);
  // Float 0.5 is 0x3F000000, little-endian.
  EXPECT_EQ(bytes.substr(12, 4), std::string("\x00\x00\x00\x3f", 4));
}

TEST_F(MatFileTest, ReadReshapesOrKeepsTheBlock) {
  {
    matrix ramp = Ramp(3, 2);
    write(ramp, "plane.mat");
  }
  // The destination starts with the transposed shape, so the read must reshape it to the file's 3
  // by 2. z[1][2], the last element, is then 5.5.
  matrix other(2, 3);
  read(other, "plane.mat");
  EXPECT_EQ(other.nx, 3);
  EXPECT_EQ(other.ny, 2);
  EXPECT_EQ(other.z[1][2], 5.5f);

  matrix factored = Ramp(3, 3);
  lu(factored);
  matrix same(3, 2);
  same.copydata(factored);  // takes the ip block along: same width
  const int32_t* pivots = same.ip;
  const float* block = same.x;
  // same is already 3 by 2, the file's shape. The read fills the existing element block, and both
  // the element pointer and the ip pointer must come out unchanged.
  read(same, "plane.mat");
  EXPECT_EQ(same.ip, pivots);
  EXPECT_EQ(same.x, block);
  EXPECT_EQ(same.x[0], 0.5f);
}

TEST_F(MatFileTest, RemoveAfterReadAndMissingFiles) {
  {
    matrix ramp = Ramp(2, 2);
    write(ramp, "t.mat");
  }
  matrix m;
  // The third argument deletes the file once it has been read, which is why the next read of t.mat
  // fails to open it.
  read(m, "t.mat", true);
  EXPECT_EQ(m.n, 4);
  EXPECT_FALSE(fs::exists(ScratchPath("t.mat")));

  matrix kept = Ramp(2, 2, 7.0f);
  try {
    read(kept, "t.mat");
    FAIL() << "no exception";
  } catch (const TextException& e) {
    EXPECT_STREQ(e.what(), "PROBLEM OPENING FILE FOR READING!");
  }
  EXPECT_EQ(kept.x[0], 7.0f);
  // A missing file gives a nonzero result from removefile rather than an exception.
  EXPECT_NE(removefile("does-not-exist.mat"), 0);
}

TEST_F(MatFileTest, BadFilesAreRejectedAndLeaveThePlane) {
  const std::string sixFloats(24, '\0');
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The cases are, in order: 20 element bytes where 24 are due; a header cut to 7 bytes; a count
  // of 5 for a 3 by 2 shape; negative sides whose product is still 6; a 65536 by 65536 shape
  // followed by only 24 bytes; and one byte more than the header promises.
  const Case cases[] = {
      {"truncated elements", Header(3, 2, 6) + std::string(20, '\0')},
      {"truncated header", Header(3, 2, 6).substr(0, 7)},
      {"count disagrees", Header(3, 2, 5) + sixFloats},
      {"negative width", Header(-3, -2, 6) + sixFloats},
      {"huge count, short file", Header(65536, 65536, 0) + sixFloats},
      {"longer than its header", Header(3, 2, 6) + sixFloats + "x"},
  };
  for (const Case& c : cases) {
    WriteRaw(ScratchPath("bad.mat"), c.bytes);
    // The plane's block pointer and last value (12) are checked after each throw, so a partial
    // read or a resize would show.
    matrix m = Ramp(2, 5, 3.0f);
    const float* block = m.x;
    EXPECT_THROW(read(m, "bad.mat"), TextException) << c.name;
    EXPECT_EQ(m.nx, 2) << c.name;
    EXPECT_EQ(m.ny, 5) << c.name;
    EXPECT_EQ(m.x, block) << c.name;
    EXPECT_EQ(m.x[9], 12.0f) << c.name;
  }
}

TEST_F(MatFileTest, WriteFailureKeepsThePreviousFile) {
  {
    matrix ramp = Ramp(2, 1);
    write(ramp, "keep.mat");
  }
  const std::string before = ReadBytes(ScratchPath("keep.mat"));
  matrix m = Ramp(2, 2);
  try {
    // The parent folder does not exist, so the open fails, and the message appends the system
    // error text after a newline.
    writefile(m, (home / "no-such-folder" / "x.mat").string());
    FAIL() << "no exception";
  } catch (const TextException& e) {
    EXPECT_STREQ(e.what(), "PROBLEM OPENING FILE FOR WRITING!\nNo such file or directory");
  }
  EXPECT_EQ(ReadBytes(ScratchPath("keep.mat")), before);
}

TEST_F(MatFileTest, NumberedNamesAndCopies) {
  {
    matrix ramp = Ramp(2, 3);
    // The number and the extension are joined to the base as NumberedName shows, giving W12.mat.
    writenumbered(ramp, "W", 12, "mat");
  }
  EXPECT_EQ(NumberedName("W", 12, "mat"), "W12.mat");
  EXPECT_TRUE(fs::exists(ScratchPath("W12.mat")));
  // The two indexes follow the base, separated by a dot, and .mat is added.
  EXPECT_EQ(ArrayElementName("a", 2, 1), "a2.1.mat");
  matrix buffer = Ramp(5, 5);
  // The copy goes through the given plane as its buffer. Afterwards that plane is empty (n 0, no
  // block), and the copy matches the source byte for byte.
  copyfile(buffer, "W12.mat", "copy.mat");
  EXPECT_EQ(buffer.n, 0);
  EXPECT_EQ(buffer.x, nullptr);
  EXPECT_EQ(ReadBytes(ScratchPath("copy.mat")), ReadBytes(ScratchPath("W12.mat")));
  matrix back;
  readnumbered(back, "W", 12, "mat", true);
  EXPECT_EQ(back.nx, 2);
  EXPECT_EQ(back.z[2][1], 5.5f);
  EXPECT_FALSE(fs::exists(ScratchPath("W12.mat")));
  // The readnumbered call above removed W12.mat, so copying it now throws.
  EXPECT_THROW(copyfile(buffer, "W12.mat", "again.mat"), TextException);
}

TEST_F(MatFileTest, EmptyPlaneIsItsHeaderAlone) {
  matrix e;
  write(e, "e.mat");
  // An empty plane writes its header of three zeros and nothing else. Reading that file back
  // empties a plane that held 4 elements.
  EXPECT_EQ(ReadBytes(ScratchPath("e.mat")), Header(0, 0, 0));
  matrix back = Ramp(2, 2);
  read(back, "e.mat");
  EXPECT_EQ(back.n, 0);
}

// A plane written to a full path is the bytes of the scratch file and reads back whole.
TEST_F(MatFileTest, FullPathsRoundTrip) {
  matrix m = Ramp(3, 2);
  write(m, "scratch.mat");
  const std::string path = (home / "plane.mat").string();
  writefile(m, path);
  EXPECT_EQ(ReadBytes(path), ReadBytes(ScratchPath("scratch.mat")));
  // The plane starts at 7 by 7, so the read has to reshape it to 3 by 2.
  matrix back = Ramp(7, 7);
  readfile(back, path);
  ASSERT_EQ(back.nx, 3);
  ASSERT_EQ(back.ny, 2);
  for (int k = 0; k < m.n; ++k) EXPECT_EQ(back.x[k], m.x[k]) << k;
}

TEST_F(MatFileTest, AScratchPlaneIsHeardPieceByPieceAndACancelLeavesNoFile) {
  // Three pieces of samples, a poll for each piece's worth, while a command runs.
  const WorkHearing hearing(true);
  // 1024 * 3072 is 3 * 2^20 elements, three poll units of 2^20 each. The write therefore polls 3
  // times, and the read adds 3 more to the same count, giving 6.
  const int w = 1024, h = 3072;
  matrix m = Ramp(w, h);
  SetWorkPollUnits(int64_t(1) << 20);
  write(m, "parked.mat");
  EXPECT_EQ(platform.polls, 3);
  matrix back;
  read(back, "parked.mat");
  EXPECT_EQ(platform.polls, 6);
  ASSERT_EQ(back.n, m.n);
  EXPECT_EQ(std::memcmp(back.x, m.x, sizeof(float) * size_t(m.n)), 0);

  // Escape while a plane is written over the parked one: the old file stays whole and no
  // temporary file is left beside it.
  matrix other = Ramp(w, h, 7.0f);
  // Cancels at the second poll, partway through writing the new plane over parked.mat.
  platform.CancelAtPoll(2);
  EXPECT_THROW(write(other, "parked.mat"), Cancelled);
  const fs::path folder = ScratchPath("parked.mat").parent_path();
  std::set<std::string> names;
  // Lists the scratch folder; apart from the fixture's .zep-scratch entry, only parked.mat may
  // remain, so any leftover temporary file fails the test.
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  names.erase(".zep-scratch");
  EXPECT_EQ(names, std::set<std::string>{"parked.mat"});
  // 0 disarms the cancel, so the check read can run to the end.
  platform.CancelAtPoll(0);
  read(back, "parked.mat");
  EXPECT_EQ(std::memcmp(back.x, m.x, sizeof(float) * size_t(m.n)), 0);

  // Files outside the scratch plumbing are the user's, written whole: not heard.
  platform.CancelAtPoll(1);
  writefile(other, (folder / "user.mat").string());
  // A write to a full path outside the scratch files makes no polls, so the cancel armed for the
  // first poll never fires.
  EXPECT_EQ(platform.polls, 0);
  platform.CancelAtPoll(0);
  SetWorkPollUnits(0);
}
