/*
 * Tests the message boxes, the memory status text, the locale-free Format, the reading of system
 * memory figures and the allocation check. The MessagesTest cases run against the fake ui and
 * platform.memory of ZepTest, while SystemMemoryTest reads the real machine and its address-space
 * limit.
 */
#include "platform/messages.h"

#include <sys/resource.h>

#include <clocale>

#include "platform/format.h"
#include "support/zep_test.h"

using MessagesTest = ZepTest;

TEST_F(MessagesTest, ShowMessageIsAPlainOkBox) {
  ui.ExpectMessage("Singular Matrix", DialogResult::Ok);
  EXPECT_EQ(ShowMessage("Singular Matrix"), DialogResult::Ok);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].style.buttons, MessageButtons::Ok);
}

TEST_F(MessagesTest, MemoryStatusReportsTheFigures) {
  platform.memory =
      MemoryFigures{42, 2'000'000, 1'500'000, 3'000'000, 2'500'000, 4'000'000, 3'250'000};
  // Each figure is shown in MB with six decimals: 2'000'000 becomes "2.000000 MB", so bytes are
  // divided by 1,000,000.
  ui.ExpectMessage(
      "Lead\n\nMEMORY STATUS:\nMemory usage: 42 Percent\nPhysical memory: 2.000000 MB\n"
      "Free physical memory: 1.500000 MB\nTotal Paging file: 3.000000 MB\nAvailable Paging "
      "file: 2.500000 MB\nVirtual memory: 4.000000 MB\nFree virtual memory: 3.250000 MB");
  ShowMemoryStatus("Lead");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Memory Status");
  EXPECT_EQ(ui.messages[0].style.icon, MessageIcon::Information);
}

TEST(FormatTest, IgnoresTheUsersLocale) {
  // A desktop in a comma-decimal language must not change texts and files.
  const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(Format("%.2f|%d|%s", 1.5, 7, "x"), "1.50|7|x");
  if (set) std::setlocale(LC_NUMERIC, "C");
  // A 2000-character result must come back whole, not cut to a small buffer.
  EXPECT_EQ(Format("%s", std::string(2000, 'a').c_str()).size(), 2000u);
}

TEST(SystemMemoryTest, ReadsProcFigures) {
  const MemoryFigures m = ReadSystemMemoryFigures();
  EXPECT_GT(m.totalPhys, 0u);
  EXPECT_LE(m.availPhys, m.totalPhys);
  EXPECT_GE(m.totalPageFile, m.totalPhys);
  EXPECT_GE(m.memoryLoad, 0);
  EXPECT_LE(m.memoryLoad, 100);
}

TEST_F(MessagesTest, AllocationsNeedBothTheMemoryAndTheAddressSpace) {
  const uint64_t request = 100'000'000;
  const struct {
    uint64_t availPhys, totalVirtual, availVirtual;
    bool allowed;
  } cases[] = {{6'000'000'000, uint64_t{1} << 47, 140'000'000'000'000, true},
               {50'000'000, uint64_t{1} << 47, 140'000'000'000'000, false},
               {6'000'000'000, 2'000'000'000, 50'000'000, false},
               // Figures that give no address space are judged on the memory alone.
               {6'000'000'000, 0, 0, true}};
  for (const auto& c : cases) {
    platform.memory.availPhys = c.availPhys;
    platform.memory.totalVirtual = c.totalVirtual;
    platform.memory.availVirtual = c.availVirtual;
    EXPECT_EQ(MemoryAllows(request), c.allowed) << c.availPhys << " " << c.availVirtual;
  }
}

TEST(SystemMemoryTest, AnAddressSpaceLimitBoundsTheVirtualFigures) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  const MemoryFigures before = ReadSystemMemoryFigures();
  const uint64_t mapped = before.totalVirtual - before.availVirtual;
  // The limit leaves 2 GiB above what is already mapped, so 4 GiB must be refused and 1 MiB
  // allowed.
  const uint64_t limit = mapped + (uint64_t{2} << 30);
  // A hard limit below the wanted one could not be raised to, so the test is skipped.
  if (old.rlim_max != RLIM_INFINITY && old.rlim_max < limit) GTEST_SKIP() << "hard limit";
  rlimit small = old;
  small.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &small), 0);
  const MemoryFigures m = ReadSystemMemoryFigures();
  const bool refused = !MemoryAllows(uint64_t{4} << 30), allowed = MemoryAllows(1 << 20);
  // The results are taken while the limit holds, and it is restored before any check runs.
  setrlimit(RLIMIT_AS, &old);
  EXPECT_EQ(m.totalVirtual, limit);
  EXPECT_LE(m.availVirtual, uint64_t{2} << 30);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(allowed);
}
