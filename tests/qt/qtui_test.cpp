// The desktop Ui's dialogs as a user meets them: a file dialog leaves nothing behind (no
// folder model rescanning, no completion popup, no lost focus), and the Print to File
// chooser is silent when cancelled and completes a bare name.
#include "qt/qtui.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "app/framemodel.h"
#include "app/print.h"
#include "params/commandids/file.h"
#include "params/commandids/help.h"
#include "params/dialog1.h"
#include "params/recordoptions.h"
#include "qt/imagewidget.h"
#include "recording_ui.h"
#include "shown_frame.h"

namespace {
class QtUiTest : public ShownFrameTest {
 protected:
  void SetUp() override {
    ShownFrameTest::SetUp();
    previous = SetUi(&desktop);
  }
  void TearDown() override {
    SetUi(previous);
    ShownFrameTest::TearDown();
  }

  // Plays the user on the next file dialog once it shows; a dialog that never shows, or
  // stays open, fails the test instead of waiting for ever.
  void OnFileDialog(std::function<void(QFileDialog&)> user) {
    QTimer::singleShot(50, &frame, [this, user] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        ADD_FAILURE() << "no file dialog";
        return;
      }
      seen = true;
      user(*dialog);
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog is still open";
        dialog->reject();
      }
    });
  }

  // Qt objects of the kinds a file dialog leaves behind, anywhere in the program.
  template <class T>
  static int Alive() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      n += int(w->findChildren<T*>().size()) + (qobject_cast<T*>(w) ? 1 : 0);
    }
    return n + int(qApp->findChildren<T*>().size());
  }

  RecordingQtUi desktop{&frame, &frame.panes()};
  Ui* previous = nullptr;
  bool seen = false;
};
}  // namespace

TEST_F(QtUiTest, AClosedFileDialogLeavesNoModelNoPopupAndTheFocusOnTheImage) {
  ImageWidget* image = frame.activeImage();
  ASSERT_NE(image, nullptr);
  std::ofstream(home / "alpha.png") << "x";
  std::ofstream(home / "alpine.png") << "x";
  const QString folder = QString::fromStdString(home.string());
  bool popupShown = false;
  // The user types the start of a path, so that its completion list drops down, and
  // leaves with the list still open.
  OnFileDialog([&](QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(folder);
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, folder + QStringLiteral("/al"));
    QTest::qWait(300);  // the folder model fills the list from its own thread
    popupShown = QApplication::activePopupWidget() != nullptr;
    dialog.reject();
  });
  const FileDialogAnswer answer = AskFileToOpen(DocumentKind::Picture, {"PNG|*.png|", 1, "", ""});
  EXPECT_TRUE(seen);
  EXPECT_TRUE(popupShown);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(Alive<QFileDialog>(), 0);
  EXPECT_EQ(Alive<QFileSystemModel>(), 0);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), image);
  // So the next key reaches the menus at once: F12, Conditional Operations.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
  EXPECT_EQ(LiveOptions().conditional, 0);

  // The next open dialog starts in the folder the last one was left in.
  seen = false;
  QString start;
  OnFileDialog([&](QFileDialog& dialog) {
    start = dialog.directory().absolutePath();
    dialog.reject();
  });
  AskFileToOpen(DocumentKind::Picture, {"PNG|*.png|", 1, "", ""});
  EXPECT_TRUE(seen);
  EXPECT_EQ(start, folder);
}

TEST_F(QtUiTest, PrintToFileChooserIsSilentWhenCancelledAndCompletesABareName) {
  if (QPrinter(QPrinter::HighResolution).outputFormat() != QPrinter::PdfFormat) {
    GTEST_SKIP() << "this desktop has a printer: there is no file to choose";
  }
  CImageView& v = frame.activeImage()->view();
  v.currentBitmap() = DisplayBitmap(30, 20);
  LastPageSetup() = PageSetup{500, 500, 500, 500, 200, 200, 200, 200, 4000, 3000, 50, 50};
  LiveOptions().soundOnCompletion = 1;
  FlagScope f2(Flags().F2Active, true);  // the last page setup, no dialogs before the chooser

  OnFileDialog([](QFileDialog& dialog) { dialog.reject(); });
  v.Dispatch(cmd::PrintImage);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(desktop.messages.empty()) << desktop.messages.front();
  EXPECT_TRUE(desktop.sounds.empty());
  EXPECT_EQ(v.elapsedText, "");

  seen = false;
  const QString folder = QString::fromStdString(home.string());
  OnFileDialog([&](QFileDialog& dialog) {
    dialog.setDirectory(folder);
    // Typed, as a user does: selectFile leaves the name field alone once it has the focus.
    dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("sheet"));
    QMetaObject::invokeMethod(&dialog, "accept");
  });
  Flags().F2Active = true;
  v.Dispatch(cmd::PrintImage);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(desktop.messages.empty()) << desktop.messages.front();
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/sheet.pdf")));
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/sheet")));
  EXPECT_EQ(desktop.sounds.size(), 1u);
  EXPECT_EQ(Alive<QFileDialog>(), 0);
}

