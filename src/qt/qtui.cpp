#include "qt/qtui.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QUrl>

#include "platform/errors.h"
#include "qt/dialogs.h"
#include "qt/namefilters.h"
#include "qt/printing.h"
#include "qt/qtfiles.h"
#include "qt/statuspanes.h"

namespace {
QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QMessageBox::StandardButtons Buttons(MessageButtons b) {
  switch (b) {
    case MessageButtons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::RetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
    case MessageButtons::Ok:
      break;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon Icon(MessageIcon i) {
  switch (i) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

DialogResult Result(int button) {
  switch (button) {
    case QMessageBox::Cancel:
      return DialogResult::Cancel;
    case QMessageBox::Yes:
      return DialogResult::Yes;
    case QMessageBox::No:
      return DialogResult::No;
    case QMessageBox::Retry:
      return DialogResult::Retry;
    default:
      return DialogResult::Ok;
  }
}
}  // namespace

DialogScope::DialogScope(QWidget* owner) : focus_(QApplication::focusWidget()), owner_(owner) {}

DialogScope::~DialogScope() {
  // A popup that outlived its dialog would swallow the next click.
  for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i) {
    QApplication::activePopupWidget()->close();
  }
  QWidget* target = focus_.data();
  if (!target && owner_) target = owner_->focusWidget() ? owner_->focusWidget() : owner_.data();
  if (target && target->isVisible()) {
    target->window()->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
  }
  // Paint now: the command's work may keep the event loop away for a long while.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (target && target->isVisible()) target->window()->repaint();
}

DialogResult QtUi::MessageBox(std::string_view text, std::string_view caption, MessageStyle style) {
  QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : owner_.data();
  DialogScope scope(owner_.data());
  QMessageBox box(Icon(style.icon), caption.empty() ? QStringLiteral("ZEP") : FromUtf8(caption),
                  FromUtf8(text), Buttons(style.buttons), parent);
  return Result(box.exec());
}

void QtUi::SetPaneText(int pane, std::string_view text) {
  if (panes_) panes_->setText(pane, FromUtf8(text));
}

void QtUi::ShowProgressPane() {
  if (panes_) panes_->showProgressPane();
}

void QtUi::DrawProgress(int percent) {
  if (panes_) panes_->drawProgress(percent);
}

void QtUi::EndProgressPane() {
  if (panes_) panes_->endProgress();
}

void QtUi::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void QtUi::EndWaitCursor() { QApplication::restoreOverrideCursor(); }

namespace {
QWidget* DialogParent(QWidget* owner) {
  return QApplication::activeWindow() ? QApplication::activeWindow() : owner;
}
}  // namespace

DialogResult QtUi::ShowPropertiesDialog(Dialog2& dialog) {
  DialogScope scope(owner_.data());
  PropertiesDialog box(dialog, DialogParent(owner_.data()));
  return box.exec() == QDialog::Accepted ? DialogResult::Ok : DialogResult::Cancel;
}

QtUi::QtUi(QWidget* owner, StatusPanes* panes)
    : launches_(std::make_unique<QObject>()), owner_(owner), panes_(panes) {}
QtUi::~QtUi() = default;

QPrinter& QtUi::Printer() {
  if (!printer_) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Without a system printer the output is a PDF file; 300 dpi prints well and keeps the
    // resampled picture a sensible size.
    if (printer_->outputFormat() == QPrinter::PdfFormat || !printFile_.isEmpty()) {
      printer_->setOutputFormat(QPrinter::PdfFormat);
      printer_->setResolution(300);
    }
  }
  return *printer_;
}

DialogResult QtUi::ShowPageSetup(PageSetup& page, const PageSample& sample) {
  DialogScope scope(owner_.data());
  PageSetupDialog box(page, sample, Printer(), DialogParent(owner_.data()));
  if (box.exec() != QDialog::Accepted) return DialogResult::Cancel;
  page = box.page();
  return DialogResult::Ok;
}

namespace {
// Puts the offered path into a dialog: a path into an existing folder opens there with its
// name, a folder alone (ending in '/') opens there with none, a bare name is shown as it
// stands.
void Offer(QFileDialog& dialog, const std::string& path) {
  if (path.empty()) return;
  const QString offered = QString::fromStdString(path);
  const QFileInfo initial(offered);
  if (initial.isAbsolute() && initial.dir().exists()) {
    dialog.setDirectory(initial.absolutePath());
    if (!offered.endsWith(QLatin1Char('/'))) dialog.selectFile(initial.fileName());
  } else {
    dialog.selectFile(initial.filePath());
  }
}
// Enter with the file name's completion list showing opens or saves at once, as it does
// without the list: the list would take the key for itself and leave the dialog waiting for
// a second Enter. The name is taken as the field shows it; an entry chosen in the list with
// the arrows is already there.
class EnterPastCompletion : public QObject {
 public:
  explicit EnterPastCompletion(QFileDialog& dialog) : QObject(&dialog), dialog_(dialog) {
    dialog.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &dialog_) {
      // The dialog's own widgets exist once it shows (a desktop's native dialog has none).
      if (event->type() == QEvent::Show && !list_) {
        auto* name = dialog_.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name && name->completer()) {
          list_ = name->completer()->popup();
          list_->installEventFilter(this);
        }
      }
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    list_->hide();
    QMetaObject::invokeMethod(&dialog_, "accept", Qt::QueuedConnection);
    return true;
  }

