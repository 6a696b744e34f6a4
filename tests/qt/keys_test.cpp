// The keyboard and the wheel in the dialogs, as a user meets them with real events: what is
// typed over a prompt replaces the values it shows, the arrows in the page tree move from
// page to page and change no value, the wheel changes only the row that has the focus, and
// Tab passes over the rows that only carry a note.
#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "image/colorspace.h"
#include "ops/filters/noise.h"
#include "params/blocks/blur.h"
#include "params/blocks/deconv.h"
#include "params/commandids/blur.h"
#include "params/commandids/geometric.h"
#include "params/commandids/queue.h"
#include "params/dialog2.h"
#include "params/pageids/blur.h"
#include "params/pageids/file.h"
#include "params/pageids/layer.h"
#include "params/pageids/stack.h"
#include "params/pages.h"
#include "params/record.h"
#include "params/recordoptions.h"
#include "qt/dialogs.h"
#include "qt/imagewidget.h"
#include "recording_ui.h"
#include "shown_frame.h"

namespace {
class KeysTest : public ShownFrameTest {
 protected:
  void SetUp() override {
    ShownFrameTest::SetUp();
    previous_ = SetUi(&desktop);
  }
  void TearDown() override {
    SetUi(previous_);
    ShownFrameTest::TearDown();
  }

  // Gives the active window a w x h picture of the colour space code, as opening a file does.
  CImageView& Picture(int w, int h, CSpaceCode code) {
    CImageView& v = frame.activeImage()->view();
    v.currentLayer().dim(w, h, code);
    v.currentBitmap() = DisplayBitmap(w, h);
    v.RefreshDisplay(false, false);
    return v;
  }

  RecordingQtUi desktop{&frame, &frame.panes()};

 private:
  Ui* previous_ = nullptr;
};

// Answers each prompt that opens, in turn, as a user does once it shows: the keys of the
// next entry sent wherever the focus is, then Enter. A prompt beyond the entries, or one
// that stays open after Enter, fails the test and is cancelled.
class PromptAnswers {
 public:
  explicit PromptAnswers(std::vector<std::string> entries) : entries_(std::move(entries)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
    timer_.start(20);
  }
  size_t answered() const { return next_; }
  // The texts the prompts opened with.
  const std::vector<std::string>& shown() const { return shown_; }

 private:
  void answer() {
    auto* prompt = qobject_cast<PromptDialog*>(QApplication::activeModalWidget());
    if (!prompt || busy_) return;
    busy_ = true;
    prompt->activateWindow();  // as the window manager does
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == prompt; }));
    shown_.push_back(prompt->edit()->text().toStdString());
    if (next_ == entries_.size()) {
      ADD_FAILURE() << "a prompt more than expected: " << shown_.back();
      prompt->reject();
    } else {
      QTest::keyClicks(KeyTarget(), QString::fromStdString(entries_[next_++]));
      QTest::keyClick(KeyTarget(), Qt::Key_Return);
      if (prompt->isVisible()) {
        ADD_FAILURE() << "Enter left the prompt open";
        prompt->reject();
      }
    }
    busy_ = false;
  }

  std::vector<std::string> entries_;
  std::vector<std::string> shown_;
  size_t next_ = 0;
  bool busy_ = false;
  QTimer timer_;
};
}  // namespace