TEST_F(QtUiTest, TheWindowUnderAClosedDialogIsPaintedBeforeTheCommandGoesOn) {
  // Counts the image window's paints.
  struct PaintCounter : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
    int paints = 0;
  } counter;
  frame.activeImage()->installEventFilter(&counter);
  QTimer::singleShot(50, &frame, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seen = true;
    counter.paints = 0;
    dialog->reject();
  });
  Dialog1 prompt;
  prompt.title = "Crop";
  EXPECT_EQ(desktop.ShowPrompt(prompt), DialogResult::Cancel);
  EXPECT_TRUE(seen);
  // Painted already, without the event loop that a long command keeps away.
  EXPECT_GT(counter.paints, 0);
  EXPECT_EQ(QApplication::focusWidget(), frame.activeImage());
  frame.activeImage()->removeEventFilter(&counter);
}

TEST_F(QtUiTest, TheSaveDialogShowsTheNameWithItsOwnExtensionCase) {
  const std::string proposed = (home / "name.png").string();
  QString shown;
  OnFileDialog([&](QFileDialog& dialog) {
    shown = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
    dialog.reject();
  });
  desktop.SaveFileDialog({"PNG (*.PNG)|*.PNG|JPEG (*.JPG)|*.JPG|", 1, proposed, "PNG"});
  EXPECT_TRUE(seen);
  EXPECT_EQ(shown.toStdString(), "name.png");
}

TEST_F(QtUiTest, EachPictureDialogStartsWhereItsLastFileWasTypedOrWhereTheWindowsFileIs) {
  const std::filesystem::path pictures = home / "pictures", other = home / "other";
  std::filesystem::create_directories(pictures);
  std::filesystem::create_directories(other);
  std::ofstream(pictures / "photo.png") << "x";
  // Where the next dialog starts, and the name it offers.
  struct Start {
    QString folder, name;
  };
  auto startOf = [&](auto run) {
    Start start;
    seen = false;
    OnFileDialog([&](QFileDialog& dialog) {
      start.folder = dialog.directory().absolutePath();
      start.name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      dialog.reject();
    });
    run();
    EXPECT_TRUE(seen);
    return start;
  };
  const auto open = [&](const std::string& initial) {
    return [&, initial] { AskFileToOpen(DocumentKind::Picture, {"PNG|*.png|", 1, initial, ""}); };
  };
  const auto save = [&](const std::string& initial) {
    return [&, initial] {
      AskFileToSave(DocumentKind::Picture, {"PNG|*.png|", 1, initial, "PNG"});
    };
  };
  const std::vector<std::pair<const char*, std::function<FileDialogAnswer()>>> kinds = {
      {"open",
       [&] {
         return AskFileToOpen(DocumentKind::Picture, {"PNG|*.png|", 1, "", ""});
       }},
      {"save", [&] {
         return AskFileToSave(DocumentKind::Picture, {"PNG|*.png|", 1, "", "PNG"});
       }}};
  for (const auto& [kind, run] : kinds) {
    SCOPED_TRACE(kind);
    // A full path typed into the name field, from a dialog showing another folder (a new
    // name to save: an existing one would be asked about).
    const QString typed = QString::fromStdString(
        (pictures / (std::string(kind) == "open" ? "photo.png" : "new.png")).string());
    seen = false;
    OnFileDialog([&](QFileDialog& dialog) {
      dialog.setDirectory(QString::fromStdString(other.string()));
      dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
      QMetaObject::invokeMethod(&dialog, "accept");
    });
    const FileDialogAnswer answer = run();
    EXPECT_TRUE(seen);
    EXPECT_EQ(answer.path, typed.toStdString());
    const Start next = std::string(kind) == "open" ? startOf(open("")) : startOf(save(""));
    EXPECT_EQ(next.folder.toStdString(), pictures.string());
    EXPECT_EQ(next.name, QFileInfo(typed).fileName());
  }
  // A window's own file is where its dialog starts; a bare name goes in the folder a picture
  // dialog was last left in.
  const Start own = startOf(open((other / "mine.png").string()));
  EXPECT_EQ(own.folder.toStdString(), other.string());
  EXPECT_EQ(own.name, QStringLiteral("mine.png"));
  const Start bare = startOf(save("prog.zpr"));
  EXPECT_EQ(bare.folder.toStdString(), other.string());
  EXPECT_EQ(bare.name, QStringLiteral("prog.zpr"));
}

