#include "qt/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

#include "app/imageview.h"
#include "app/menus.h"
#include "params/commandids/file.h"
#include "params/opnames.h"
#include "params/recordoptions.h"
#include "qt/histogramwindow.h"
#include "qt/imagewidget.h"
#include "qt/qtui.h"

namespace {
// The size a menu-bar picture was drawn at.
QSize NaturalSize(const QIcon& icon) {
  const QList<QSize> sizes = icon.availableSizes();
  return sizes.isEmpty() ? QSize() : sizes.front();
}

// Draws a menu-bar item that carries a picture at the picture's own size: the style's
// small-icon square would shrink the 62 x 15 "Cond(Off)" picture to a few unreadable
// pixels.
class MenuBarPictureStyle : public QProxyStyle {
 public:
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    const QSize styled = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuBarItem || !item || item->icon.isNull()) return styled;
    // The style's padding around the picture itself.
    return styled.expandedTo(NaturalSize(item->icon) + (styled - size));
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuBarItem || !item || item->icon.isNull()) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    QStyleOptionMenuItem plain(*item);  // the item's background and highlight alone
    plain.icon = QIcon();
    plain.text.clear();
    QProxyStyle::drawControl(element, &plain, painter, widget);
    const QSize natural = NaturalSize(item->icon);
    painter->drawPixmap(QStyle::alignedRect(item->direction, Qt::AlignCenter, natural, item->rect),
                        item->icon.pixmap(natural));
  }
};
}  // namespace

CMainFrame::CMainFrame() : model_(this) {
  setWindowTitle(QStringLiteral("ZEP"));
  client_ = new QMdiArea(this);
  setCentralWidget(client_);
  const RecordOptions& s = LiveOptions();
  setClientColour(
      QColor(s.frameWindowRed & 0xFF, s.frameWindowGreen & 0xFF, s.frameWindowBlue & 0xFF));
  panes_ = std::make_unique<StatusPanes>(statusBar());
  auto* pictures = new MenuBarPictureStyle;
  pictures->setParent(menuBar());
  menuBar()->setStyle(pictures);
  buildMenus();
  histogram_ = new HistogramWindow(this, client_);
  connect(client_, &QMdiArea::subWindowActivated, this, [this] { updateTitle(); });
  // Alt alone is seen whichever widget of the frame has the focus; the menu bar's moves
  // come through here too.
  qApp->installEventFilter(this);
}

CMainFrame::~CMainFrame() {
  // The image windows go first: their views speak to the panes while they close.
  client_->closeAllSubWindows();
  for (QMdiSubWindow* w : client_->subWindowList()) delete w;
}

void CMainFrame::setClientColour(const QColor& colour) { client_->setBackground(QBrush(colour)); }

void CMainFrame::updateTitle() {
  // The child's maximised frame writes its own form into this title, and a tiled one
  // writes nothing: the frame sets it for both.
  if (!client_) return;  // still being built
  const QMdiSubWindow* sub = client_->activeSubWindow();
  if (!sub && !client_->subWindowList().isEmpty()) sub = client_->subWindowList().back();
  const QString title = sub ? QStringLiteral("ZEP - ") + sub->windowTitle() : QStringLiteral("ZEP");
  if (windowTitle() != title) setWindowTitle(title);
}

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowTitleChange) updateTitle();
}

void CMainFrame::followActiveWindow() {
  if (ImageWidget* image = activeImage()) image->view().OnSetFocus();
  updateTitle();
}

int CMainFrame::ImageWindowCount() const { return int(client_->subWindowList().size()); }

void CMainFrame::OpenImageWindow() {
  auto* frame = new CChildFrame(this);
  client_->addSubWindow(frame);
  if (ImageWindowCount() == 1) {
    frame->showMaximized();
  } else {
    frame->show();
  }
  frame->image()->setFocus();
}

ImageWidget* CMainFrame::activeImage() const {
  QMdiSubWindow* sub = client_->activeSubWindow();
  if (!sub && !client_->subWindowList().isEmpty()) sub = client_->subWindowList().back();
  auto* child = qobject_cast<CChildFrame*>(sub);
  return child ? child->image() : nullptr;
}

void CMainFrame::takeFocus() {
  activateWindow();
  raise();
  if (ImageWidget* image = activeImage()) {
    image->setFocus(Qt::ActiveWindowFocusReason);
  } else {
    setFocus(Qt::ActiveWindowFocusReason);
  }
}

void CMainFrame::ShowAbout() {
  DialogScope scope(this);
  QMessageBox::about(this, QStringLiteral("About ZEP"),
                     QStringLiteral("ZEP Image Processor\nVersion 3.7"));
}