// Every command that asks through the prompt takes exactly the numbers typed over it, also
// when it asks again after a refused entry.
TEST_F(KeysTest, WhatIsTypedOverAPromptReplacesTheValuesItShows) {
  struct Case {
    const char* name;
    CommandId id;
    std::function<void(CImageView&)> setUp;
    std::vector<std::string> entries;
    std::vector<std::string> messages;  // what the command says between the prompts
    std::function<void(CImageView&)> check;
  };
  const auto cropped = [](CImageView& v) {
    EXPECT_EQ(v.currentLayer().width, 300);
    EXPECT_EQ(v.currentLayer().height, 200);
  };
  const auto crop = [this](CImageView&) {
    CImageView& v = Picture(400, 300, cspace::kDefault);
    v.dragStart = v.dragEnd = {0, 0};  // the prompt shows 0, 0, 1, 1
  };
  const auto profile = [](CImageView& v) {
    const NoiseProfile& p = ProfileOf(v);
    EXPECT_EQ(p.levels, 2);
    EXPECT_EQ(std::vector<uint32_t>(p.modes, p.modes + 3), (std::vector<uint32_t>{1, 0, 2}));
    const std::vector<std::vector<float>> factors = {{1.5f, 2.5f}, {3, 4}, {5, 6}};
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(std::vector<float>(p.factors[c], p.factors[c] + 2), factors[size_t(c)]) << c;
    }
  };
  const auto square = [this](CImageView&) {
    CImageView& v = Picture(60, 60, cspace::kDefault);
    v.dragStart = {0, 0};
    v.dragEnd = {59, 59};
  };
  const std::vector<Case> cases = {
      {"crop", cmd::Crop, crop, {"10, 20, 300, 200"}, {}, cropped},
      {"crop asked again after Out of Bounds",
       cmd::Crop,
       crop,
       {"10, 20, 500, 200", "10, 20, 300, 200"},
       {"Out of Bounds."},
       cropped},
      {"pixel colour, 3 channels",
       cmd::PointColor1,
       [this](CImageView&) {
         Picture(4, 4, cspace::kDefault);
         Flags().CtrlHeld = true;
       },
       {"200, 100, 50"},
       {},
       [](CImageView& v) {
         for (const auto* c : {&v.currentColour, &v.queueColours[0]}) {
           EXPECT_EQ(std::vector<float>(c->begin(), c->begin() + 3),
                     (std::vector<float>{200, 100, 50}));
         }
       }},
      {"pixel colour, 4 channels",
       cmd::PointColor1,
       [this](CImageView&) {
         Picture(4, 4, cspace::kCMYK | 15u);
         Flags().CtrlHeld = true;
       },
       {"200, 100, 50, 25"},
       {},
       [](CImageView& v) {
         EXPECT_EQ(std::vector<float>(v.currentColour.begin(), v.currentColour.begin() + 4),
                   (std::vector<float>{200, 100, 50, 25}));
       }},
      {"indices",
       cmd::PointColor1,
       [this](CImageView&) {
         Picture(20, 20, cspace::kDefault);
         Flags().ShiftHeld = true;
       },
       {"7, 9"},
       {},
       [](CImageView& v) {
         EXPECT_EQ(v.currentPoint.x, 7);
         EXPECT_EQ(v.currentPoint.y, 9);
       }},
      {"noise profile: levels, modes and each channel's factors",
       cmd::CreateNoiseProfile,
       square,
       {"2, 1, 0, 2", "1.5, 2.5", "3, 4", "5, 6"},
       {},
       profile},
      {"noise profile: levels asked again",
       cmd::CreateNoiseProfile,
       square,
       {"0, 0, 0, 0", "2, 1, 0, 2", "1.5, 2.5", "3, 4", "5, 6"},
       {"Must enter Number of Levels (1-10)"},
       profile},
      {"deconvolution: each kernel's count and coefficients",
       cmd::RegularizedDeconvolution,
       [this](CImageView&) {
         Picture(8, 8, cspace::kDefault);
         DeconvParams& p = LiveBlock<DeconvParams>();
         p.deconvMethod = 2;  // Convolve: no weights pages
         p.psfType = 10;      // the custom kernels
       },
       {"3, 1", "1, 2, 3", "2, 0", "4, 5"},
       {},
       [](CImageView&) {
         const DeconvParams& p = LiveBlock<DeconvParams>();
         EXPECT_EQ(p.customKernelHCount, 3);
         EXPECT_EQ(std::vector<float>(p.customKernelH, p.customKernelH + 3),
                   (std::vector<float>{1, 2, 3}));
         EXPECT_EQ(p.customKernelVCount, 2);
         EXPECT_EQ(std::vector<float>(p.customKernelV, p.customKernelV + 2),
                   (std::vector<float>{4, 5}));
         EXPECT_EQ(p.customKernelNormalize, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLiveDefaults();
    LiveOptions().autoQuery = 0;  // the commands' pages stay closed
    desktop.messages.clear();
    CImageView& v = frame.activeImage()->view();
    c.setUp(v);
    QApplication::processEvents();
    {
      PromptAnswers answers(c.entries);
      frame.sendCommand(c.id);
      EXPECT_EQ(answers.answered(), c.entries.size());
      // Each prompt opened with values to type over.
      for (const std::string& s : answers.shown()) EXPECT_FALSE(s.empty());
    }
    EXPECT_EQ(desktop.messages, c.messages);
    c.check(v);
    Flags() = CommandFlags();
    frame.takeFocus();
  }
}

namespace {
// A key where the focus is, then the event loop's turn, as between a user's key presses.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(KeyTarget(), key, modifiers);
  QApplication::processEvents();
}

// From the tree's current item, which has the focus, Down through every item to the last
// (Right opens a closed item first, as a user does to see inside), calling atItem on each,
// then Up back to the first; the focus must stay on the tree. The items seen.
std::set<QTreeWidgetItem*> WalkTree(PropertiesDialog& dialog,
                                    const std::function<void()>& atItem = {}) {
  QTreeWidget* tree = dialog.tree();
  std::set<QTreeWidgetItem*> seen;
  const auto onTree = [&](const char* after) {
    EXPECT_EQ(QApplication::focusWidget(), tree) << "after " << after;
    return QApplication::focusWidget() == tree;
  };
  for (;;) {
    QTreeWidgetItem* item = tree->currentItem();
    seen.insert(item);
    if (atItem) atItem();
    if (item->childCount() > 0 && !item->isExpanded()) {
      Press(Qt::Key_Right);
      if (!onTree("Right")) return seen;
    }
    Press(Qt::Key_Down);
    if (!onTree("Down") || tree->currentItem() == item) break;
  }
  while (tree->currentItem() != tree->topLevelItem(0)) {
    QTreeWidgetItem* item = tree->currentItem();
    Press(Qt::Key_Up);
    if (!onTree("Up") || tree->currentItem() == item) break;
    seen.insert(tree->currentItem());
  }
  return seen;
}
}  // namespace

// Down through the whole page tree and Up back, from the tree reached by Shift+Tab from a
// page's row or by a click on an item: no row takes a key, and the settings file is byte for
// byte what it was.
TEST_F(KeysTest, TheArrowsInThePageTreeMovePagesAndChangeNoSetting) {
  struct Case {
    const char* name;
    PageId page;
    bool click;  // the tree is reached by a click on the page's item, else by Shift+Tab
  };
  for (const Case& c : {Case{"Lens Blur, Shift+Tab", page::kLensMotionBlur, false},
                        Case{"WMMR, click", page::kWmmr, true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(SaveSettings(LiveSettings(), "before.ini"));
    size_t seen = 0;
    Dialog2 page(LiveSettings());
    page.ShowPage(c.page);
    ASSERT_TRUE(PlayPage(desktop, page, [&](PropertiesDialog& dialog) {
      QTreeWidget* tree = dialog.tree();
      ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.rowBox(1)->hasFocus(); }));
      if (c.click) {
        QWidget* port = tree->viewport();
        const QPoint at = tree->visualItemRect(tree->currentItem()).center();
        QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, at);
      } else {
        Press(Qt::Key_Backtab, Qt::ShiftModifier);
      }
      ASSERT_EQ(QApplication::focusWidget(), tree);
      Press(Qt::Key_Home);  // the walk starts at the top
      ASSERT_EQ(QApplication::focusWidget(), tree);
      ASSERT_EQ(tree->currentItem(), tree->topLevelItem(0));
      seen = WalkTree(dialog).size();
      Press(Qt::Key_Escape);
    }));
    EXPECT_EQ(seen, Dialog2::Tree().size());
    ASSERT_FALSE(SaveSettings(LiveSettings(), "after.ini"));
    EXPECT_EQ(ReadBytes(home / "after.ini"), ReadBytes(home / "before.ini"));
  }
}

