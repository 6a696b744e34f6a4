// A key sends its command whatever its menu showed last. Over every menu item that has a key
// and an enable rule: its menu is shown while the command is impossible, the command is made
// possible in the same window or by going to another window, and the key, pressed on the
// image window, runs the command there.
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/menus.h"
#include "params/commands.h"
#include "params/program.h"
#include "params/record.h"
#include "qt/imagewidget.h"
#include "recording_ui.h"
#include "shown_frame.h"

namespace {
// What a window can be made into; each also sets what the commands read of the whole
// program (recording).
struct WindowState {
  const char* name;
  std::function<void(CImageView&)> make;
};

void Picture(CImageView& v) {
  v.currentLayer().dim(8, 6, 0x17);
  v.currentBitmap() = DisplayBitmap(8, 6);
}
void TwoLayers(CImageView& v) {
  for (int k = 0; k < 2; ++k) {
    v.layers[k].dim(8, 6, 0x17);
    v.bitmaps[k] = DisplayBitmap(8, 6);
  }
}
void Masked(CImageView& v) {
  for (fpbuffer& layer : v.layers) {
    if (layer.n > 0) layer.mask.dim(layer.width, layer.height).set(1, 1, true);
  }
}

const std::vector<WindowState>& States() {
  static const std::vector<WindowState> states = {
      {"empty", [](CImageView&) {}},
      {"picture without float", [](CImageView& v) { v.currentBitmap() = DisplayBitmap(8, 6); }},
      {"picture", Picture},
      {"picture with a mask",
       [](CImageView& v) {
         Picture(v);
         Masked(v);
       }},
      {"two layers", TwoLayers},
      {"two layers with masks",
       [](CImageView& v) {
         TwoLayers(v);
         Masked(v);
       }},
      {"picture read from a file",
       [](CImageView& v) {
         Picture(v);
         v.filePresent = true;
       }},
      {"sequence loaded",
       [](CImageView& v) {
         Picture(v);
         v.sequence = {"a.png", "b.png"};
       }},
      {"painting",
       [](CImageView& v) {
         Picture(v);
         v.paintMode = true;
       }},
      {"recording",
       [](CImageView& v) {
         Picture(v);
         Flags().Recording = true;
       }},
      {"program of one step",
       [](CImageView& v) {
         Picture(v);
         LiveBlock<RecordedProgram>().stepCount = 1;
       }},
  };
  return states;
}

void ResetProgramState() {
  SetLiveDefaults();
  Flags() = CommandFlags();
}

// Two states of a command: one where it is impossible, and one that, made on top of the
// first or in another window, makes it possible.
struct StatePair {
  const WindowState* impossible = nullptr;
  const WindowState* possible = nullptr;
};

StatePair FindStates(int id) {
  for (const WindowState& off : States()) {
    for (const WindowState& on : States()) {
      ResetProgramState();
      CImageView v;
      off.make(v);
      if (v.QueryMenuItem(id).enabled) break;  // not impossible here
      on.make(v);
      const bool sameWindow = v.QueryMenuItem(id).enabled;
      ResetProgramState();
      CImageView other;
      on.make(other);
      if (sameWindow && other.QueryMenuItem(id).enabled) return {&off, &on};
    }
  }
  ResetProgramState();
  return {};
}

class MenuKeysTest : public ShownFrameTest {
 protected:
  void SetUp() override {
    ShownFrameTest::SetUp();
    previous_ = SetUi(&desktop);
  }
  void TearDown() override {
    SetUi(previous_);
    ShownFrameTest::TearDown();
  }

  // The item of a command in a menu or its submenus.
  static QAction* Item(QMenu* menu, int id) {
    for (QAction* a : menu->actions()) {
      if (a->menu()) {
        if (QAction* found = Item(a->menu(), id)) return found;
      } else if (a->data().isValid() && a->data().toInt() == id) {
        return a;
      }
    }
    return nullptr;
  }

  // A new image window, active and with the focus.
  CImageView& NewWindow() {
    frame.OnFileNew();
    frame.takeFocus();
    QApplication::processEvents();
    return frame.activeImage()->view();
  }

