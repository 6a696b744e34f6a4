// The main window under real key and mouse events: Ctrl on a menu item, switching image
// windows, automatic popdown menus, the Cond(Off) picture, the focus at start, and Ctrl and
// Shift as every handler that reads them sees them.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "image/colorspace.h"
#include "params/blocks/basic.h"
#include "params/blocks/mask.h"
#include "params/commandids/autoquery.h"
#include "params/commandids/basic.h"
#include "params/commandids/conditional.h"
#include "params/commandids/internal.h"
#include "params/commandids/options.h"
#include "params/commandids/queue.h"
#include "params/dialog1.h"
#include "params/recordoptions.h"
#include "qt/histogramwindow.h"
#include "qt/imagewidget.h"
#include "recording_ui.h"
#include "shown_frame.h"

namespace {
class InputTest : public ShownFrameTest {
 protected:
  // The item of a command in a menu.
  static QAction* Item(QMenu* menu, int id) {
    for (QAction* a : menu->actions()) {
      if (a->data().toInt() == id) return a;
    }
    return nullptr;
  }

  // Opens menu position n with a click on the menu bar and clicks the command's item, with
  // modifiers held during both clicks.
  void Choose(int n, int id, Qt::KeyboardModifiers modifiers) {
    QMenuBar* bar = frame.menuBar();
    QMenu* menu = frame.menuAt(n);
    const QPoint title = bar->actionGeometry(menu->menuAction()).center();
    QTest::mousePress(bar, Qt::LeftButton, modifiers, title);
    QTest::mouseRelease(bar, Qt::LeftButton, modifiers, title);
    ASSERT_TRUE(menu->isVisible());
    QAction* item = Item(menu, id);
    ASSERT_NE(item, nullptr);
    const QPoint at = menu->actionGeometry(item).center();
    QTest::mouseMove(menu, at);
    QTest::mousePress(menu, Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(menu, Qt::LeftButton, modifiers, at);
    EXPECT_FALSE(menu->isVisible());
  }
};
}  // namespace

TEST_F(InputTest, CtrlHeldOnAMenuItemSelectsTheCommandAndWithoutCtrlItRuns) {
  ImageWidget* image = frame.activeImage();
  ASSERT_NE(image, nullptr);
  CImageView& v = image->view();
  // Ctrl goes down over the image, the menu opens (taking the focus) and the item is
  // clicked: Conditional Operations only becomes the F2/F3 operation.
  QTest::keyPress(image, Qt::Key_Control, Qt::ControlModifier);
  Choose(11, int(cmd::ConditionalOperations), Qt::ControlModifier);
  EXPECT_EQ(LiveOptions().conditional, 1);
  EXPECT_EQ(v.f2OperationId, cmd::ConditionalOperations);
  EXPECT_EQ(frame.menuAt(17)->title(), "TogCond");
  QTest::keyRelease(image, Qt::Key_Control, Qt::NoModifier);

  // Ctrl pressed only while the menu is open counts as well.
  LiveOptions().operationList[0] = 0;
  v.SelectListEntry(1);
  Choose(11, int(cmd::ConditionalOperations), Qt::ControlModifier);
  EXPECT_EQ(LiveOptions().conditional, 1);
  EXPECT_EQ(v.f2OperationId, cmd::ConditionalOperations);

  // Without Ctrl the command runs.
  Choose(11, int(cmd::ConditionalOperations), Qt::NoModifier);
  EXPECT_EQ(LiveOptions().conditional, 0);
  EXPECT_FALSE(Flags().CtrlHeld);
}

TEST_F(InputTest, SwitchingWindowsMakesTheListsCurrentEntryTheF2Operation) {
  ImageWidget* first = frame.activeImage();
  frame.OnFileNew();
  ImageWidget* second = frame.activeImage();
  ASSERT_NE(first, second);
  QApplication::processEvents();
  // Back in the first window (a click on it), an operation is chosen with Ctrl held.
  QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  ASSERT_EQ(frame.activeImage(), first);
  QTest::keyPress(first, Qt::Key_Control, Qt::ControlModifier);
  Choose(11, int(cmd::ConditionalOperations), Qt::ControlModifier);
  QTest::keyRelease(first, Qt::Key_Control, Qt::NoModifier);
  ASSERT_EQ(first->view().f2OperationId, int(cmd::ConditionalOperations));
  EXPECT_NE(second->view().f2OperationId, int(cmd::ConditionalOperations));

  // A click on the other window makes it active: its F2 and the caption follow the list.
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(frame.activeImage(), second);
  EXPECT_EQ(second->view().f2OperationId, int(cmd::ConditionalOperations));
  EXPECT_EQ(second->view().operationName, "TogCond");
  EXPECT_EQ(frame.menuAt(17)->title(), "TogCond");

  // So does a window activated without a click on it (the Window menu, Ctrl+Tab).
  LiveOptions().operationList[0] = int(cmd::SetPropertiesToDefault);
  auto* firstFrame = qobject_cast<QMdiSubWindow*>(first->parentWidget());
  ASSERT_NE(firstFrame, nullptr);
  frame.client().setActiveSubWindow(firstFrame);
  QApplication::processEvents();
  EXPECT_EQ(first->view().f2OperationId, int(cmd::SetPropertiesToDefault));
  EXPECT_EQ(frame.menuAt(17)->title(), QString::fromUtf8(first->view().operationName));
}

TEST_F(InputTest, AutomaticPopdownMenusOpenTheMenuUnderThePointer) {
  QMenuBar* bar = frame.menuBar();
  QMenu* basic = frame.menuAt(3);
  const QPoint over = bar->actionGeometry(basic->menuAction()).center();
  auto hover = [&] {
    QMouseEvent move(QEvent::MouseMove, QPointF(over), bar->mapToGlobal(QPointF(over)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
  };
  LiveOptions().autoMenu = 0;
  hover();
  EXPECT_FALSE(basic->isVisible());
  // The menu command turns the option on; then passing over the menu bar is enough.
  frame.sendCommand(cmd::AutomaticPopdownMenus);
  ASSERT_EQ(LiveOptions().autoMenu, 1);
  hover();
  EXPECT_TRUE(basic->isVisible());
  basic->close();
  // Right after a menu re-opened itself the first move opens nothing.
  Flags().HoverSuppress = true;
  hover();
  EXPECT_FALSE(basic->isVisible());
  EXPECT_FALSE(Flags().HoverSuppress);
}

TEST_F(InputTest, CondOffPictureIsShownAtItsOwnSize) {
  LiveOptions().conditional = 0;
  frame.refreshMenuCaptions(nullptr);
  QApplication::processEvents();
  QMenuBar* bar = frame.menuBar();
  const QRect item = bar->actionGeometry(frame.menuAt(11)->menuAction());
  EXPECT_GE(item.width(), 62);
  EXPECT_GE(item.height(), 15);
  const QImage shot = bar->grab().toImage();
  shot.save(QStringLiteral("menubar-condoff.png"));
  // The red letters span most of the picture, not a few pixels of it.
  int left = shot.width(), right = -1, top = shot.height(), bottom = -1;
  for (int y = item.top(); y <= item.bottom(); ++y) {
    for (int x = item.left(); x <= item.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() < 160 || c.green() > 110 || c.blue() > 110) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  EXPECT_GE(right - left + 1, 40);
  EXPECT_GE(bottom - top + 1, 7);

  LiveOptions().conditional = 1;
  frame.refreshMenuCaptions(nullptr);
  EXPECT_EQ(frame.menuAt(11)->title(), "Co&nd( On)");  // Alt+N opens it
  EXPECT_TRUE(frame.menuAt(11)->menuAction()->icon().isNull());
}

TEST_F(InputTest, ShortcutsAnswerFromTheStart) {
  ImageWidget* image = frame.activeImage();
  EXPECT_EQ(QApplication::activeWindow(), &frame);
  EXPECT_EQ(QApplication::focusWidget(), image);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);  // Conditional Operations
  EXPECT_EQ(LiveOptions().conditional, 0);
}

namespace {
// Where a user's Ctrl or Shift press goes before the button or the menu item it modifies:
// the picture itself, the frame around it, another image window, the histogram tool window,
// or another program (no key event reaches this one at all; the window system still gives
// the keys held with every button event).
enum class KeysTo { Picture, Frame, OtherImage, ToolWindow, OtherProgram };

const char* Name(KeysTo to) {
  switch (to) {
    case KeysTo::Picture:
      return "keys to the picture";
    case KeysTo::Frame:
      return "keys to the frame";
    case KeysTo::OtherImage:
      return "keys to another image window";
    case KeysTo::ToolWindow:
      return "keys to the histogram window";
    case KeysTo::OtherProgram:
      return "keys to another program";
  }
  return "";
}

Qt::KeyboardModifiers QtKeys(Modifiers held) {
  Qt::KeyboardModifiers m;
  if (held.ctrl) m |= Qt::ControlModifier;
  if (held.shift) m |= Qt::ShiftModifier;
  return m;
}

// The prompts asked for, by title, each accepted as it shows; a page is cancelled.
class AnsweringUi : public RecordingQtUi {
 public:
  using RecordingQtUi::RecordingQtUi;
  DialogResult ShowPrompt(Dialog1& dialog) override {
    prompts.push_back(dialog.title);
    return DialogResult::Ok;
  }
  DialogResult ShowPropertiesDialog(Dialog2&) override {
    ++pages;
    return DialogResult::Cancel;
  }
  std::vector<std::string> prompts;
  int pages = 0;
};

// Counts the Ctrl and Shift presses that reach a widget.
class ModifierPresses : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Control || key == Qt::Key_Shift) ++count;
    }
    return false;
  }
  int count = 0;
};