void CMainFrame::sendMenuCommand(int id) {
  // Ctrl and Shift are read as the item is chosen, from the keyboard state of the click or
  // key that chose it: their own presses may have gone to the open menu, to another window
  // or to another program.
  const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
  HeldModifiers keys({held.testFlag(Qt::ControlModifier), held.testFlag(Qt::ShiftModifier)});
  sendCommand(id);
}

void CMainFrame::sendCommand(int id) {
  if (id == cmd::Close) {
    if (QMdiSubWindow* w = client_->activeSubWindow()) w->close();
    return;
  }
  if (id == cmd::Exit) {
    close();
    return;
  }
  ImageWidget* image = activeImage();
  RouteCommand(image ? &image->view() : nullptr, model_, id);
}

void CMainFrame::buildMenus() {
  QMenuBar* bar = menuBar();
  for (int i = 0; i < kMenuCount; ++i) {
    menus_.push_back(bar->addMenu(QString()));
    setMenuTitle(i, QString::fromUtf8(MenuTitle(i)).remove(QLatin1Char('&')));
  }
  std::map<std::pair<int, std::string>, QMenu*> submenus;
  for (const MenuItem& item : MenuItems()) {
    QMenu* menu = menus_[size_t(item.menu)];
    if (item.submenu) {
      QMenu*& sub = submenus[{item.menu, item.submenu}];
      if (!sub) sub = menu->addMenu(QString::fromUtf8(item.submenu));
      menu = sub;
    }
    QAction* action = menu->addAction(QString::fromUtf8(item.text));
    action->setData(item.id);
    const int id = item.id;
    connect(action, &QAction::triggered, this, [this, id] { sendMenuCommand(id); });
    actions_[id] = action;
    if (!item.key) continue;
    // The item shows its key; the key itself is an action of its own that is never
    // disabled. The item's enabled state is the answer of the last time its menu showed,
    // which the key must not keep: a key sends its command, and the command's update
    // handler decides then. Until its command is built, the key stays a plain key press.
    const QKeySequence key(QString::fromUtf8(item.key));
    keyTexts_[id] = key.toString(QKeySequence::NativeText);
    action->setText(withKeyText(action->text(), id));
    if (IsCommandBuilt(id)) addKeyAction(key, id);
  }
  for (const MenuItem& item : HiddenAccelerators()) {
    addKeyAction(QKeySequence(QString::fromUtf8(item.key)), item.id);
  }
  QMenu* window = menus_[15];
  window->addAction(QStringLiteral("&Cascade"), this, &CMainFrame::cascadeWindows);
  window->addAction(QStringLiteral("&Tile"), client_, &QMdiArea::tileSubWindows);
  for (QMenu* menu : menus_) {
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { updateMenu(menu); });
  }
  refreshMenuCaptions(nullptr);
}

void CMainFrame::addKeyAction(const QKeySequence& key, int id) {
  auto* action = new QAction(this);
  action->setShortcut(key);
  frameKeys_.push_back(key);
  // A key typed while the frame is not yet active again (a dialog has just closed and the
  // window manager has not handed the focus back) is the user's command all the same; a
  // modal dialog still holds every key while it shows, and an open menu or list holds its
  // keys through eventFilter. On the frame, the keys keep working while full screen hides
  // the menu bar.
  action->setShortcutContext(Qt::ApplicationShortcut);
  connect(action, &QAction::triggered, this, [this, id] { sendMenuCommand(id); });
  addAction(action);
}

QString CMainFrame::withKeyText(const QString& text, int id) const {
  const auto key = keyTexts_.find(id);
  if (key == keyTexts_.end() || text.contains(QLatin1Char('\t'))) return text;
  return text + QLatin1Char('\t') + key->second;
}

// Before a menu shows, every item's update handler decides its state.
void CMainFrame::updateMenu(QMenu* menu) {
  ImageWidget* image = activeImage();
  for (QAction* action : menu->actions()) {
    if (action->menu()) {
      updateMenu(action->menu());
      continue;
    }
    if (!action->data().isValid()) continue;
    const int id = action->data().toInt();
    int checked = model_.Checked(id);
    bool enabled = true;
    std::string text;
    if (image && !IsFrameCommand(id) && CImageView::FindCommand(id)) {
      const CommandState state = image->view().QueryMenuItem(id);
      enabled = state.enabled;
      checked = state.checked;
      text = state.text;
    } else if (!IsFrameCommand(id)) {
      enabled = image != nullptr;
    }
    action->setEnabled(enabled);
    action->setCheckable(checked >= 0);
    if (checked >= 0) action->setChecked(checked == 1);
    if (!text.empty()) action->setText(withKeyText(QString::fromStdString(text), id));
  }
}

