#pragma once
// A fixture for tests with real events: the main window shown, active, with one image
// window that has the focus, the way the program starts.
#include <QApplication>

#include "app/imageview.h"
#include "ops/operations.h"
#include "params/settings.h"
#include "qt/mainframe.h"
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

  // The frame builds its menus and keys from the commands bound when it is made, which is
  // before SetUp: the first test of a process would have no keys for the operations.
  struct OperationsBound {
    OperationsBound() { RegisterOperations(); }
  } bound_;
  CMainFrame frame;
};