// Two image windows side by side, the picture in the first; every event comes as the window
// system delivers a user's: to a top-level window, which passes it on to its widgets.
class ModifiersTest : public ShownFrameTest {
 protected:
  static constexpr int kW = 100, kH = 80;
  static constexpr float kValue = 50;

  void SetUp() override {
    ShownFrameTest::SetUp();
    previous_ = SetUi(&desktop);
    picture = frame.activeImage();
    frame.OnFileNew();
    other = frame.activeImage();
    frame.client().tileSubWindows();
    QApplication::processEvents();
    picture->installEventFilter(&presses);
  }
  void TearDown() override {
    picture->removeEventFilter(&presses);
    SetUi(previous_);
    ShownFrameTest::TearDown();
  }

  CImageView& view() { return picture->view(); }

  // A kH x kW picture of one value in the first window, which is the active one.
  void Reset() {
    SetLiveDefaults();
    Flags() = CommandFlags();
    CImageView& v = view();
    v.paintMode = false;
    v.SelectOperation(int(cmd::NoOp), false);
    v.currentLayer().dim(kW, kH, cspace::kDefault);
    for (int c = 0; c < 3; ++c) v.currentLayer().plane[c].fill(kValue);
    v.currentBitmap() = DisplayBitmap(kW, kH);
    v.RefreshDisplay(false, false);
    desktop.prompts.clear();
    desktop.pages = 0;
    presses.count = 0;
    Activate(picture);
    picture->repaint();  // the view lays the picture out as it paints
  }

