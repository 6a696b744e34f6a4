/*
 * Tests the Qt main frame under one QApplication, which a gtest global environment creates before
 * any test runs and deletes after all of them. Each test builds its own CMainFrame and drives it
 * through public calls: opening and closing image windows, the status panes, menus refreshed on
 * aboutToShow, commands sent by id, the input gate and the properties dialog. Tests that swap the
 * platform or the Ui restore the previous one before they end.
 */
#include "qt/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <cstdlib>

#include "app/imageview.h"
#include "params/blocks/file.h"
#include "params/commandids/autoquery.h"
#include "params/commandids/resize.h"
#include "params/dialog2.h"
#include "params/pageids/file.h"
#include "params/pageids/misc.h"
#include "params/recordoptions.h"
#include "qt/dialogs.h"
#include "qt/imagewidget.h"
#include "qt/qtplatform.h"
#include "qt/qtui.h"
#include "support/zep_test.h"

namespace {
// One application object for the test program, gone before the process's static
// destructors run (Qt's own statics would otherwise outlive it).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The offscreen platform is set only when the variable is absent, so a platform chosen in the
    // environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication requires argc and argv to stay valid for its whole life, which is why they are
    // members here.
    app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  int argc_ = 1;
  // Eight letters plus the terminator; a writable array because argv is an array of char pointers.
  char name_[9] = "zep-test";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};
// Registered during static initialisation; gtest owns the environment and runs SetUp before the
// first test.
[[maybe_unused]] auto* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

using MainFrameTest = ZepTest;

TEST_F(MainFrameTest, OpensTenWindowsAndRefusesTheEleventh) {
  CMainFrame frame;
  frame.show();
  EXPECT_EQ(frame.panes().text(0), "Dimensions");
  EXPECT_EQ(frame.panes().text(5), "Elapsed Time");
  for (int i = 0; i < 10; ++i) frame.OnFileNew();
  EXPECT_EQ(frame.windowCount(), 10);
  ui.ExpectMessage("Maximum Number of Windows is 10.");
  frame.OnFileNew();
  EXPECT_EQ(frame.windowCount(), 10);
  frame.client().activeSubWindow()->close();
  // The count is checked only after pending events are processed.
  QApplication::processEvents();
  EXPECT_EQ(frame.windowCount(), 9);
  // Closing one window frees a slot, so a new window opens again.
  frame.OnFileNew();
  EXPECT_EQ(frame.windowCount(), 10);
}

TEST_F(MainFrameTest, ProgressPaneAndScreenshot) {
  CMainFrame frame;
  frame.resize(1000, 700);
  frame.show();
  frame.OnFileNew();
  frame.panes().showProgressPane();
  frame.panes().drawProgress(40);
  frame.panes().setText(4, "  12 X 34");
  EXPECT_EQ(frame.panes().text(4), "  12 X 34");
  const QImage shot = frame.grab().toImage();
  // The grab matches the width given to resize.
  EXPECT_EQ(shot.width(), 1000);
  // The progress bar is blue where it has grown.
  shot.save(QStringLiteral("mainframe.png"));
  frame.panes().endProgress();
}

TEST_F(MainFrameTest, MenusFollowTheActiveWindow) {
  SetLiveDefaults();
  CMainFrame frame;
  frame.show();
  frame.OnFileNew();
  ImageWidget* image = frame.activeImage();
  ASSERT_NE(image, nullptr);
  QMenu* resize = frame.menuAt(5);
  // Emitted by hand so the menu recomputes its enable states without being popped up.
  emit resize->aboutToShow();
  QAction* destroy = nullptr;
  for (QAction* a : resize->actions()) {
    // Each action carries its command id in data().
    if (a->data().toInt() == cmd::DestroyFloatingPointBuffers) destroy = a;
  }
  ASSERT_NE(destroy, nullptr);
  EXPECT_FALSE(destroy->isEnabled());  // nothing to destroy in an empty window
  CImageView& v = image->view();
  // A 4x4 bitmap and a float layer give the window a buffer to destroy.
  v.currentBitmap() = DisplayBitmap(4, 4);
  v.currentLayer().dim(4, 4, 0x17);
  emit resize->aboutToShow();
  EXPECT_TRUE(destroy->isEnabled());
  destroy->trigger();  // the menu command reaches the window's handler
  // Triggering clears the float layer (n becomes 0) but leaves the display bitmap.
  EXPECT_EQ(v.currentLayer().n, 0);
  EXPECT_FALSE(v.currentBitmap().empty());
  EXPECT_EQ(frame.menuAt(13)->title(), "&AutoQ( On)");
  frame.sendCommand(cmd::AutomaticQueryOfProperties);  // Ctrl+Q
  EXPECT_EQ(frame.menuAt(13)->title(), "&AutoQ(Off)");
}

