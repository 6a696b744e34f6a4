#pragma once
// A fixture for tests with real events: the main window shown, active, with one image
// window that has the focus, the way the program starts.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/imageview.h"
#include "ops/operations.h"
#include "params/dialog2.h"
#include "qt/dialogs.h"
#include "qt/mainframe.h"
#include "qt/qtui.h"
#include "support/zep_test.h"

// Where a key typed now goes: to an open popup's focus widget (a menu, a list), else to
// the widget with the focus.
inline QWidget* KeyTarget() {
  if (QWidget* popup = QApplication::activePopupWidget()) {
    return popup->focusWidget() ? popup->focusWidget() : popup;
  }
  return QApplication::focusWidget();
}

class ShownFrameTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    frame.resize(1000, 700);
    frame.show();
    frame.OnFileNew();
    frame.takeFocus();
    QApplication::processEvents();
  }
  void TearDown() override {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    ZepTest::TearDown();
  }

  // Shows page in the desktop's properties dialog and plays the user on it once the window
  // manager has activated it; a dialog still open afterwards is cancelled. Whether the
  // dialog showed; result gets what it returned.
  bool PlayPage(QtUi& desktop, Dialog2& page, const std::function<void(PropertiesDialog&)>& play,
                DialogResult* result = nullptr) {
    bool played = false;
    QTimer::singleShot(50, &frame, [&] {
      auto* dialog = qobject_cast<PropertiesDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      played = true;
      dialog->activateWindow();  // as the window manager does
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
      play(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    const DialogResult shown = desktop.ShowPropertiesDialog(page);
    if (result) *result = shown;
    return played;
  }

  // The frame builds its menus and keys from the commands bound when it is made, which is
  // before SetUp: the first test of a process would have no keys for the operations.
  struct OperationsBound {
    OperationsBound() { RegisterOperations(); }
  } bound_;
  CMainFrame frame;
};
