// The command table: one row per command, and the tables that are views of it.
#include "params/commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "params/commandids/basic.h"
#include "params/commandids/blur.h"
#include "params/commandids/colorspace.h"
#include "params/commandids/file.h"
#include "params/commandids/geometric.h"
#include "params/commandids/layer.h"
#include "params/commandids/mask.h"
#include "params/commandids/options.h"
#include "params/commandids/paint.h"
#include "params/commandids/program.h"
#include "params/commandids/resize.h"
#include "params/commandids/stack.h"
#include "params/fields.h"
#include "params/opnames.h"
#include "params/pageid.h"
#include "params/pages.h"
#include "params/record.h"
#include "support/pins.h"
#include "support/zep_test.h"

namespace {
// Numbers beyond every command, so the views are swept whole.
constexpr int kSweepEnd = 70000;

TEST(CommandTableTest, EveryIdHasOneRowAndEveryRowIsWellFormed) {
  std::set<int> ids;
  for (const CommandDescriptor& d : CommandTable()) {
    EXPECT_TRUE(ids.insert(d.Id()).second) << d.Id() << " twice";
    EXPECT_EQ(CommandDescriptorOf(d.Id()), &d) << d.Id();
    if (d.HasMenuItem()) {
      EXPECT_NE(d.caption, nullptr) << d.Id();
      EXPECT_NE(d.menu, Menu::Window) << d.Id() << ": the window list is the adapter's";
    } else {
      EXPECT_EQ(d.submenu, nullptr) << d.Id();
    }
    if (d.menu == Menu::HiddenKey) {
      EXPECT_NE(d.key, nullptr) << d.Id() << " is out of reach";
    }
    if (d.menu == Menu::NoItem) {
      EXPECT_EQ(d.key, nullptr) << d.Id();
    }
    // The page list is filled from the front.
    bool ended = false;
    for (PageId page : d.pages) {
      if (page == page::kNone) ended = true;
      EXPECT_FALSE(ended && page != page::kNone) << d.Id();
    }
    if (d.name) {
      EXPECT_LE(std::strlen(d.name), size_t(kMaxOperationNameLength)) << d.Id();
    }
  }
  EXPECT_EQ(CommandDescriptorOf(0), nullptr);
  EXPECT_EQ(CommandDescriptorOf(int(cmd::SaveImageAs) + 1), nullptr);
  EXPECT_EQ(CommandDescriptorOf(-int(cmd::OpenImage)), nullptr);
}

TEST(CommandTableTest, OperationNamesAndSnapshotsAreViewsOfTheRows) {
  for (int id = 0; id < kSweepEnd; ++id) {
    const CommandDescriptor* d = CommandDescriptorOf(id);
    const std::string name = OperationName(uint32_t(id));
    if (name != "NoOp") {
      ASSERT_NE(d, nullptr) << id;
      EXPECT_EQ(name, d->name) << id;
    }
    if (const StepSnapshotRange* r = StepSnapshotOf(id)) {
      ASSERT_NE(d, nullptr) << id;
      EXPECT_EQ(r, &d->snapshot) << id;
    }
  }
}

// Ids, menus and texts as the menu resource has them, across the menu bar.
TEST(CommandTableTest, CommandsAcrossTheMenusHaveTheirIdsAndTexts) {
  const struct {
    CommandId command;
    int id;
    Menu menu;
    const char* submenu;
    const char* caption;
    const char* key;
  } cases[] = {
      {cmd::OpenImage, int(cmd::OpenImage), Menu::File, nullptr, "Open Image", "O"},
      {cmd::DeleteAllScratchFiles, int(cmd::DeleteAllScratchFiles), Menu::File, "Scratch Files",
       "Delete All Scratch Files", "Ctrl+Delete"},
      {cmd::RotateXyz, int(cmd::RotateXyz), Menu::CSpace, nullptr, "Rotate X->Y->Z->X", nullptr},
      {cmd::ChangeMinimumKeepMaximum, int(cmd::ChangeMinimumKeepMaximum), Menu::Basic, nullptr,
       "Set F2/F3 Change Minimum, Keep Maximum", nullptr},
      {cmd::Clear, int(cmd::Clear), Menu::Basic, nullptr, "Clear", "0"},
      {cmd::ManualFourPointRegistration, int(cmd::ManualFourPointRegistration), Menu::Geom, nullptr,
       "Set F2/F3 for Manual Four Point Registration or Perspective Crop", nullptr},
      {cmd::RotateArbitraryAngle, int(cmd::RotateArbitraryAngle), Menu::Geom, nullptr,
       "Rotate Arbitrary Angle and/or Shift", "Shift+R"},
      {cmd::BackprojectedJensenXinLi, int(cmd::BackprojectedJensenXinLi), Menu::Resize, nullptr,
       "Backprojected Jensen-Xin Li (BPJXL)", nullptr},
      {cmd::StairInterpolation, int(cmd::StairInterpolation), Menu::Resize, nullptr,
       "Stair Interpolation (SI)", nullptr},
      {cmd::IsophoteSmoothing, int(cmd::IsophoteSmoothing), Menu::BlurSharpen, nullptr,
       "Isophote Smoothing", "T"},
      {cmd::WeightedMajorityWithMinimumRange, int(cmd::WeightedMajorityWithMinimumRange),
       Menu::BlurSharpen, nullptr, "Weighted Majority with Minimum Range", "W"},
      {cmd::Align2Pt, int(cmd::Align2Pt), Menu::Stacking, nullptr,
       "Set F2 for Rotational/Resized/Translational (Align2Pt)", nullptr},
      {cmd::Stacking, int(cmd::Stacking), Menu::Stacking, nullptr,
       "Stacking (Regular and Modified)", nullptr},
      {cmd::MatchLevels, int(cmd::MatchLevels), Menu::Layer, "Match Top to Bottom",
       "Match Top to Bottom by Levels ", nullptr},
      {cmd::TopLayerEqualsBottomLayer, int(cmd::TopLayerEqualsBottomLayer), Menu::Layer, "Cloning",
       "Top Layer = Bottom Layer", "="},
      {cmd::MaskByColor, int(cmd::MaskByColor), Menu::Mask, nullptr, "Set F2, F3 to Mask by Color",
       nullptr},
      {cmd::ShowMaskedArea, int(cmd::ShowMaskedArea), Menu::Mask, "View", "Show Masked Area",
       "Ctrl+S"},
      {cmd::MaskEnlargementForTschumperle, int(cmd::MaskEnlargementForTschumperle), Menu::Paint,
       nullptr, "Mask Enlargement for Tschumperle", nullptr},
      {cmd::DeleteLastStep, int(cmd::DeleteLastStep), Menu::Prog, nullptr, "Delete Last Step",
       "Shift+Del"},
      {cmd::PutMonitorToSleep, int(cmd::PutMonitorToSleep), Menu::Options, nullptr,
       "Put Monitor to Sleep at Beginning of Selected Processes ", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.command), c.id);
    const CommandDescriptor* d = CommandDescriptorOf(c.id);
    ASSERT_NE(d, nullptr) << c.id;
    EXPECT_EQ(d->menu, c.menu) << c.id;
    EXPECT_STREQ(d->caption, c.caption) << c.id;
    EXPECT_EQ(d->submenu ? std::string(d->submenu) : "", c.submenu ? c.submenu : "") << c.id;
    EXPECT_EQ(d->key ? std::string(d->key) : "", c.key ? c.key : "") << c.id;
  }
}