  void CloseWindows() {
    frame.client().closeAllSubWindows();
    QApplication::processEvents();
  }

  RecordingQtUi desktop{&frame, &frame.panes()};

 private:
  Ui* previous_ = nullptr;
};
}  // namespace

TEST_F(MenuKeysTest, AKeyRunsItsCommandOnceItIsPossibleWhateverItsMenuShowedLast) {
  // Every key runs a recorder in place of its command, so that only the gate is tried; the
  // commands' own entries come back at the end.
  std::vector<std::pair<CImageView*, int>> ran;
  std::vector<const MenuItem*> items;
  std::vector<CommandEntry> recorders;
  struct Restore {
    std::vector<CommandEntry> entries;
    ~Restore() { CImageView::RegisterCommands(entries); }
  } restore;
  for (const MenuItem& item : MenuItems()) {
    const CommandDescriptor* d = CommandDescriptorOf(item.id);
    // Rules that only give a check mark or a caption never grey an item.
    if (!item.key || !d || d->enable == EnableRule::Always || d->enable == EnableRule::Frame ||
        d->enable == EnableRule::Option || d->enable == EnableRule::NoFloatOnRead ||
        d->enable == EnableRule::OperationEntry) {
      continue;
    }
    if (!IsCommandBuilt(item.id)) continue;  // greyed until built; its key is a plain key
    items.push_back(&item);
    restore.entries.push_back(*CImageView::FindCommand(item.id));
    recorders.push_back(
        {d->id, [&ran](CImageView& v, int id) { ran.emplace_back(&v, id); }, nullptr});
  }
  ASSERT_FALSE(items.empty());
  CImageView::RegisterCommands(recorders);

  std::vector<std::string> uncovered;
  for (const MenuItem* item : items) {
    const std::string name = CommandIdName(item->id);
    SCOPED_TRACE(name + " (" + item->key + ")");
    const StatePair states = FindStates(item->id);
    if (!states.impossible) {
      uncovered.push_back(name);
      continue;
    }
    const QKeyCombination key = QKeySequence(QString::fromUtf8(item->key))[0];
    for (const bool otherWindow : {false, true}) {
      SCOPED_TRACE(std::string(states.impossible->name) + " -> " + states.possible->name +
                   (otherWindow ? " in another window" : " in the same window"));
      CloseWindows();
      ResetProgramState();
      CImageView& first = NewWindow();
      states.impossible->make(first);
      // The menu shows the item greyed, and is left with Escape.
      QMenu* menu = frame.menuAt(item->menu);
      menu->popup(frame.mapToGlobal(QPoint(20, 20)));
      ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
      QAction* action = Item(menu, item->id);
      ASSERT_NE(action, nullptr);
      EXPECT_FALSE(action->isEnabled());
      QTest::keyClick(menu, Qt::Key_Escape);
      ASSERT_FALSE(menu->isVisible());
      CImageView& target = otherWindow ? NewWindow() : first;
      states.possible->make(target);
      frame.takeFocus();
      ASSERT_EQ(&frame.activeImage()->view(), &target);
      ASSERT_EQ(QApplication::focusWidget(), frame.activeImage());
      ran.clear();
      QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
      // A key with Ctrl held makes a command that Ctrl selects the current F2 operation,
      // past the same gate, instead of running it.
      const CommandDescriptor& d = *CommandDescriptorOf(item->id);
      if (key.keyboardModifiers().testFlag(Qt::ControlModifier) && d.ctrlSelects &&
          d.snapshot.length == 0) {
        EXPECT_TRUE(ran.empty());
        EXPECT_EQ(target.f2OperationId, item->id);
      } else {
        EXPECT_EQ(ran, (std::vector<std::pair<CImageView*, int>>{{&target, item->id}}));
      }
    }
  }
  CloseWindows();
  EXPECT_TRUE(uncovered.empty()) << "no window state makes these impossible, then possible: "
                                 << ::testing::PrintToString(uncovered);
}