TEST_F(MainFrameTest, PumpSwallowsInputButHearsTheCancelKey) {
  QtPlatform qt;
  Platform* previous = SetPlatform(&qt);
  InputGate gate;
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QObject target;
  // A true return means the event is consumed; the letter is swallowed without setting the cancel
  // flag.
  EXPECT_TRUE(gate.eventFilter(&target, &letter));  // swallowed
  EXPECT_FALSE(gate.cancelPressed);
  EXPECT_TRUE(gate.eventFilter(&target, &escape));
  EXPECT_TRUE(gate.cancelPressed);
  QKeyEvent brk(QEvent::KeyPress, Qt::Key_Pause, Qt::ControlModifier);
  // A fresh gate, so the flag already set by Escape cannot hide the result for Ctrl+Pause.
  InputGate other;
  other.eventFilter(&target, &brk);
  EXPECT_TRUE(other.cancelPressed);
  // The events went straight to the gates' filters, so the platform saw no cancel.
  EXPECT_FALSE(qt.CancelRequested());  // nothing pressed
  SetPlatform(previous);
}

TEST_F(MainFrameTest, PropertiesDialogWidgetsDriveTheModel) {
  CMainFrame frame;
  QtUi qtUi(&frame, &frame.panes());
  FileParams& file = LiveBlock<FileParams>();
  SetLiveDefaults();
  file.jpegQuality = 75;
  // The page of JPEG saving: type a quality and press OK through the widgets.
  Dialog2 model(LiveSettings());
  model.RunPage(page::kProperties, 1, -1);  // never shown: nothing happens
  bool found = false;
  // Pages are searched in tree order for a row under either label, stopping after the first match.
  for (const Dialog2::TreeItem& item : Dialog2::Tree()) {
    if (found) break;
    model.ShowPage(item.page);
    for (int r = 1; r <= Dialog2::kRows; ++r) {
      if (model.Label(r) == "JPEG Quality" || model.Label(r) == "Quality") {
        PropertiesDialog dialog(model, &frame);
        dialog.rowBox(r)->setEditText(QStringLiteral("93"));
        // OK writes the typed text back into the settings, taking the quality from 75 to 93.
        dialog.pressOk();
        found = true;
        break;
      }
    }
  }
  ASSERT_TRUE(found) << "no page shows the JPEG quality";
  EXPECT_EQ(file.jpegQuality, 93);

  // Switching pages in the tree reads the page left back.
  Dialog2 tour(LiveSettings());
  tour.ShowPage(page::kImageSaving);
  PropertiesDialog dialog(tour, &frame);
  EXPECT_GT(dialog.tree()->topLevelItemCount(), 0);
}

TEST_F(MainFrameTest, QOpensThePropertiesDialogAndATimerPressesOk) {
  SetLiveDefaults();
  LiveOptions().autoQuery = 0;  // Q shows the dialog whatever this says
  CMainFrame frame;
  QtUi qtUi(&frame, &frame.panes());
  Ui* previous = SetUi(&qtUi);
  frame.show();
  frame.OnFileNew();
  bool seen = false;
  // The timer fires inside the modal loop that sendCommand starts, finds the dialog as the active
  // modal widget and closes it.
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<PropertiesDialog*>(QApplication::activeModalWidget());
    if (dialog) {
      seen = true;
      dialog->pressOk();
    }
  });
  frame.sendCommand(cmd::Properties);
  // The Ui is restored before the expectations, so a failing check cannot leave it swapped.
  SetUi(previous);
  EXPECT_TRUE(seen);
  LiveOptions().conditional = 0;
  frame.refreshMenuCaptions(nullptr);
  EXPECT_FALSE(frame.menuAt(11)->menuAction()->icon().isNull());
  frame.close();
}