namespace {
QIcon CondOffPicture() {
  QPixmap picture(62, 15);
  picture.fill(QColor(212, 208, 200));
  QPainter p(&picture);
  QFont font = p.font();
  font.setPixelSize(12);  // the word fits the picture whatever the desktop's font size
  p.setFont(font);
  p.setPen(QColor(255, 0, 0));
  p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Cond(Off)"));
  return QIcon(picture);
}
}  // namespace

void CMainFrame::setMenuTitle(int position, const QString& caption) {
  // The letter of each menu title that Alt+letter opens, unique over the bar (-1: none;
  // the operation name changes with every selection).
  static constexpr int kMnemonic[kMenuCount] = {0, 0, 0, 0, 0, 0, 5, 1, 0,
                                                0, 0, 2, 3, 0, 2, 0, 0, -1};
  QString title = caption;
  title.replace(QLatin1Char('&'), QStringLiteral("&&"));  // a name's own '&' is shown
  const int at = kMnemonic[position];
  if (at >= 0 && at < caption.size()) title.insert(at, QLatin1Char('&'));
  menus_[size_t(position)]->setTitle(title);
}

void CMainFrame::refreshMenuCaptions(CImageView* view) {
  const RecordOptions& s = LiveOptions();
  if (view) {
    setMenuTitle(8, QString::fromUtf8(view->layerCaption));
    setMenuTitle(9, QString::fromUtf8(view->maskCaption));
    setMenuTitle(10, QString::fromUtf8(view->paintCaption));
    setMenuTitle(17, QString::fromStdString(view->operationName));
  }
  // With conditional operations off the item is a picture: "Cond(Off)" in red letters on
  // the menu bar's grey, so that the state cannot be missed.
  setMenuTitle(11, QString::fromUtf8(s.conditional ? "Cond( On)" : "Cond(Off)"));
  // Set only when it changes: a new icon makes the menu bar lay out its items again, which
  // closes a menu the keyboard has just opened (Alt+letter takes the focus from the image
  // window, whose status update comes here).
  if (condPictureShown_ != !s.conditional) {
    condPictureShown_ = !s.conditional;
    menus_[11]->menuAction()->setIcon(condPictureShown_ ? CondOffPicture() : QIcon());
  }
  setMenuTitle(13, QString::fromUtf8(s.autoQuery ? "AutoQ( On)" : "AutoQ(Off)"));
  setMenuTitle(12, QStringLiteral("Options"));
  setMenuTitle(14, QStringLiteral("Prog"));
  setMenuTitle(15, QStringLiteral("Window"));
  setMenuTitle(16, QStringLiteral("Help"));
}

void CMainFrame::watchAltKey(QEvent* event) {
  switch (event->type()) {
    // A key that a frame shortcut takes comes only as its override, never as a press: Alt+1
    // is a command, and its Alt must not open the menu when released.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->isAutoRepeat()) return;
      const Qt::KeyboardModifiers others =
          key->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier);
      altAlone_ = key->key() == Qt::Key_Alt && others == Qt::NoModifier;
      return;
    }
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->isAutoRepeat() || key->key() != Qt::Key_Alt || !altAlone_) return;
      altAlone_ = false;
      if (menuBar()->isVisible() && !QApplication::activePopupWidget() &&
          !QApplication::activeModalWidget()) {
        menuBar()->setActiveAction(menus_[0]->menuAction());
      }
      return;
    }
    case QEvent::FocusOut:
      // The menu bar's own Alt handling takes the focus on the way.
      if (static_cast<QFocusEvent*>(event)->reason() != Qt::MenuBarFocusReason) altAlone_ = false;
      return;
    case QEvent::MouseButtonPress:
      altAlone_ = false;
      return;
    default:
      return;
  }
}

