// The desktop as a newcomer meets it, under real events: the frame follows the window that
// has the focus as windows close, tiled or maximised; the histogram opens clear of the menu
// bar; the progress pane shows its bar alone; the menu bar answers the keyboard; and a key
// pressed as a dialog closes still reaches its command.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "image/colorspace.h"
#include "params/blocks/blur.h"
#include "params/blocks/file.h"
#include "params/commandids/basic.h"
#include "params/commandids/blur.h"
#include "params/commandids/file.h"
#include "params/commandids/internal.h"
#include "params/dialog1.h"
#include "params/dialog2.h"
#include "params/pageids/blur.h"
#include "params/pageids/file.h"
#include "params/recordoptions.h"
#include "qt/dialogs.h"
#include "qt/histogramwindow.h"
#include "qt/imagewidget.h"
#include "qt/qtui.h"
#include "shown_frame.h"

namespace {
class DesktopTest : public ShownFrameTest {
 protected:
  // Gives the active window a w x h picture and a title, as opening a file does.
  ImageWidget* Picture(int w, int h, const std::string& title) {
    ImageWidget* image = frame.activeImage();
    CImageView& v = image->view();
    v.currentLayer().dim(w, h, cspace::kDefault);
    v.currentBitmap() = DisplayBitmap(w, h);
    v.frameTitle = title;
    v.RefreshDisplay(false, false);
    return image;
  }
  // The event loop's turn after a close: the closed window is deleted as well.
  static void Settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  static QMdiSubWindow* Child(ImageWidget* image) {
    return qobject_cast<QMdiSubWindow*>(image->parentWidget());
  }
  // What the frame shows must be the focused window's own.
  void ExpectFrameShows(ImageWidget* image, int w, int h, const std::string& title) {
    Settle();
    EXPECT_EQ(frame.activeImage(), image);
    EXPECT_EQ(QApplication::focusWidget(), image);
    EXPECT_EQ(frame.windowTitle().toStdString(), "ZEP - " + title);
    EXPECT_EQ(ui.paneText[0], DimensionsText(w, h));
    EXPECT_EQ(frame.menuAt(9)->title().remove(QLatin1Char('&')).toStdString(),
              image->view().HasMask() ? "Mask( On)" : "Mask(Off)");
  }
};
}  // namespace

TEST_F(DesktopTest, TheFrameFollowsTheFocusedWindowTiledOrMaximisedAndAfterAClose) {
  // F2 destroys the float images of the window it reaches.
  LiveOptions().operationList[0] = int(cmd::DestroyBuffers);
  for (const bool tiled : {true, false}) {
    SCOPED_TRACE(tiled ? "tiled" : "maximised");
    while (frame.windowCount() < 3) frame.OnFileNew();
    std::vector<ImageWidget*> images;
    for (QMdiSubWindow* sub : frame.client().subWindowList()) {
      frame.client().setActiveSubWindow(sub);
      const int n = int(images.size());
      images.push_back(Picture(20 + n, 10 + n, "file" + std::to_string(n)));
    }
    images[1]->view().currentLayer().mask.dim(21, 11);  // one window with a mask
    images[1]->view().UpdateStatus();
    if (tiled) {
      for (QMdiSubWindow* sub : frame.client().subWindowList()) sub->showNormal();
      frame.client().tileSubWindows();
    } else {
      frame.client().activeSubWindow()->showMaximized();
    }
    for (int n : {1, 0, 2}) {
      frame.client().setActiveSubWindow(Child(images[size_t(n)]));
      ExpectFrameShows(images[size_t(n)], 20 + n, 10 + n, "file" + std::to_string(n));
    }
    // Close the active window, then one that is not active: the window left with the
    // focus is what the frame shows, and F2 goes to it.
    Child(images[2])->close();
    Settle();
    ImageWidget* left = frame.activeImage();
    ASSERT_NE(left, nullptr);
    const int n = left == images[0] ? 0 : 1;
    ExpectFrameShows(left, 20 + n, 10 + n, "file" + std::to_string(n));
    ImageWidget* other = images[size_t(1 - n)];
    Child(other)->close();
    Settle();
    ExpectFrameShows(left, 20 + n, 10 + n, "file" + std::to_string(n));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    EXPECT_FALSE(left->view().HasFloat());
    Child(left)->close();
    Settle();
    EXPECT_EQ(frame.windowTitle(), "ZEP");
    EXPECT_EQ(ui.paneText[0], "Dimensions");
  }
}

