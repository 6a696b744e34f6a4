// A settings file that is a pipe, a device or a folder is a missing one: the defaults
// hold, and the start-up never waits on it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "params/program.h"
#include "params/record.h"
#include "platform/programdir.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;
using SettingsNotRegularTest = ZepTest;

TEST_F(SettingsNotRegularTest, APipeOrAFolderInPlaceOfTheFileGivesTheDefaults) {
  alarm(60);  // a read that waits on the pipe ends the run instead of hanging it
  for (bool pipe : {true, false}) {
    const fs::path file = ProgramPath(kSettingsFileName);
    if (pipe) {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else {
      ASSERT_TRUE(fs::create_directory(file));
    }
    SettingsCopy live(DefaultSettings());
    OptionsOf(*live).soundOnCompletion ^= 1;  // what Load leaves is the record as it was
    const SettingsCopy before = live;
    EXPECT_TRUE(LoadSettings(*live, kSettingsFileName)) << pipe;
    EXPECT_EQ(std::memcmp(&*live, &*before, kSettingsSize), 0) << pipe;
    CopySettings(*live, DefaultSettings());
    LoadSettingsAtStartUp(*live);
    EXPECT_EQ(std::memcmp(&*live, &DefaultSettings(), kSettingsSize), 0) << pipe;
    fs::remove(file);
  }
  alarm(0);
}

TEST_F(SettingsNotRegularTest, APipeNamedAsAProgramFileIsRefusedWithoutWaiting) {
  alarm(60);
  const fs::path file = home / "steps.ZEP";
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  SettingsCopy live(DefaultSettings());
  const SettingsCopy before = live;
  EXPECT_TRUE(BlockOf<RecordedProgram>(*live).Load(file.string()));
  EXPECT_EQ(std::memcmp(&*live, &*before, kSettingsSize), 0);
  alarm(0);
}