bool CMainFrame::isFrameKey(const QKeyEvent& key) const {
  if (key.key() == 0 || key.key() == Qt::Key_unknown) return false;
  // A shifted symbol ("+" typed as Shift+=) and the keypad's keys count as the plain key,
  // as they do when the shortcut is matched.
  const Qt::KeyboardModifiers held = key.modifiers();
  for (const Qt::KeyboardModifiers m : {held, held & ~Qt::ShiftModifier, held & ~Qt::KeypadModifier,
                                        held & ~(Qt::ShiftModifier | Qt::KeypadModifier)}) {
    const QKeySequence pressed(QKeyCombination(m, Qt::Key(key.key())));
    for (const QKeySequence& k : frameKeys_) {
      if (k == pressed) return true;
    }
  }
  return false;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // An open menu, a completion list or any other popup owns the keyboard: the frame's key
  // of the same name must not take the key from it (its application-wide shortcuts would:
  // the toolkit lets every shortcut through while a popup shows, a dialog's list too).
  // The override taken makes the key a plain key press for the popup; the popup still sees
  // the override itself, where a list takes its Enter.
  if (event->type() == QEvent::ShortcutOverride && QApplication::activePopupWidget() &&
      isFrameKey(*static_cast<QKeyEvent*>(event))) {
    event->accept();
  }
  switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::FocusOut:
      if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        watchAltKey(event);
      }
      break;
    default:
      break;
  }
  if (watched == menuBar() && event->type() == QEvent::MouseMove) {
    const auto* move = static_cast<QMouseEvent*>(event);
    if (move->buttons() == Qt::NoButton) hoverMenuBar(move->position().toPoint());
  }
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::hoverMenuBar(const QPoint& at) {
  CommandFlags& f = Flags();
  const bool suppressed = f.HoverSuppress;
  f.HoverSuppress = false;
  if (suppressed || !LiveOptions().autoMenu || QApplication::activePopupWidget()) return;
  QMenuBar* bar = menuBar();
  QAction* item = bar->actionAt(at);
  if (!item || !item->menu() || !bar->actionGeometry(item).contains(at, true)) return;
  bar->setActiveAction(item);
}

void CMainFrame::popdownMenu(int n) {
  if (n < 1 || n > kMenuCount) return;
  menuBar()->setActiveAction(menus_[size_t(n - 1)]->menuAction());
}

void CMainFrame::cascadeWindows() {
  // The toolkit's cascade gives every window its smallest size, a strip too small to see
  // the picture in. Here each window shows its picture at full size where that fits in the
  // client area from its place in the cascade, and as much of it as fits where not; the
  // active window ends on top.
  QMdiSubWindow* active = client_->activeSubWindow();
  std::vector<CChildFrame*> windows;
  for (QMdiSubWindow* sub : client_->subWindowList(QMdiArea::StackingOrder)) {
    auto* child = qobject_cast<CChildFrame*>(sub);
    if (child && child != active && !child->isMinimized()) windows.push_back(child);
  }
  if (auto* child = qobject_cast<CChildFrame*>(active); child && !child->isMinimized()) {
    windows.push_back(child);
  }
  if (windows.empty()) return;
  for (CChildFrame* child : windows) {
    if (child->isMaximized()) child->showNormal();
  }
  const QSize area = client_->viewport()->size();
  const QStyle* style = windows.front()->style();
  const int step = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.front()) +
                   style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, windows.front());
  // Past half the client area the cascade starts again at the top left.
  const int places = std::max(1, std::min(area.width(), area.height()) / 2 / std::max(step, 1));
  for (size_t i = 0; i < windows.size(); ++i) {
    CChildFrame* child = windows[i];
    const int offset = int(i % size_t(places)) * step;
    // The frame around the picture: title bar and borders.
    const QSize frame = child->size() - child->widget()->size();
    const CImageView& view = child->image()->view();
    QSize wanted = CChildFrame::kNewSize;
    if (view.BitmapWidth() > 0 && view.BitmapHeight() > 0) {
      wanted = QSize(view.BitmapWidth(), view.BitmapHeight()) + frame;
    }
    const QSize room = (area - QSize(offset, offset)).expandedTo(child->minimumSizeHint());
    child->setGeometry(QRect(QPoint(offset, offset), wanted.boundedTo(room)));
    child->raise();
  }
  if (active) client_->setActiveSubWindow(active);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  client_->closeAllSubWindows();
  event->accept();
}

void CMainFrame::setFullScreen(bool on, QMdiSubWindow* child) {
  if (on) {
    statusBarWasShown_ = statusBar()->isVisible();
    statusBar()->hide();
    menuBar()->hide();
    showFullScreen();
    fullScreenChild_ = child;
    if (child) {
      childFlags_ = child->windowFlags();
      child->setWindowFlags(childFlags_ | Qt::FramelessWindowHint);
      child->showMinimized();  // laid out again from scratch
      child->showMaximized();
    }
    return;
  }
  menuBar()->show();
  showMaximized();
  if (QMdiSubWindow* framed = fullScreenChild_.data()) {
    framed->setWindowFlags(childFlags_);
    framed->showMinimized();
    framed->showMaximized();
  }
  fullScreenChild_ = nullptr;
  if (statusBarWasShown_) statusBar()->show();
}