TEST_F(DesktopTest, TheHistogramOpensBesideTheMenuBarAndStaysWhereItIsMoved) {
  const QRect screen = frame.screen()->availableGeometry();
  frame.setGeometry(screen);
  QApplication::processEvents();
  CImageView& v = Picture(8, 8, "grey")->view();
  frame.sendCommand(cmd::Histogram);  // F8
  HistogramWindow& histogram = frame.histogram();
  ASSERT_TRUE(histogram.isVisible());
  const QRect placed = histogram.frameGeometry();
  const QRect bar(frame.menuBar()->mapToGlobal(QPoint(0, 0)), frame.menuBar()->size());
  const QRect client(frame.client().mapToGlobal(QPoint(0, 0)), frame.client().size());
  EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
  EXPECT_FALSE(placed.intersects(bar));
  EXPECT_TRUE(client.intersects(placed));
  EXPECT_EQ(QApplication::focusWidget(), frame.activeImage());
  // Moved by the user, hidden by F8 and shown again: it comes back where it was put.
  histogram.move(screen.topLeft() + QPoint(40, 300));
  const QPoint moved = histogram.pos();
  frame.sendCommand(cmd::Histogram);
  ASSERT_FALSE(histogram.isVisible());
  v.currentLayer().dim(8, 8, cspace::kDefault);
  frame.sendCommand(cmd::Histogram);
  ASSERT_TRUE(histogram.isVisible());
  EXPECT_EQ(histogram.pos(), moved);
}

TEST_F(DesktopTest, TheProgressPaneShowsTheBarAloneWhileACommandRuns) {
  StatusPanes& panes = frame.panes();
  panes.setText(5, QStringLiteral("88.88 secs, 1.48 mins., 0.02 hrs., 0.00 days"));
  panes.showProgressPane();
  panes.drawProgress(30);
  QWidget* pane = frame.statusBar()->findChildren<ProgressPane*>().value(0);
  ASSERT_NE(pane, nullptr);
  const QImage shot = pane->grab().toImage();
  // Right of the 90-pixel bar (and inside the pane's frame) nothing but the background.
  const QColor background = shot.pixelColor(shot.width() - 4, shot.height() / 2);
  int strokes = 0;
  for (int y = 3; y < shot.height() - 3; ++y) {
    for (int x = 95; x < shot.width() - 3; ++x) strokes += shot.pixelColor(x, y) != background;
  }
  EXPECT_EQ(strokes, 0);
  EXPECT_EQ(shot.pixelColor(45, shot.height() / 2), QColor(0, 0, 255));
  // Afterwards the pane reads its text again.
  panes.endProgress();
  const QImage after = pane->grab().toImage();
  int ink = 0;
  for (int y = 0; y < after.height(); ++y) {
    for (int x = 95; x < after.width() - 3; ++x) ink += after.pixelColor(x, y) != background;
  }
  EXPECT_GT(ink, 0);
}

