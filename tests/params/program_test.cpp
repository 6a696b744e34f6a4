// Program files: the raw 16,680-byte program block, written safely and checked when read.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "file_size_limit.h"
#include "params/blocks/resize.h"
#include "params/commandids/basic.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"
#include "params/commandids/program.h"
#include "params/commandids/resize.h"
#include "params/program.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;

namespace {

// The whole object as raw bytes, padding included. The file written by Save is compared against
// this, so the file is the struct's exact image.
std::string BytesOf(const RecordedProgram& p) {
  return std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

// Each test starts from a default program and a path inside the test's home folder.
class ProgramFileTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    program = std::make_unique<RecordedProgram>(DefaultBlock<RecordedProgram>());
    path = (home / "steps.ZEP").string();
  }
  // Writes the bytes verbatim, replacing any earlier file, so a test can plant any content.
  void WriteFile(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }

  std::unique_ptr<RecordedProgram> program;
  std::string path;
};

// Save and Load return false on success. Step 1's snapshot is filled with 0x5A to show that
// snapshot bytes travel unchecked.
TEST_F(ProgramFileTest, AProgramRoundTripsThroughItsFileByteForByte) {
  program->stepCount = 2;
  std::strcpy(program->stepNames[0], "Lanczos (F2)");
  program->stepIds[0] = int(cmd::Lanczos);
  std::strcpy(program->stepNames[1], "Gamma (Ctl+F3)");
  program->stepIds[1] = int(cmd::GammaAdjustment);
  program->stepIsF3[1] = 1;
  program->stepCtrl[1] = 1;
  std::memcpy(program->steps[0].bytes, &DefaultBlock<ResizeParams>(), sizeof(ResizeParams));
  std::memset(program->steps[1].bytes, 0x5A, sizeof(StepParams));
  ASSERT_FALSE(program->Save(path));
  EXPECT_EQ(fs::file_size(path), 16680u);
  EXPECT_EQ(ReadBytes(path), BytesOf(*program));

  auto loaded = std::make_unique<RecordedProgram>(DefaultBlock<RecordedProgram>());
  ASSERT_FALSE(loaded->Load(path));
  EXPECT_EQ(BytesOf(*loaded), BytesOf(*program));
  const std::string again = (home / "again.ZEP").string();
  ASSERT_FALSE(loaded->Save(again));
  EXPECT_EQ(ReadBytes(again), ReadBytes(path));
}

// The reset writes the listed fields only: names get "NoOp" and its terminator, and the
// snapshots and the rest of each name keep their bytes.
TEST_F(ProgramFileTest, TheResetLeavesSnapshotsAndNameTailsAlone) {
  // 0xEE marks every byte, so any byte SetDefaults leaves untouched still reads 0xEE.
  std::memset(program.get(), 0xEE, sizeof *program);
  program->SetDefaults();
  EXPECT_EQ(program->capacity, 32);
  EXPECT_EQ(program->stepCount, 0);
  for (int i = 0; i < RecordedProgram::kSlots; ++i) {
    EXPECT_STREQ(program->stepNames[i], "NoOp");
    // Byte 5 lies just past "NoOp" and its terminator at index 4.
    EXPECT_EQ(static_cast<unsigned char>(program->stepNames[i][5]), 0xEE);
    EXPECT_EQ(program->stepIds[i], cmd::NoOp);
    EXPECT_EQ(program->stepIsF3[i] | program->stepShift[i] | program->stepCtrl[i], 0);
    EXPECT_EQ(program->steps[i].bytes[0], 0xEE);
    EXPECT_EQ(program->steps[i].bytes[463], 0xEE);
  }
}

TEST_F(ProgramFileTest, BadBookkeepingInAFileFallsBackToDefaults) {
  // A file whose counts, flags, ids and names are out of range is still loaded. Only the bad
  // fields are reset, while the Lanczos id and the 0x11 snapshot are kept. An unterminated name,
  // here all 'N', gets the default name back. The F2 and Ctrl+F3 ids become kEmptyId.
  RecordedProgram hostile = DefaultBlock<RecordedProgram>();
  hostile.capacity = 7;
  hostile.stepCount = 1000;
  std::memset(hostile.stepNames[2], 'N', RecordedProgram::kNameSize);
  hostile.stepShift[5] = 9;
  hostile.stepIds[0] = int(cmd::Lanczos);
  hostile.stepIds[1] = int(cmd::F2ProgrammedOperation);  // F2 as a step would press itself
  hostile.stepIds[2] = int(cmd::CtrlF3);
  std::memset(hostile.steps[0].bytes, 0x11, sizeof(StepParams));
  WriteFile(BytesOf(hostile));

  ASSERT_FALSE(program->Load(path));
  RecordedProgram expected = hostile;
  expected.capacity = 32;
  expected.stepCount = 0;
  std::memcpy(expected.stepNames[2], DefaultBlock<RecordedProgram>().stepNames[2],
              RecordedProgram::kNameSize);
  expected.stepShift[5] = 0;
  expected.stepIds[1] = expected.stepIds[2] = RecordedProgram::kEmptyId;
  EXPECT_EQ(BytesOf(*program), BytesOf(expected));
}

// Files one byte short, one byte long and empty are refused, as is a missing file. Load returns
// true and the program keeps every byte.
TEST_F(ProgramFileTest, AFileOfAnotherLengthIsRefusedAndChangesNothing) {
  program->stepCount = 1;
  const std::string before = BytesOf(*program);
  const std::string valid = BytesOf(DefaultBlock<RecordedProgram>());
  for (const std::string& bytes : {valid.substr(0, 16679), valid + "x", std::string()}) {
    WriteFile(bytes);
    EXPECT_TRUE(program->Load(path)) << bytes.size();
    EXPECT_EQ(BytesOf(*program), before);
  }
  EXPECT_TRUE(program->Load((home / "missing.ZEP").string()));
  EXPECT_EQ(BytesOf(*program), before);
}

// FileSizeLimit(100) stops any write past 100 bytes, so the 16,680-byte save fails and Save
// returns true. The old file keeps its contents, and the folder still holds exactly one file, so
// no partial or leftover file remains. A path in a folder that does not exist fails too.
TEST_F(ProgramFileTest, AFailedSaveIsReportedAndKeepsThePreviousFile) {
  WriteFile("previous");
  {
    FileSizeLimit limit(100);
    EXPECT_TRUE(program->Save(path));
  }
  EXPECT_EQ(ReadBytes(path), "previous");
  int files = 0;
  for (const auto& e : fs::directory_iterator(home)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(program->Save((home / "no" / "such" / "folder.ZEP").string()));
}

}  // namespace