namespace {
// Notches of the wheel at a point of a widget of the dialog, delivered as the window system
// delivers them: to the dialog's window, which passes them on to the widget under the
// pointer and its parents (a sent event would stop at the first).
void Wheel(QWidget& dialog, QWidget* over, QPoint at, int notches) {
  const QPointF local = over->mapTo(&dialog, at);
  QWheelEvent event(local, dialog.mapToGlobal(local), QPoint(), QPoint(0, 120 * notches),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&event);
  QApplication::instance()->notify(dialog.windowHandle(), &event);
  QApplication::processEvents();
}
}  // namespace

// The wheel over a row without the focus (over its text or its arrow) changes no value and
// takes no focus; over the row with the focus it steps through the row's list.
TEST_F(KeysTest, TheWheelChangesOnlyTheFocusedRow) {
  struct Case {
    const char* name;
    int row;     // wheeled over; row 1 has the focus
    bool arrow;  // over the box's arrow, else over its text
    bool moves;  // the row's text changes
  };
  const std::vector<Case> cases = {{"unfocused row, over its text", 2, false, false},
                                   {"unfocused row, over its arrow", 2, true, false},
                                   {"focused row, over its text", 1, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLiveDefaults();
    Dialog2 page(LiveSettings());
    page.ShowPage(page::kGaussianBlur);
    ASSERT_TRUE(PlayPage(desktop, page, [&](PropertiesDialog& dialog) {
      QComboBox* focused = dialog.rowBox(1);
      ASSERT_TRUE(QTest::qWaitFor([&] { return focused->hasFocus(); }));
      QComboBox* box = dialog.rowBox(c.row);
      const QString before = box->currentText();
      const QPoint at =
          c.arrow ? QPoint(box->width() - 4, box->height() / 2) : box->rect().center();
      for (int notches : {-1, -1, 1}) Wheel(dialog, box, at, notches);
      EXPECT_EQ(box->currentText() != before, c.moves) << box->currentText().toStdString();
      EXPECT_TRUE(focused->hasFocus());
      Press(Qt::Key_Return);
      EXPECT_FALSE(dialog.isVisible());
    }));
    const BlurParams& blur = LiveBlock<BlurParams>();
    EXPECT_EQ(blur.gaussianSy, DefaultBlock<BlurParams>().gaussianSy);
    EXPECT_EQ(blur.gaussianSx != DefaultBlock<BlurParams>().gaussianSx, c.moves);
  }
}

namespace {
// A row of the page tree that offers a list to step through.
struct WheelRow {
  PageId page;
  const PageRow* row;
  bool listed;  // the ends of its list, once stored, show as they are written
};

const char* KindName(RowKind kind) {
  switch (kind) {
    case RowKind::Label:
      return "note";
    case RowKind::Integer:
      return "integer";
    case RowKind::Number:
      return "number";
    case RowKind::Expression:
      return "expression";
    case RowKind::Flag:
      return "flag";
    case RowKind::Choice:
      return "choice";
    case RowKind::Colour:
      return "colour";
    case RowKind::Text:
      return "text";
    case RowKind::Custom:
      return "custom";
  }
  return "";
}

// Of each kind of row that offers a list, the first row whose list shows as written (else
// the first row), and the PNG page's Bit Depth; offered gets every kind that has such a row.
std::vector<WheelRow> WheelRows(std::set<RowKind>& offered) {
  std::map<RowKind, WheelRow> first;
  std::optional<WheelRow> png;
  for (const Page* page : AllPages()) {
    for (const PageRow& row : page->rows) {
      if (row.kind == RowKind::Label || row.suggestions.size() < 2) continue;
      offered.insert(row.kind);
      bool listed = true;
      for (const std::string& s : {row.suggestions.front(), row.suggestions.back()}) {
        SetLiveDefaults();
        ReadRow(LiveSettings(), row, s);
        listed = listed && ShowRow(LiveSettings(), row) == s;
      }
      const WheelRow w{page->id, &row, listed};
      if (page->id == page::kPng && row.row == 1) png = w;
      auto it = first.find(row.kind);
      if (it == first.end()) {
        first.emplace(row.kind, w);
      } else if (listed && !it->second.listed) {
        it->second = w;
      }
    }
  }
  SetLiveDefaults();
  std::vector<WheelRow> rows;
  for (const auto& [kind, w] : first) rows.push_back(w);
  if (png && png->row != first.at(png->row->kind).row) rows.push_back(*png);
  return rows;
}
}  // namespace

// The wheel over the row with the focus steps through its list from the value the row
// shows, as the page opened with it or as typed: one notch to the neighbouring entry, none
// past either end, and from a value not in the list to the first entry; over every kind of
// row of the page tree.
TEST_F(KeysTest, TheWheelStepsTheFocusedRowFromTheValueItShows) {
  std::set<RowKind> offered, kinds;
  const std::vector<WheelRow> rows = WheelRows(offered);
  for (const WheelRow& w : rows) kinds.insert(w.row->kind);
  EXPECT_EQ(kinds, offered);
  ASSERT_TRUE(std::any_of(rows.begin(), rows.end(), [](const WheelRow& w) {
    return w.page == page::kPng && w.row->row == 1 && w.listed;
  }));
  const std::string unlisted = "~";
  for (const WheelRow& w : rows) {
    const std::vector<std::string>& list = w.row->suggestions;
    const int last = int(list.size()) - 1;
    struct Start {
      const char* name;
      int at;       // the entry the row shows, -1 for a text in no list
      bool typed;   // typed over the row, else shown as the page opens
      int notches;  // of the wheel: negative towards the end of the list
      int to;       // the entry shown afterwards, -1 for the text before
    };
    std::vector<Start> starts = {{"not listed, down", -1, true, -1, 0},
                                 {"not listed, up", -1, true, 1, -1}};
    if (w.listed) {
      starts.insert(starts.end(), {{"first, down", 0, false, -1, 1},
                                   {"last, up", last, false, 1, last - 1},
                                   {"first, up", 0, false, 1, 0},
                                   {"last, down", last, false, -1, last}});
      if (last >= 2) starts.push_back({"typed, down", 1, true, -1, 2});
    }
    const auto entry = [&](int k) { return k < 0 ? unlisted : list[size_t(k)]; };
    for (const Start& start : starts) {
      SCOPED_TRACE(std::string(KindName(w.row->kind)) + " row \"" + w.row->label + "\", " +
                   start.name);
      SetLiveDefaults();
      if (!start.typed) ReadRow(LiveSettings(), *w.row, list[size_t(start.at)]);
      Dialog2 page(LiveSettings());
      page.ShowPage(w.page);
      ASSERT_TRUE(PlayPage(desktop, page, [&](PropertiesDialog& dialog) {
        QComboBox* box = dialog.rowBox(w.row->row);
        box->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
        if (start.typed) {
          box->lineEdit()->selectAll();
          QTest::keyClicks(KeyTarget(), QString::fromStdString(entry(start.at)));
        }
        ASSERT_EQ(box->currentText().toStdString(), entry(start.at));
        Wheel(dialog, box, box->rect().center(), start.notches);
        EXPECT_EQ(box->currentText().toStdString(), entry(start.to < 0 ? start.at : start.to));
      }));
    }
  }
}

// The wheel finds the value a row shows among its list's entries by what they store, not by
// their spelling ("45.000000" stands at "45"): over every row with a list of the whole page
// tree, at the stored defaults, one notch each way shows the entries beside the one that
// stores what the shown text stores, or no change at an end; from a value in no entry,
// towards the end goes to the first entry and back changes nothing.
TEST_F(KeysTest, TheWheelStepsEveryListFromTheEntryThatStoresTheShownValue) {
  // What a text stores when the page is accepted with it over the defaults; empty when it
  // stores nothing.
  const auto stores = [](const PageRow& row, const std::string& text) {
    SetLiveDefaults();
    const bool stored = ReadRow(LiveSettings(), row, text) == ReadOutcome::Stored;
    std::string value = stored ? ShowRow(LiveSettings(), row) : std::string();
    SetLiveDefaults();
    return value;
  };
  // The first entry that stores what the default's shown text stores; -1 for none.
  const auto storedAt = [&](const PageRow& row) {
    SetLiveDefaults();
    const std::string shown = stores(row, ShowRow(LiveSettings(), row));
    for (size_t k = 0; k < row.suggestions.size(); ++k) {
      if (!shown.empty() && stores(row, row.suggestions[k]) == shown) return int(k);
    }
    return -1;
  };
  std::map<std::pair<int, int>, int> expected;  // (page, row): the entry of the default
  for (const Page* page : AllPages()) {
    for (const PageRow& row : page->rows) {
      if (row.kind != RowKind::Label && !row.suggestions.empty()) {
        expected[{page->id.Number(), row.row}] = storedAt(row);
      }
    }
  }
  int spelledOtherwise = 0;  // rows whose default is an entry spelled another way
  std::set<std::pair<int, int>> wheeled;
  Dialog2 model(LiveSettings());
  model.ShowPage(page::kTiff);
  ASSERT_TRUE(PlayPage(desktop, model, [&](PropertiesDialog& dialog) {
    QTreeWidget* tree = dialog.tree();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.rowBox(1)->hasFocus(); }));
    tree->setFocus();
    Press(Qt::Key_Home);
    WalkTree(dialog, [&] {
      const Page* page = FindPage(model.CurrentPage());
      if (!page) return;
      for (const PageRow& row : page->rows) {
        const auto it = expected.find({page->id.Number(), row.row});
        if (it == expected.end()) continue;
        SCOPED_TRACE(std::string(tree->currentItem()->text(0).toStdString()) + ", row \"" +
                     row.label + "\"");
        const std::vector<std::string>& list = row.suggestions;
        const int at = it->second, last = int(list.size()) - 1;
        QComboBox* box = dialog.rowBox(row.row);
        box->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
        const QString shown = box->currentText();
        if (at >= 0 && shown.toStdString() != list[size_t(at)]) ++spelledOtherwise;
        struct Notch {
          int notches, to;  // the entry shown afterwards; -1: the text stays
        };
        const Notch notches[] = {{-1, at < 0      ? 0
                                      : at < last ? at + 1
                                                  : -1},
                                 {1, at > 0 ? at - 1 : -1}};
        for (const Notch& n : notches) {
          box->setEditText(shown);
          Wheel(dialog, box, box->rect().center(), n.notches);
          EXPECT_EQ(box->currentText().toStdString(),
                    n.to < 0 ? shown.toStdString() : list[size_t(n.to)])
              << n.notches << " notch from \"" << shown.toStdString() << "\"";
        }
        box->setEditText(shown);
        wheeled.insert(it->first);
      }
      tree->setFocus();
    });
    Press(Qt::Key_Escape);
  }));
  EXPECT_EQ(wheeled.size(), expected.size());
  EXPECT_GT(spelledOtherwise, 0);  // the rows this is about are in the tree
}