TEST_F(DesktopTest, TheMenuBarAnswersTheKeyboardAndTheCommandKeysStay) {
  QWidget* image = QApplication::focusWidget();
  ASSERT_EQ(image, frame.activeImage());
  // Alt alone opens the first menu; the arrows go on to the next one.
  QTest::keyPress(image, Qt::Key_Alt, Qt::AltModifier);
  QTest::keyRelease(image, Qt::Key_Alt, Qt::NoModifier);
  ASSERT_TRUE(frame.menuAt(0)->isVisible());
  QTest::keyClick(frame.menuAt(0), Qt::Key_Right);
  EXPECT_TRUE(frame.menuAt(1)->isVisible());
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  frame.takeFocus();
  // Alt with another key is that key's: Alt+1 is a command, not the menu.
  QTest::keyPress(frame.activeImage(), Qt::Key_Alt, Qt::AltModifier);
  QTest::keyClick(frame.activeImage(), Qt::Key_1, Qt::AltModifier);
  QTest::keyRelease(frame.activeImage(), Qt::Key_Alt, Qt::NoModifier);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  // Every title has its own letter, and Alt with it opens that menu from the image window
  // (whose loss of the focus to the menu bar updates the captions on the way).
  QString letters;
  for (int n = 0; n < 17; ++n) {
    const QString title = frame.menuAt(n)->title();
    const qsizetype at = title.indexOf(QLatin1Char('&'));
    ASSERT_GE(at, 0) << n;
    const QChar letter = title[at + 1].toUpper();
    letters += letter;
    frame.takeFocus();
    QTest::keyClick(frame.activeImage(), Qt::Key(letter.unicode()), Qt::AltModifier);
    EXPECT_TRUE(frame.menuAt(n)->isVisible()) << title.toStdString();
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }
  for (QChar c : letters) EXPECT_EQ(letters.count(c), 1) << letters.toStdString();
  // The plain letters and F10 are still the commands' keys: F12 toggles Cond.
  frame.takeFocus();
  const uint8_t conditional = LiveOptions().conditional;
  QTest::keyClick(frame.activeImage(), Qt::Key_F12);
  EXPECT_NE(LiveOptions().conditional, conditional);
  QTest::keyClick(frame.activeImage(), Qt::Key_F10);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(DesktopTest, AKeyPressedAsADialogClosesReachesItsCommand) {
  QtUi desktop(&frame, &frame.panes());
  Ui* previous = SetUi(&desktop);
  CImageView& v = frame.activeImage()->view();
  // Shift+D (Show Difference) needs float data in the second layer.
  for (int layer : {0, 1}) {
    v.layers[size_t(layer)].dim(6, 4, cspace::kDefault);
    v.bitmaps[size_t(layer)] = DisplayBitmap(6, 4);
  }
  const std::vector<std::pair<const char*, std::function<void()>>> dialogs = {
      {"message box", [&] { desktop.MessageBox("Done.", "", MessageStyle{}); }},
      {"prompt",
       [&] {
         Dialog1 prompt;
         prompt.title = "Crop";
         desktop.ShowPrompt(prompt);
       }},
      {"properties",
       [&] {
         Dialog2 page(LiveSettings());
         page.ShowPage(page::kImageSaving);
         desktop.ShowPropertiesDialog(page);
       }},
      {"file dialog",
       [&] {
         desktop.OpenFileDialog({"PNG|*.png|", 1, "", ""});
       }},
  };
  for (const auto& [kind, show] : dialogs) {
    SCOPED_TRACE(kind);
    bool seen = false;
    QTimer::singleShot(50, &frame, [&] {
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        seen = true;
        dialog->close();
      }
    });
    show();
    EXPECT_TRUE(seen);
    // The window manager has not given the frame its activation back yet: another window
    // holds it while the key arrives at the image window.
    {
      QWidget elsewhere;
      elsewhere.show();
      elsewhere.activateWindow();
      QApplication::processEvents();
      ASSERT_NE(QApplication::activeWindow(), &frame);
      const bool before = v.showDifference;
      QTest::keyClick(frame.activeImage(), Qt::Key_D, Qt::ShiftModifier);
      EXPECT_NE(v.showDifference, before);
    }
    frame.takeFocus();
  }
  SetUi(previous);
}

