#pragma once
// The base fixture of tests that need nothing above the platform library: a scripted Ui,
// a fake platform and an empty program directory of the test's own. The numeric core's
// tests use it alone, so that their program links the core and nothing above it; ZepTest
// adds the settings, the command flags and the commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/scripted_ui.h"

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Bytes of a file, for layout checks.
  static std::string ReadBytes(const std::filesystem::path& path);
  // The test data folder (tests/data of the checkout).
  static std::filesystem::path TestData();
  // The names in the process's scratch folder, sorted (its marker first).
  static std::vector<std::string> ScratchNames();

  ScriptedUi ui;
  FakePlatform platform;
  std::filesystem::path home;
};