  void Activate(ImageWidget* image) {
    frame.client().setActiveSubWindow(qobject_cast<QMdiSubWindow*>(image->parentWidget()));
    image->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
  }

  // Sends the keys' presses where the case says; the window they went to, none for
  // another program.
  QWindow* PressKeys(KeysTo to, Modifiers held) {
    QWindow* window = frame.windowHandle();
    switch (to) {
      case KeysTo::Picture:
        break;
      case KeysTo::Frame:
        frame.setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), &frame);
        break;
      case KeysTo::OtherImage:
        Activate(other);
        EXPECT_EQ(QApplication::focusWidget(), other);
        break;
      case KeysTo::ToolWindow:
        frame.histogram().Refresh(view().currentLayer());
        window = frame.histogram().windowHandle();
        EXPECT_NE(window, nullptr);
        break;
      case KeysTo::OtherProgram:
        return nullptr;
    }
    if (held.ctrl) QTest::keyPress(window, Qt::Key_Control, Qt::ControlModifier);
    if (held.shift) QTest::keyPress(window, Qt::Key_Shift, QtKeys(held));
    return window;
  }
  static void ReleaseKeys(QWindow* window, Modifiers held) {
    if (!window) return;
    if (held.shift) QTest::keyRelease(window, Qt::Key_Shift, QtKeys({held.ctrl, false}));
    if (held.ctrl) QTest::keyRelease(window, Qt::Key_Control, Qt::NoModifier);
  }

  // The frame's window point that shows image pixel (x, y) of the picture.
  QPoint At(int x, int y) {
    const Point p = view().ImageToWindow({x, y});
    return picture->mapTo(&frame, QPoint(p.x, p.y));
  }

  // A drag with the button from image pixel (x0, y0) to (x1, y1) in ten steps, the keys
  // given with each button event.
  void Drag(Qt::MouseButton button, Modifiers held, QPoint from, QPoint to) {
    QWindow* window = frame.windowHandle();
    QTest::mouseMove(window, from);
    QTest::mousePress(window, button, QtKeys(held), from);
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(window, from + (to - from) * i / 10);
    QTest::mouseRelease(window, button, QtKeys(held), to);
  }

  // Chooses a menu item with the mouse as a user does once the keys are down: a click on
  // the picture (which makes its window the active one again), the menu's title, the item.
  void Choose(int menuPosition, int id, Modifiers held) {
    const Qt::KeyboardModifiers keys = QtKeys(held);
    QTest::mouseClick(frame.windowHandle(), Qt::LeftButton, keys, At(kW - 1, kH - 1));
    ASSERT_EQ(frame.activeImage(), picture);
    QMenu* menu = frame.menuAt(menuPosition);
    QMenuBar* bar = frame.menuBar();
    const QPoint title = bar->mapTo(&frame, bar->actionGeometry(menu->menuAction()).center());
    QTest::mousePress(frame.windowHandle(), Qt::LeftButton, keys, title);
    QTest::mouseRelease(frame.windowHandle(), Qt::LeftButton, keys, title);
    ASSERT_TRUE(menu->isVisible());
    QAction* item = nullptr;
    for (QAction* a : menu->actions()) {
      if (a->data().toInt() == id) item = a;
    }
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    const QPoint at = menu->actionGeometry(item).center();
    QTest::mouseMove(menu->windowHandle(), at);
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, keys, at);
    EXPECT_FALSE(menu->isVisible());
  }

  float Sample(int x, int y) { return view().currentLayer().plane[0].z[y][x]; }

  AnsweringUi desktop{&frame, &frame.panes()};
  ImageWidget* picture = nullptr;
  ImageWidget* other = nullptr;
  ModifierPresses presses;

 private:
  Ui* previous_ = nullptr;
};
}  // namespace