TEST_F(DesktopTest, ARowKeepsWhatIsTypedAndEnterAcceptsThePageInOnePress) {
  QtUi desktop(&frame, &frame.panes());
  Ui* previous = SetUi(&desktop);
  const BlurParams& blur = LiveBlock<BlurParams>();
  struct Case {
    const char* name;
    PageId page;
    int row;
    const char* typed;  // typed over the row's text; null: the row is reached by Tab alone
    bool tabAfter;      // Tab leaves the row before Enter
    bool pick;          // the second entry of the row's list is picked with the arrows
    const char* shown;  // the row's text when Enter is pressed
    std::function<double()> stored;
    double expected;
  };
  const std::vector<Case> cases = {
      {"Sx, Enter", page::kGaussianBlur, 1, "3", false, false, "3", [&] { return blur.gaussianSx; },
       3},
      {"Sx, Tab", page::kGaussianBlur, 1, "3", true, false, "3", [&] { return blur.gaussianSx; },
       3},
      {"Iterations, Enter", page::kIsophoteSmoothing, 1, "3", false, false, "3",
       [&] { return blur.isophoteIterations; }, 3},
      {"Threshold, Tab", page::kXsharpen, 3, "2", true, false, "2",
       [&] { return blur.xsharpenThreshold; }, 2},
      {"Coefficient reached by Tab", page::kIsophoteSmoothing, 2, nullptr, false, false, "0.200000",
       [&] { return blur.isophoteCoefficient; }, 0.2f},
      // A flag row's text is exact: a case-blind match must not make it "True".
      {"flag in lower case", page::kMedian, 3, "true", true, false, "true",
       [&] { return blur.medianMaskedInput; }, 0},
      {"Sx picked from the list", page::kGaussianBlur, 1, nullptr, false, true, "0.5",
       [&] { return blur.gaussianSx; }, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QApplication::processEvents();  // the frame's activation, before the dialog's
    SetLiveDefaults();
    Dialog2 page(LiveSettings());
    page.ShowPage(c.page);
    bool open = true;
    QString shown;
    DialogResult result = DialogResult::Cancel;
    ASSERT_TRUE(PlayPage(
        desktop, page,
        [&](PropertiesDialog& dialog) {
          QComboBox* box = dialog.rowBox(c.row);
          QLineEdit* edit = box->lineEdit();
          if (c.typed) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromUtf8(c.typed));
            if (c.tabAfter) QTest::keyClick(edit, Qt::Key_Tab);
          } else if (c.pick) {
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);  // opens the list
            QTest::keyClick(KeyTarget(), Qt::Key_Down);
            QTest::keyClick(KeyTarget(), Qt::Key_Return);
          } else {
            dialog.rowBox(c.row - 1)->lineEdit()->setFocus();
            QTest::keyClick(KeyTarget(), Qt::Key_Tab);
          }
          EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
          shown = box->currentText();
          QTest::keyClick(KeyTarget(), Qt::Key_Return);
          open = dialog.isVisible();
        },
        &result));
    EXPECT_EQ(shown.toStdString(), c.shown);
    EXPECT_FALSE(open);
    EXPECT_EQ(result, DialogResult::Ok);
    EXPECT_FLOAT_EQ(float(c.stored()), float(c.expected));
  }
  SetUi(previous);
}

namespace {
// Plays keys on whatever has the focus, word by word: "Tab", "Backtab", "Enter", "Space"
// and "Escape" are those keys, any other word is typed.
void PlayKeys(const std::string& words) {
  std::vector<std::string> keys;
  for (const QString& w :
       QString::fromStdString(words).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    keys.push_back(w.toStdString());
  }
  const std::map<std::string, Qt::Key> named = {{"Tab", Qt::Key_Tab},
                                                {"Backtab", Qt::Key_Backtab},
                                                {"Enter", Qt::Key_Return},
                                                {"Space", Qt::Key_Space},
                                                {"Escape", Qt::Key_Escape}};
  for (const std::string& k : keys) {
    QWidget* target = KeyTarget();
    if (!target) return;
    const auto it = named.find(k);
    if (it == named.end()) {
      QTest::keyClicks(target, QString::fromStdString(k));
    } else {
      QTest::keyClick(target, it->second,
                      it->second == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    }
  }
}

QPushButton* Button(QWidget* dialog, const char* text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (b->text().remove(QLatin1Char('&')) == QLatin1String(text)) return b;
  }
  return nullptr;
}
}  // namespace

