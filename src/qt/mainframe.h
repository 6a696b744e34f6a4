#pragma once
// The main window: an MDI frame with up to ten image windows, the menu bar built from the
// command table, and the six status panes.
#include <QColor>
#include <QKeySequence>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <map>
#include <memory>

#include "app/framemodel.h"
#include "qt/statuspanes.h"

class QAction;
class QKeyEvent;
class QMenu;
class CImageView;
class ImageWidget;
class HistogramWindow;

class CMainFrame : public QMainWindow, public FrameHost {
  Q_OBJECT
 public:
  static constexpr int kMaxWindows = FrameModel::kMaxWindows;

  CMainFrame();
  ~CMainFrame() override;

  // File New: opens one image window, or says why not.
  void OnFileNew() { model_.OnFileNew(); }
  int windowCount() const { return ImageWindowCount(); }
  StatusPanes& panes() { return *panes_; }
  QMdiArea& client() { return *client_; }
  FrameModel& model() { return model_; }
  // The client's background, the frame-window colour of the settings.
  void setClientColour(const QColor& colour);
  // The image window that commands go to, or null.
  ImageWidget* activeImage() const;

  // Routes a command as the menu would: to the active image window first, then to the
  // frame.
  void sendCommand(int id);
  void sendCommand(CommandId id) { sendCommand(static_cast<int>(id)); }
  // Activates the frame and gives the focus to the active image window (or the frame), so
  // that the menu shortcuts answer without a click first.
  void takeFocus();
  // Brings the menu captions up to date from a window's state.
  void refreshMenuCaptions(CImageView* view);
  // The frame follows the image window that has the focus now: title, menus, panes and
  // F2/F3. Run after a window closed, when the remaining one may not see a focus change.
  void followActiveWindow();
  // The title: the program's name and the active image window's.
  void updateTitle();
  void popdownMenu(int n);
  // The histogram tool window, created hidden with the frame.
  HistogramWindow& histogram() { return *histogram_; }
  // Full screen: frame and child lose caption, border, menu and status bar, or get them
  // back as they were.
  void setFullScreen(bool on, QMdiSubWindow* child);
  // The menu of a position (0-17), for tests.
  QMenu* menuAt(int position) { return menus_[size_t(position)]; }

  // FrameHost
  void OpenImageWindow() override;
  int ImageWindowCount() const override;
  void ShowAbout() override;
  void Repaint() override { update(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMenus();
  void updateMenu(QMenu* menu);
  // A key of the frame that sends command id whenever it is pressed.
  void addKeyAction(const QKeySequence& key, int id);
  // An item's text with its key shown after a tab, unless the text shows one itself.
  QString withKeyText(const QString& text, int id) const;
  // A menu item or its shortcut was chosen: the command with Ctrl as held at that moment.
  void sendMenuCommand(int id);
  // The pointer moved over the menu bar: with automatic popdown menus on, the menu under
  // it opens.
  void hoverMenuBar(const QPoint& at);
  // A menu-bar caption with its keyboard mnemonic.
  void setMenuTitle(int position, const QString& caption);
  // Alt pressed and released alone opens the first menu, as desktop menu bars do.
  void watchAltKey(QEvent* event);
  // Whether a key press is one of the frame's command keys.
  bool isFrameKey(const QKeyEvent& key) const;
  // Window > Cascade: each window at its picture's size where that fits.
  void cascadeWindows();

  QMdiArea* client_ = nullptr;
  std::unique_ptr<StatusPanes> panes_;
  FrameModel model_;
  std::vector<QMenu*> menus_;
  std::map<int, QAction*> actions_;
  std::map<int, QString> keyTexts_;      // the key each menu item shows, by command
  std::vector<QKeySequence> frameKeys_;  // the keys of the menu items and hidden accelerators
  HistogramWindow* histogram_ = nullptr;
  bool statusBarWasShown_ = true;
  Qt::WindowFlags childFlags_;
  QPointer<QMdiSubWindow> fullScreenChild_;  // the child whose frame full screen removed
  bool altAlone_ = false;                    // Alt is down and nothing else was pressed since
  bool condPictureShown_ = false;            // the Cond item shows its "Cond(Off)" picture
};