// Every mouse handler and menu choice that reads Ctrl or Shift sees the keys the user holds
// as its event comes, wherever their presses went: a Ctrl + right-drag keeps the picture and
// the rectangle, the paint regions run as the variant, the queue items ask for what the
// keys say and Ctrl makes a command the F2 operation without running it.
TEST_F(ModifiersTest, EveryHandlerSeesTheKeysHeldWhereverTheirPressWent) {
  const Modifiers none, ctrl{.ctrl = true}, shift{.shift = true}, both{true, true};
  const auto unchangedPicture = [this] {
    EXPECT_EQ(view().currentLayer().width, kW);
    EXPECT_EQ(view().currentLayer().height, kH);
    EXPECT_EQ(Sample(20, 20), kValue);
  };
  // A drag from (10, 10) to (40, 40): 31 x 31 pixels.
  const auto cropDrag = [this](Modifiers held) {
    Drag(Qt::RightButton, held, At(10, 10), At(40, 40));
  };
  const auto rectangleKept = [this, unchangedPicture] {
    unchangedPicture();
    EXPECT_EQ(view().dragStart.x, 10);
    EXPECT_EQ(view().dragStart.y, 10);
    EXPECT_EQ(view().dragEnd.x, 40);
    EXPECT_EQ(view().dragEnd.y, 40);
  };
  // Add/Subtract Constant (0.2 of the range 0 to 255) on a region painted from (10, 10) to
  // (14, 10): Ctrl takes a tenth of the constant, Shift ten times it, the middle button
  // subtracts.
  const auto paintMode = [this] {
    CImageView& v = view();
    LiveBlock<BasicParams>().addSubtractConstant = 0.2f;
    LiveBlock<MaskParams>().cursorRadius = 1;
    v.SelectOperation(int(cmd::AddSubtractConstant), true);  // as OK on its page does
    v.paintMode = true;
  };
  const auto region = [this](Qt::MouseButton button) {
    return [this, button](Modifiers held) { Drag(button, held, At(10, 10), At(14, 10)); };
  };
  const auto regionAdded = [this](float added) {
    return [this, added] {
      EXPECT_NEAR(Sample(12, 10), kValue + added, 1e-3);
      EXPECT_EQ(Sample(30, 30), kValue);  // outside the region
      EXPECT_EQ(view().currentLayer().width, kW);
      EXPECT_FALSE(view().selection.present());
    };
  };
  const auto choose = [this](int menu, CommandId id) {
    return [this, menu, id](Modifiers held) { Choose(menu, int(id), held); };
  };
  const auto asked = [this](std::vector<std::string> prompts) {
    return [this, prompts] {
      EXPECT_EQ(desktop.prompts, prompts);
      EXPECT_EQ(desktop.pages, 0);
    };
  };
  const auto selectedOnly = [this, unchangedPicture](CommandId id) {
    return [this, unchangedPicture, id] {
      unchangedPicture();
      EXPECT_EQ(view().f2OperationId, int(id));
      EXPECT_EQ(view().queueColours[0], (std::array<float, 4>{}));
    };
  };
  struct Case {
    const char* name;
    Modifiers held;
    std::function<void()> prepare;  // before the keys go down; may be empty
    std::function<void(Modifiers)> play;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"crop drag",
       none,
       {},
       cropDrag,
       [this] {
         EXPECT_EQ(view().currentLayer().width, 31);
         EXPECT_EQ(view().currentLayer().height, 31);
       }},
      {"crop drag, Ctrl", ctrl, {}, cropDrag, rectangleKept},
      {"crop drag, Ctrl+Shift", both, {}, cropDrag, rectangleKept},
      {"F2 region", none, paintMode, region(Qt::RightButton), regionAdded(51)},
      {"F2 region, Ctrl", ctrl, paintMode, region(Qt::RightButton), regionAdded(5.1f)},
      {"F2 region, Shift", shift, paintMode, region(Qt::RightButton), regionAdded(510)},
      {"F3 region, Ctrl", ctrl, paintMode, region(Qt::MiddleButton), regionAdded(-5.1f)},
      {"F3 region, Shift", shift, paintMode, region(Qt::MiddleButton), regionAdded(-510)},
      {"queue item", none, {}, choose(2, cmd::PointColor1), asked({})},
      {"queue item, Ctrl", ctrl, {}, choose(2, cmd::PointColor1), asked({"Pixel Color"})},
      {"queue item, Shift", shift, {}, choose(2, cmd::PointColor1), asked({"Indices"})},
      {"queue item, Ctrl+Shift",
       both,
       {},
       choose(2, cmd::PointColor1),
       asked({"Pixel Color", "Indices"})},
      {"Enter Average Color, Ctrl",
       ctrl,
       {},
       choose(2, cmd::EnterAverageColor),
       selectedOnly(cmd::EnterAverageColor)},
      {"Set Image to Color, Ctrl",
       ctrl,
       {},
       choose(3, cmd::SetImageToColor),
       selectedOnly(cmd::SetImageToColor)},
      {"Negative",
       none,
       {},
       choose(3, cmd::Negative),
       [this] { EXPECT_EQ(Sample(20, 20), 255 - kValue); }},
      {"Negative, Ctrl", ctrl, {}, choose(3, cmd::Negative), selectedOnly(cmd::Negative)},
  };
  for (const KeysTo to : {KeysTo::Picture, KeysTo::Frame, KeysTo::OtherImage, KeysTo::ToolWindow,
                          KeysTo::OtherProgram}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + Name(to));
      Reset();
      if (c.prepare) c.prepare();
      QWindow* keys = PressKeys(to, c.held);
      // The keys went where the case says, and only there.
      const bool held = c.held.ctrl || c.held.shift;
      EXPECT_EQ(presses.count > 0, held && to == KeysTo::Picture);
      c.play(c.held);
      ReleaseKeys(keys, c.held);
      c.check();
      EXPECT_FALSE(Flags().CtrlHeld || Flags().ShiftHeld);
      EXPECT_FALSE(Flags().CtrlVariant || Flags().ShiftVariant);
      while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    }
  }
}