// The keyboard alone, from the row the page opens on: what is typed is what is stored, in
// one Enter, wherever Tab has left the focus, but for Cancel; Space presses a button.
TEST_F(DesktopTest, TabAndEnterOnAPageAcceptWhatIsTypedInOnePress) {
  QtUi desktop(&frame, &frame.panes());
  Ui* previous = SetUi(&desktop);
  struct Case {
    const char* name;
    PageId page;
    const char* keys;  // up to the first Enter, which must end the dialog
    DialogResult result;
    std::function<std::pair<double, double>()> stored;
    std::pair<double, double> expected;
  };
  const auto blur = [&] {
    return std::pair<double, double>(LiveBlock<BlurParams>().gaussianSx,
                                     LiveBlock<BlurParams>().gaussianSy);
  };
  const auto png = [&] {
    return std::pair<double, double>(LiveBlock<FileParams>().pngBitDepth,
                                     LiveBlock<FileParams>().pngCompressionLevel);
  };
  const std::vector<Case> cases = {
      {"blur: Tab onto OK",
       page::kGaussianBlur,
       "5 Tab 5 Tab Enter",
       DialogResult::Ok,
       blur,
       {5, 5}},
      {"blur: Enter in the row",
       page::kGaussianBlur,
       "5 Tab 5 Enter",
       DialogResult::Ok,
       blur,
       {5, 5}},
      {"blur: Enter on Restore Defaults",
       page::kGaussianBlur,
       "5 Tab 5 Tab Tab Tab Enter",
       DialogResult::Ok,
       blur,
       {5, 5}},
      {"blur: Enter on Restore All Defaults",
       page::kGaussianBlur,
       "5 Tab 5 Backtab Backtab Backtab Enter",
       DialogResult::Ok,
       blur,
       {5, 5}},
      {"blur: Enter on the tree",
       page::kGaussianBlur,
       "5 Tab 5 Backtab Backtab Enter",
       DialogResult::Ok,
       blur,
       {5, 5}},
      {"blur: Enter on Cancel",
       page::kGaussianBlur,
       "5 Tab 5 Tab Tab Enter",
       DialogResult::Cancel,
       blur,
       {1, 1}},
      {"blur: Space on Restore Defaults",
       page::kGaussianBlur,
       "5 Tab 5 Tab Tab Tab Space Enter",
       DialogResult::Ok,
       blur,
       {1, 1}},
      {"Save As PNG", page::kPng, "16 Tab 9 Tab Enter", DialogResult::Ok, png, {16, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QApplication::processEvents();  // the frame's activation, before the dialog's
    SetLiveDefaults();
    LiveBlock<FileParams>().pngCompressionLevel = 6;  // so that typing 9 is seen
    Dialog2 page(LiveSettings());
    page.ShowPage(c.page);
    bool open = true;
    DialogResult result = DialogResult::Cancel;
    ASSERT_TRUE(PlayPage(
        desktop, page,
        [&](PropertiesDialog& dialog) {
          EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.rowBox(1)->hasFocus(); }));
          PlayKeys(c.keys);
          open = dialog.isVisible();
        },
        &result));
    EXPECT_FALSE(open);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(c.stored(), c.expected);
  }
  SetUi(previous);
}

// Save As from the keyboard: the name, then the PNG page answered with 16, Tab, 9, Tab and
// one Enter, writes a 16-bit file.
TEST_F(DesktopTest, SaveAsWithTheKeyboardWritesTheBitDepthTyped) {
  QtUi desktop(&frame, &frame.panes());
  Ui* previous = SetUi(&desktop);
  LiveOptions().autoQuery = 1;
  Picture(6, 4, "photo");
  const std::filesystem::path out = home / "out.png";
  int files = 0, pages = 0;
  bool pageClosed = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, &frame, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      ++files;
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
          ->setText(QString::fromStdString(out.string()));
      QMetaObject::invokeMethod(dialog, "accept");
    } else if (auto* page = qobject_cast<PropertiesDialog*>(modal)) {
      ++pages;
      page->activateWindow();
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == page; }));
      EXPECT_TRUE(QTest::qWaitFor([&] { return page->rowBox(1)->hasFocus(); }));
      PlayKeys("16 Tab 9 Tab Enter");
      pageClosed = !page->isVisible();
      if (!pageClosed) page->reject();
    }
  });
  answer.start(50);
  frame.sendCommand(cmd::SaveImageAs);
  answer.stop();
  EXPECT_EQ(files, 1);
  EXPECT_EQ(pages, 1);
  EXPECT_TRUE(pageClosed);
  std::ifstream written(out, std::ios::binary);
  std::string head(26, '\0');
  written.read(head.data(), 26);
  ASSERT_TRUE(written) << out;
  EXPECT_EQ(head.substr(12, 4), "IHDR");
  EXPECT_EQ(int(uint8_t(head[24])), 16);  // the bit depth of the header
  SetUi(previous);
}

