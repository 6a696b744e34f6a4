/*
 * Gives each test its own empty program directory in the system temp folder, named from the
 * process id, suite and test so that runs in parallel do not collide. After the test it checks
 * that the scripted Ui had every expected box answered, then removes the directory.
 */
#include "support/platform_test.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/programdir.h"
#include "platform/ui.h"

namespace fs = std::filesystem;

void PlatformTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      "zep-test-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name();
  for (char& ch : name) {
    if (ch == '/') ch = '_';  // parameterised tests
  }
  home = fs::temp_directory_path() / name;
  // Clears anything left under the same name before the directory is made.
  fs::remove_all(home);
  ASSERT_TRUE(InitProgramDirectory(home));
  ForgetFileDialogPlaces();  // every test starts as the program does
}

void PlatformTest::TearDown() {
  ui.VerifyAllAnswered();
  ShutDownProgramDirectory();
  std::error_code ec;
  // The error-code overload keeps a failed removal from throwing during teardown.
  fs::remove_all(home, ec);
}

std::string PlatformTest::ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path PlatformTest::TestData() {
  if (const char* dir = std::getenv("ZEP_TESTDATA"); dir && *dir) return dir;
  return fs::path(ZEP_SOURCE_DIR) / "tests" / "data";
}

std::vector<std::string> PlatformTest::ScratchNames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(ScratchDirectory()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