// Recorded programs and the operation list store a command by its number, and a step keeps
// the bytes of the record that its command's range names, so these are the program files'
// format: each command keeps exactly what it kept when its program was written. The lines
// are compared with tests/data/commands.txt, which scripts/pins rewrites for a new command.
class StoredCommandTest : public ZepTest {};

TEST_F(StoredCommandTest, NumbersNamesAndStepsAreThePinnedOnes) {
  std::vector<std::string> lines = {
      "# Every command: its number, as menus, programs and the operation list store it; its",
      "# name in scripts; the operation name a program step stores (\"NoOp\": none); and the",
      "# bytes of the settings record its step keeps, as block, offset within the block and",
      "# length (\"-\": none). Written by tests/params/commands_test.cpp through scripts/pins.",
  };
  for (int id = 0; id < kSweepEnd; ++id) {
    if (!CommandDescriptorOf(id)) continue;
    std::string line =
        std::to_string(id) + " " + CommandIdName(id) + " \"" + OperationName(uint32_t(id)) + "\"";
    if (const StepSnapshotRange* r = StepSnapshotOf(id)) {
      const SettingsBlock* block = nullptr;
      for (const SettingsBlock& b : SettingsBlocks()) {
        if (b.offset == r->blockOffset) block = &b;
      }
      ASSERT_NE(block, nullptr) << id << " keeps bytes of no block";
      EXPECT_LE(r->begin + r->length, block->size) << id;
      line += " " + std::string(block->name) + " " + std::to_string(r->begin) + " " +
              std::to_string(r->length);
    } else {
      line += " -";
    }
    lines.push_back(line);
  }
  ExpectPinnedLines(TestData() / "commands.txt", lines);
}