 private:
  QFileDialog& dialog_;
  QPointer<QWidget> list_;
};

// The Print to File chooser of a desktop without a printer; empty when cancelled.
// It starts where the last print file was chosen.
QString ChoosePdfFile(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Print to File"), QString(),
                     QStringLiteral("PDF files (*.pdf)"));
  new EnterPastCompletion(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // PDF is the only format written, so a bare name gets its extension.
  dialog.setDefaultSuffix(QStringLiteral("pdf"));
  Offer(dialog, OfferedPath(DocumentKind::PrintFile, std::string()));
  const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  QString file = accepted ? dialog.selectedFiles().front() : QString();
  if (!file.isEmpty() && !HasExtension(file.toStdString())) file += QStringLiteral(".pdf");
  RememberFileDialog(DocumentKind::PrintFile, accepted, file.toStdString(),
                     dialog.directory().absolutePath().toStdString());
  return file;
}
}  // namespace

std::unique_ptr<PrintJob> QtUi::StartPrintDocument(const PageSetup& page, std::string_view name) {
  QString file = printFile_;
  if (file.isEmpty() && Printer().outputFormat() == QPrinter::PdfFormat) {
    {
      DialogScope scope(owner_.data());
      file = ChoosePdfFile(DialogParent(owner_.data()));
    }
    if (file.isEmpty()) throw Cancelled{};  // the user's choice: nothing to report
  }
  return StartQtPrintJob(page, name, file);
}

DialogResult QtUi::ShowPrompt(Dialog1& dialog) {
  DialogScope scope(owner_.data());
  PromptDialog box(dialog, DialogParent(owner_.data()));
  return box.exec() == QDialog::Accepted ? DialogResult::Ok : DialogResult::Cancel;
}

void QtUi::PlaySoundFile(const std::string& path) {
  if (!QFileInfo::exists(QString::fromStdString(path))) return;  // a missing file is silence
  static QSoundEffect* effect = nullptr;
  if (!effect) effect = new QSoundEffect(qApp);
  effect->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
  effect->play();
}

void QtUi::SetMonitorPower(int power) {
  // Best effort: X11 displays with DPMS switch the monitor through xset; elsewhere the
  // option simply has no effect.
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
  QProcess::startDetached(QStringLiteral("xset"),
                          {QStringLiteral("dpms"), QStringLiteral("force"),
                           power > 0 ? QStringLiteral("off") : QStringLiteral("on")});
}