// Tab goes round every control once and comes back to the first row; Shift+Tab goes the
// same way back. The rows the page leaves empty are passed over.
TEST_F(DesktopTest, TabGoesRoundEveryControlOfThePageOnce) {
  QtUi desktop(&frame, &frame.panes());
  Ui* previous = SetUi(&desktop);
  QApplication::processEvents();
  Dialog2 page(LiveSettings());
  page.ShowPage(page::kGaussianBlur);  // two rows
  std::vector<std::string> forward, backward;
  ASSERT_TRUE(PlayPage(desktop, page, [&](PropertiesDialog& dialog) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.rowBox(1)->hasFocus(); }));
    const std::vector<std::pair<QWidget*, std::string>> controls = {
        {dialog.rowBox(1), "row 1"},
        {dialog.rowBox(2), "row 2"},
        {Button(&dialog, "OK"), "OK"},
        {Button(&dialog, "Cancel"), "Cancel"},
        {Button(&dialog, "Restore Defaults"), "Restore Defaults"},
        {Button(&dialog, "Restore All Defaults"), "Restore All Defaults"},
        {dialog.tree(), "tree"}};
    const auto focused = [&] {
      const QWidget* f = QApplication::focusWidget();
      for (const auto& [w, name] : controls) {
        if (w && f && (w == f || w->isAncestorOf(f))) return name;
      }
      return std::string("elsewhere");
    };
    for (size_t i = 0; i < controls.size(); ++i) {
      QTest::keyClick(KeyTarget(), Qt::Key_Tab);
      forward.push_back(focused());
    }
    for (size_t i = 0; i < controls.size(); ++i) {
      QTest::keyClick(KeyTarget(), Qt::Key_Backtab, Qt::ShiftModifier);
      backward.push_back(focused());
    }
  }));
  EXPECT_EQ(forward, (std::vector<std::string>{"row 2", "OK", "Cancel", "Restore Defaults",
                                               "Restore All Defaults", "tree", "row 1"}));
  EXPECT_EQ(backward, (std::vector<std::string>{"tree", "Restore All Defaults", "Restore Defaults",
                                                "Cancel", "OK", "row 2", "row 1"}));
  SetUi(previous);
}

// Delete asks before the window's file goes to the trash: Escape and No keep it; Yes
// moves it to the desktop's trash (here one in the test's own folder), the picture stays
// and the status says where the file went.
TEST_F(DesktopTest, DeleteAsksBeforeTheFileGoesToTheTrash) {
  QtUi desktop(&frame, &frame.panes());
  Ui* previous = SetUi(&desktop);
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / "data").string()));
  const std::filesystem::path file = home / "t.png";
  std::ofstream(file) << "a picture";
  ImageWidget* image = Picture(6, 4, "t.png");
  CImageView& v = image->view();
  v.filePath = file.string();
  v.filePresent = true;
  struct Case {
    const char* name;
    QMessageBox::StandardButton pressed;  // with Space; none: the key alone
    Qt::Key key;
    bool moved;
  };
  for (const Case& c : {Case{"Escape", QMessageBox::NoButton, Qt::Key_Escape, false},
                        Case{"No", QMessageBox::No, Qt::Key_Space, false},
                        Case{"Enter", QMessageBox::NoButton, Qt::Key_Return, true}}) {
    SCOPED_TRACE(c.name);
    frame.takeFocus();
    QApplication::processEvents();
    QString asked;
    QTimer::singleShot(50, &frame, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      asked = box->text();
      box->activateWindow();
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == box; }));
      QWidget* target = box;
      if (c.pressed != QMessageBox::NoButton) {
        target = box->button(c.pressed);
        target->setFocus();
      }
      QTest::keyClick(target, c.key);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !box->isVisible(); }));
      if (box->isVisible()) box->reject();
    });
    QTest::keyClick(frame.activeImage(), Qt::Key_Delete);
    EXPECT_EQ(asked.toStdString(), "Move t.png to the trash?");
    EXPECT_EQ(std::filesystem::exists(file), !c.moved);
    EXPECT_EQ(v.filePresent, !c.moved);
  }
  const std::filesystem::path trashed = home / "data" / "Trash" / "files" / "t.png";
  EXPECT_TRUE(std::filesystem::exists(trashed));
  EXPECT_EQ(v.currentLayer().width, 6);  // the picture stays
  EXPECT_EQ(frame.panes().text(4).toStdString(), "t.png moved to " + trashed.string());
  if (hadDataHome) {
    qputenv("XDG_DATA_HOME", dataHome);
  } else {
    qunsetenv("XDG_DATA_HOME");
  }
  SetUi(previous);
}