bool KeepsAWholeBlock(const StepSnapshotRange& r) {
  for (const SettingsBlock& b : SettingsBlocks())
    if (b.offset == r.blockOffset && r.begin == 0 && r.length == b.size) return true;
  return false;
}

// A step keeps a whole block, or exactly the bytes of one member of the member table: never
// a pad or an unused word, which the settings file lists as no setting, nor part of a member.
TEST_F(StoredCommandTest, AStepKeepsAWholeBlockOrOneListedMember) {
  for (int id = 0; id < kSweepEnd; ++id) {
    const StepSnapshotRange* r = StepSnapshotOf(id);
    if (!r || r->length == 0 || KeepsAWholeBlock(*r)) continue;
    const uint32_t begin = r->blockOffset + r->begin;
    const Field* member = nullptr;
    for (const Field& f : SettingsFields())
      if (f.offset == begin && f.Bytes() == r->length) member = &f;
    EXPECT_NE(member, nullptr) << CommandIdName(id) << " keeps " << r->length << " bytes at "
                               << begin << ", which are no listed member";
  }
}

// A step that keeps one member keeps the setting its pages show: another listed member (of
// its block or another) would pass the member table and the pins alike, and a replayed step
// would then put back a setting its command never reads and leave its own as it finds it.
TEST_F(StoredCommandTest, AStepKeepingOneMemberKeepsOneItsPagesShow) {
  int oneMember = 0;
  for (const CommandDescriptor& d : CommandTable()) {
    const StepSnapshotRange& r = d.snapshot;
    if (r.length == 0 || KeepsAWholeBlock(r)) continue;
    ++oneMember;
    const uint32_t begin = r.blockOffset + r.begin;
    std::string kept = std::to_string(r.length) + " bytes at " + std::to_string(begin);
    for (const Field& f : SettingsFields())
      if (f.offset == begin && f.Bytes() == r.length) kept = f.name;
    bool shown = false;
    std::string rows;
    for (const PageId id : d.pages) {
      const Page* page = id == page::kNone ? nullptr : FindPage(id);
      if (!page) continue;
      for (const PageRow& row : page->rows) {
        if (!row.field) continue;
        shown |= row.field->offset == begin && row.field->Bytes() == r.length;
        rows += std::string(rows.empty() ? "" : ", ") + row.field->name;
      }
    }
    EXPECT_TRUE(shown) << CommandIdName(d.Id()) << " keeps " << kept
                       << ", which no row of its pages shows (they show: " << rows << ")";
  }
  EXPECT_GT(oneMember, 0);
}
}  // namespace