void QtUi::OpenUrl(const std::string& url) {
  const QString address = QString::fromStdString(url);
  // Without a browser the page is the user's to open by hand: the address is shown.
  const auto unopened = [this, address] {
    MessageBox(
        ("No web browser could be started for this page. Please open it by hand:\n\n" + address)
            .toStdString(),
        "", MessageStyle{MessageButtons::Ok, MessageIcon::Warning});
  };
  // The desktop's launcher is run here, not through the toolkit, which starts it and
  // forgets it: a launcher that finds no browser says so only in its exit status.
  const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (launcher.isEmpty()) {
    if (!QDesktopServices::openUrl(QUrl(address))) unopened();
    return;
  }
  // The launcher may stay as long as the browser it started; its answer comes from the
  // event loop, and none comes once this Ui is gone.
  auto* run = new QProcess(qApp);
  QObject::connect(run, &QProcess::finished, launches_.get(),
                   [run, unopened](int code, QProcess::ExitStatus status) {
                     run->deleteLater();
                     if (status != QProcess::NormalExit || code != 0) unopened();
                   });
  QObject::connect(run, &QProcess::errorOccurred, launches_.get(),
                   [run, unopened](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     run->deleteLater();
                     unopened();
                   });
  run->start(launcher, {address});
}

FileDialogAnswer QtUi::RunFileDialog(bool save, const FileDialogRequest& request,
                                     std::vector<std::string>* all) {
  const QStringList filters = NameFilters(request.filter);
  QStringList chosen;
  QString chosenFilter, leftIn;
  {
    DialogScope scope(owner_.data());  // ends after the dialog is gone
    QFileDialog dialog(owner_.data());
    new EnterPastCompletion(dialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save  ? QFileDialog::AnyFile
                       : all ? QFileDialog::ExistingFiles
                             : QFileDialog::ExistingFile);
    // The filter first: choosing it rewrites the extension of the name shown with the
    // filter's own spelling ("name.png" would become "name.PNG", another file here), so the
    // name is put in after it, as it stands.
    dialog.setNameFilters(filters);
    const int index =
        std::clamp(request.filterIndex, 1, int(std::max<qsizetype>(filters.size(), 1)));
    if (!filters.isEmpty()) dialog.selectNameFilter(filters[index - 1]);
    Offer(dialog, request.initialPath);
    // The extension of a name typed without one is the caller's to choose, by the filter.
    dialog.setDefaultSuffix(QString());
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (accepted) {
      chosen = dialog.selectedFiles();
      chosenFilter = dialog.selectedNameFilter();
    }
    leftIn = dialog.directory().absolutePath();
  }
  FileDialogAnswer answer;
  answer.folder = leftIn.toStdString();
  if (chosen.isEmpty()) return answer;
  answer.ok = true;
  answer.path = chosen.front().toStdString();
  answer.filterIndex = int(filters.indexOf(chosenFilter)) + 1;
  if (answer.filterIndex < 1) answer.filterIndex = 1;
  answer.extensionTyped = HasExtension(answer.path);
  if (all) {
    for (const QString& file : chosen) all->push_back(file.toStdString());
  }
  return answer;
}

FileDialogAnswer QtUi::OpenFileDialog(const FileDialogRequest& request) {
  return RunFileDialog(false, request);
}

FileDialogAnswer QtUi::SaveFileDialog(const FileDialogRequest& request) {
  return RunFileDialog(true, request);
}

FileListAnswer QtUi::OpenFilesDialog(const FileDialogRequest& request) {
  FileListAnswer list;
  const FileDialogAnswer answer = RunFileDialog(false, request, &list.paths);
  list.ok = answer.ok;
  list.folder = answer.folder;
  return list;
}

std::optional<std::string> QtUi::MoveToTrash(const std::string& path) {
  return MoveFileToTrash(path);
}
