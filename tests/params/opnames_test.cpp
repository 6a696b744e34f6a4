#include "params/opnames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "params/commandids/blur.h"
#include "params/commandids/file.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"
#include "params/commandids/layer.h"
#include "params/commandids/paint.h"
#include "params/commandids/program.h"
#include "params/commandids/resize.h"
#include "params/commandids/stack.h"
#include "params/commands.h"

TEST(OperationNameTest, KnownAndUnknownIds) {
  const struct {
    uint32_t id;
    const char* name;
  } cases[] = {
      {int(cmd::OpenImage), "Open"},
      {int(cmd::ExchangeLayers), "X"},
      {int(cmd::TopLayerEqualsBottomLayer), "="},
      {int(cmd::AddSubtractLayers), "Add/Sub Layers"},
      {int(cmd::RollBottomRight), "RollBottomRight"},
      {int(cmd::StoreZep1Fdib), "Store 1"},
      {int(cmd::RunProgram), "RunProg"},
      {int(cmd::SubtractZep1Fdib), "-ZEP.FDIB"},
      {int(cmd::AddZep2Fdib), "+ZEP2.FDIB"},
      {int(cmd::MaskEnlargementForTschumperle), "MaskEnlargement"},
      {int(cmd::DestroyBrightnessContrastTemplate), "DestroyContrast"},
      {int(cmd::RecallZep9Fdib), "Recall 9"},
      {int(cmd::PoissonSharpener), "PoissonSharp"},
      // No name: the empty list entry, F2 and F3 themselves, Delete Last Step, the
      // 1-pixel rolls, ids outside the menu.
      {0, "NoOp"},
      {int(cmd::NoOp), "NoOp"},
      {int(cmd::F2ProgrammedOperation), "NoOp"},
      {int(cmd::F3ProgrammedOperation), "NoOp"},
      {int(cmd::DeleteLastStep), "NoOp"},
      {int(cmd::RollLeft), "NoOp"},
      {int(cmd::RollDown), "NoOp"},
      {3999, "NoOp"},
      {0xFFFFFFFF, "NoOp"},
  };
  for (const auto& c : cases) EXPECT_STREQ(OperationName(c.id), c.name) << c.id;
  // The number a new command would take, after the highest of the 4000s.
  int next = 0;
  for (const CommandDescriptor& d : CommandTable()) {
    if (d.Id() < 5000) next = std::max(next, d.Id() + 1);
  }
  EXPECT_STREQ(OperationName(uint32_t(next)), "NoOp") << next;
}

// Which commands have a name, and what it is, tests/data/commands.txt pins
// (commands_test.cpp).
TEST(OperationNameTest, EveryNameFitsAStepName) {
  size_t longest = 0;
  for (uint32_t id = 0; id < 70000; ++id) {
    const char* name = OperationName(id);
    longest = std::max(longest, std::strlen(name));
  }
  EXPECT_EQ(longest, static_cast<size_t>(kMaxOperationNameLength));
  // The name with its longest suffix and terminator fits a program slot's 50 bytes.
  EXPECT_LE(longest + std::strlen(" (Shift+F2)") + 1, 50u);
  // Callers keep the pointer.
  EXPECT_EQ(OperationName(int(cmd::Lanczos)), OperationName(int(cmd::Lanczos)));
}