TEST_F(DesktopTest, AnOpenMenuTakesItsOwnLettersBeforeTheCommandKeys) {
  // A picture, so that the commands of the same letters would run: T is Isophote
  // Smoothing, N Median and A Save As, each opening a dialog the scripted Ui does not
  // expect.
  frame.OnFileNew();
  Picture(16, 12, "photo");
  for (QMdiSubWindow* sub : frame.client().subWindowList()) sub->showNormal();
  frame.client().cascadeSubWindows();
  frame.takeFocus();
  QString about;
  struct Case {
    const char* name;
    Qt::Key menu, item;
    std::function<bool()> done;
  };
  const auto tiled = [&] {
    const QList<QMdiSubWindow*> subs = frame.client().subWindowList();
    return subs.size() == 2 && !subs[0]->geometry().intersects(subs[1]->geometry());
  };
  const std::vector<Case> cases = {
      {"Window, Tile", Qt::Key_W, Qt::Key_T, tiled},
      {"Help, About", Qt::Key_H, Qt::Key_A, [&] { return about == "About ZEP"; }},
      {"File, New", Qt::Key_F, Qt::Key_N, [&] { return frame.windowCount() == 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame.takeFocus();
    QTest::keyClick(frame.activeImage(), c.menu, Qt::AltModifier);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QTimer::singleShot(50, &frame, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        about = box->windowTitle();
        box->close();
      }
    });
    QTest::keyClick(KeyTarget(), c.item);
    EXPECT_TRUE(c.done());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  }
}

// Not only letters: the frame's shifted and keypad keys, Enter and the arrows belong to an
// open menu or list too. Each of them (but the plain arrows) is a frame key, as pressing
// it on the image window shows first.
TEST_F(DesktopTest, AnOpenMenuOrListHoldsTheSymbolKeypadEnterAndArrowKeys) {
  Picture(16, 12, "photo");
  QObject watching;
  std::vector<std::string> fired;
  for (QAction* action : frame.actions()) {
    QObject::connect(action, &QAction::triggered, &watching, [&fired, action] {
      fired.push_back(action->shortcut().toString().toStdString());
    });
  }
  struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Runs a command when pressed on the image window. A symbol typed with Shift does so
    // only where the keyboard's layout tells the toolkit which key it is on, which the
    // screenless platform of the tests has none of: it is not tried alone.
    bool frameKey;
  };
  const std::vector<Key> keys = {
      {"<", Qt::Key_Less, Qt::NoModifier, true},
      {">", Qt::Key_Greater, Qt::NoModifier, true},
      {"Shift+<", Qt::Key_Less, Qt::ShiftModifier, false},
      {"Shift+>", Qt::Key_Greater, Qt::ShiftModifier, false},
      {"keypad +", Qt::Key_Plus, Qt::KeypadModifier, true},
      {"keypad -", Qt::Key_Minus, Qt::KeypadModifier, true},
      {"Enter", Qt::Key_Return, Qt::NoModifier, true},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
      {"Down", Qt::Key_Down, Qt::NoModifier, false},
      {"Up", Qt::Key_Up, Qt::NoModifier, false},
      {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, true},
      {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, true},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.name);
    frame.takeFocus();
    fired.clear();
    QTest::keyClick(frame.activeImage(), k.key, k.modifiers);
    if (k.frameKey) {
      EXPECT_FALSE(fired.empty());
    }
  }

  // A menu of the frame, opened again whenever a key closed it.
  for (const Key& k : keys) {
    SCOPED_TRACE(std::string("menu: ") + k.name);
    if (!QApplication::activePopupWidget()) {
      frame.takeFocus();
      QTest::keyClick(frame.activeImage(), Qt::Key_W, Qt::AltModifier);
    }
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    fired.clear();
    QTest::keyClick(KeyTarget(), k.key, k.modifiers);
    EXPECT_EQ(fired, std::vector<std::string>{});
  }
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();

  // The list of a properties row.
  QtUi desktop(&frame, &frame.panes());
  Ui* previous = SetUi(&desktop);
  frame.takeFocus();
  QApplication::processEvents();
  Dialog2 page(LiveSettings());
  page.ShowPage(page::kGaussianBlur);
  bool stayed = true;
  EXPECT_TRUE(PlayPage(desktop, page, [&](PropertiesDialog& dialog) {
    for (const Key& k : keys) {
      SCOPED_TRACE(std::string("list: ") + k.name);
      if (!QApplication::activePopupWidget()) {
        dialog.rowBox(1)->setFocus();
        QTest::keyClick(KeyTarget(), Qt::Key_Down, Qt::AltModifier);
      }
      ASSERT_NE(QApplication::activePopupWidget(), nullptr);
      fired.clear();
      QTest::keyClick(KeyTarget(), k.key, k.modifiers);
      EXPECT_EQ(fired, std::vector<std::string>{});
      stayed = stayed && dialog.isVisible();  // the list takes its Enter
    }
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }));
  EXPECT_TRUE(stayed);
  SetUi(previous);
}