TEST_F(QtUiTest, EnterWithTheNameListShowingOpensOrSavesAtOnce) {
  const std::filesystem::path pictures = home / "pictures";
  std::filesystem::create_directories(pictures);
  std::ofstream(pictures / "photo.png") << "x";
  std::ofstream(pictures / "photo2.png") << "x";
  const FileDialogRequest png{"PNG|*.png|", 1, "", "PNG"};
  struct Kind {
    const char* name;
    std::function<std::string()> run;
    std::filesystem::path typed;
  };
  const std::vector<Kind> kinds = {
      {"open", [&] { return desktop.OpenFileDialog(png).path; }, pictures / "photo.png"},
      {"save", [&] { return desktop.SaveFileDialog(png).path; }, pictures / "photo"},
      {"list",
       [&] {
         const FileListAnswer list = desktop.OpenFilesDialog(png);
         return list.paths.empty() ? std::string() : list.paths.front();
       },
       pictures / "photo2.png"},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    seen = false;
    bool listShown = false;
    OnFileDialog([&](QFileDialog& dialog) {
      auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      dialog.activateWindow();  // as the window manager does
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }));
      name->setFocus();
      name->clear();
      QTest::keyClicks(name, QString::fromStdString(kind.typed.string()));
      // The folder model fills the list from its own thread.
      listShown = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; });
      QTest::keyClick(KeyTarget(), Qt::Key_Return);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }));
    });
    EXPECT_EQ(kind.run(), kind.typed.string());
    EXPECT_TRUE(seen);
    EXPECT_TRUE(listShown);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  }
}

TEST_F(QtUiTest, TheOnlineManualShowsItsAddressWhenNoBrowserOpensIt) {
  // A folder of launchers in place of the desktop's.
  const std::filesystem::path bin = home / "bin", opened = home / "opened";
  std::filesystem::create_directories(bin);
  const QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER");
  qputenv("PATH", QByteArray::fromStdString(bin.string()));
  qunsetenv("BROWSER");
  struct Case {
    const char* name;
    const char* launcher;  // the script's body; null: there is no launcher
    bool opens;
  };
  const std::string opener = "echo \"$1\" > '" + opened.string() + "'";
  const std::vector<Case> cases = {
      {"no launcher", nullptr, false},
      {"a launcher that finds no browser", "echo 'no method available' >&2; exit 3", false},
      {"a launcher that opens it", opener.c_str(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(bin / "xdg-open");
    std::filesystem::remove(opened);
    if (c.launcher) {
      std::ofstream(bin / "xdg-open") << "#!/bin/sh\n" << c.launcher << "\n";
      std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    }
    desktop.messages.clear();
    frame.sendCommand(cmd::OnlineManual);
    // The launcher's answer comes from the event loop once it has ended.
    EXPECT_TRUE(QTest::qWaitFor([] { return qApp->findChildren<QProcess*>().isEmpty(); }));
    QApplication::processEvents();
    if (c.opens) {
      EXPECT_TRUE(desktop.messages.empty()) << desktop.messages.front();
      std::string address;
      std::getline(std::ifstream(opened), address);
      EXPECT_EQ(address, HomePageUrl());
    } else {
      ASSERT_EQ(desktop.messages.size(), 1u);
      EXPECT_NE(desktop.messages.front().find("\n" + HomePageUrl()), std::string::npos)
          << desktop.messages.front();
    }
  }
  qputenv("PATH", path);
  if (!browser.isEmpty()) qputenv("BROWSER", browser);
}