// Over the whole page tree, Tab from the tree goes round the rows that hold a value (each row
// that shows one among them, and an empty text row too) and no other: a note (the TIFF
// page's "(32 bit is floating point)", the IFS page's) takes no Tab stop.
TEST_F(KeysTest, TabStopsOnlyAtRowsThatHoldAValue) {
  Dialog2 model(LiveSettings());
  model.ShowPage(page::kTiff);
  ASSERT_TRUE(PlayPage(desktop, model, [&](PropertiesDialog& dialog) {
    QTreeWidget* tree = dialog.tree();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.rowBox(1)->hasFocus(); }));
    Press(Qt::Key_Backtab, Qt::ShiftModifier);  // from the opening row to the tree
    Press(Qt::Key_Home);
    ASSERT_EQ(QApplication::focusWidget(), tree);
    std::map<std::string, std::set<std::string>> notes;  // page title: its notes passed over
    WalkTree(dialog, [&] {
      std::set<int> stops;
      for (int presses = 0; presses < 30; ++presses) {
        Press(Qt::Key_Tab);
        if (QApplication::focusWidget() == tree) break;
        for (int r = 1; r <= PropertiesDialog::kRows; ++r) {
          if (dialog.rowBox(r)->hasFocus()) stops.insert(r);
        }
      }
      ASSERT_EQ(QApplication::focusWidget(), tree);
      const std::string title = tree->currentItem()->text(0).toStdString();
      for (int r = 1; r <= PropertiesDialog::kRows; ++r) {
        const bool value = model.HoldsValue(r);
        EXPECT_EQ(stops.count(r) == 1, value) << title << ", row " << r;
        if (!dialog.rowBox(r)->currentText().isEmpty()) {
          EXPECT_TRUE(value) << title << ", row " << r;
        }
        const std::string& label = model.Label(r);
        if (!value && !label.empty()) notes[title].insert(label);
      }
    });
    // The walk came past the notes named.
    EXPECT_EQ(notes["TIFF"], std::set<std::string>{"(32 bit is floating point)"});
    EXPECT_EQ(notes["IFS"], (std::set<std::string>{"(For use without", "floating point buffer:)"}));
  }));
}

// A page that opens on a note offers the first row below it that holds a value, its text
// selected, as any page offers its opening row.
TEST_F(KeysTest, APageOpeningOnANoteOffersTheFirstValueBelowIt) {
  struct Case {
    const char* name;
    PageId page;
    int row;  // where the focus is
  };
  for (const Case& c : {Case{"Match Top to Bottom Layer", page::kMatchTopToBottom, 2},
                        Case{"Extended DOF 2", page::kExtendedDof2, 3}}) {
    SCOPED_TRACE(c.name);
    Dialog2 page(LiveSettings());
    page.ShowPage(c.page);
    ASSERT_TRUE(PlayPage(desktop, page, [&](PropertiesDialog& dialog) {
      QComboBox* box = dialog.rowBox(c.row);
      EXPECT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
      EXPECT_FALSE(box->currentText().isEmpty());
      EXPECT_EQ(box->lineEdit()->selectedText(), box->currentText());
    }));
  }
}