TEST_F(DesktopTest, PixelInfoShowsTheClickedPixelAsACommandLeavesIt) {
  LiveOptions().autoQuery = 0;
  ImageWidget* image = Picture(8, 6, "photo");
  CImageView& v = image->view();
  fpbuffer& layer = v.currentLayer();
  for (int i = 0; i < layer.width * layer.height; ++i) {
    const int column = i % 8, row = i / 8;  // no straight ramp, which a blur would keep
    layer.plane[0].x[i] = float(3 * column * column);
    layer.plane[1].x[i] = float(40 + 20 * (row % 2));
    layer.plane[2].x[i] = 200;
  }
  v.RefreshDisplay(false, false);
  image->repaint();
  const Point at = v.ImageToWindow({2, 3});
  const QPoint pixel(at.x, at.y);
  QTest::mouseClick(image, Qt::LeftButton, Qt::NoModifier, pixel);
  const std::string clicked = ui.paneText[4];
  ASSERT_EQ(clicked, "  (2, 3) [12, 60, 200] (12.00, 60.00, 200.00)");
  for (const CommandId id : {cmd::Negative, cmd::GaussianBlur}) {
    SCOPED_TRACE(int(id));
    const std::string before = ui.paneText[4];
    frame.sendCommand(id);
    // What a new click on the same pixel reads is what the pane shows already.
    const std::string shown = ui.paneText[4];
    EXPECT_NE(shown, before);
    QTest::mouseClick(image, Qt::LeftButton, Qt::NoModifier, pixel);
    EXPECT_EQ(shown, ui.paneText[4]);
  }
}

TEST_F(DesktopTest, CascadeKeepsEachWindowAtItsPicturesSizeWhereItFits) {
  const QSize area = frame.client().viewport()->size();
  frame.OnFileNew();
  Picture(200, 120, "small");
  frame.OnFileNew();
  Picture(area.width() * 2, 90, "wide");
  frame.OnFileNew();  // no picture
  ImageWidget* last = frame.activeImage();
  for (const bool afterTile : {false, true}) {
    SCOPED_TRACE(afterTile ? "after Tile" : "from the start");
    if (afterTile) frame.client().tileSubWindows();
    frame.menuAt(15)->actions().value(0)->trigger();  // Window > Cascade
    QApplication::processEvents();
    std::map<std::string, QSize> shown;
    QList<QPoint> places;
    for (QMdiSubWindow* sub : frame.client().subWindowList()) {
      EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(sub->geometry()));
      shown[sub->windowTitle().toStdString()] = sub->widget()->size();
      places.push_back(sub->pos());
    }
    EXPECT_EQ(shown["small"], QSize(200, 120));
    EXPECT_EQ(shown["wide"].height(), 90);
    EXPECT_GT(shown["wide"].width(), area.width() / 2);  // as wide as the cascade lets it be
    EXPECT_GE(shown["Untitled"].width(), 320);           // the new window's size, or what fits
    EXPECT_GE(shown["Untitled"].height(), 240);
    std::set<std::pair<int, int>> distinct;
    for (const QPoint& p : places) distinct.insert({p.x(), p.y()});
    EXPECT_EQ(distinct.size(), size_t(places.size()));
    EXPECT_EQ(frame.activeImage(), last);
  }
}
