#include "qt/dialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <vector>

#include "params/dialog1.h"
#include "params/dialog2.h"
#include "params/pages.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A row's box takes the wheel only while it has the focus: a wheel turned over a page is
// meant for the page, and a row passing under the pointer must not change its value.
// Without the focus the wheel goes on to the page; it never gives a row the focus.
class RowBox : public QComboBox {
 public:
  explicit RowBox(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }
  // The row's whole list, the value the page opened with in its place.
  void setSteps(const QStringList& steps) {
    steps_.clear();
    for (const QString& s : steps) steps_.push_back(s.toStdString());
  }

 protected:
  // A notch moves from the value shown, as the page opened with it or as typed, to its
  // neighbour in the row's list (towards the end for a notch towards the user); the value
  // is found in the list by number too, as it is stored ("45.000000" stands at "45"); a
  // value not in the list moves to the first entry. The drop-down leaves out the value the page
  // opened with, so the box's own current entry says nothing about where the value stands:
  // stepping from it skipped an entry, and a two-entry list (PNG's Bit Depth) never moved.
  void wheelEvent(QWheelEvent* event) override {
    if (!hasFocus()) {
      event->ignore();
      return;
    }
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    const int at = FindShownEntry(steps_, currentText().toStdString());
    const int next = at < 0 ? (delta < 0 ? 0 : -1) : at + (delta < 0 ? 1 : -1);
    if (next < 0 || next >= int(steps_.size())) return;
    const QString entry = QString::fromStdString(steps_[size_t(next)]);
    const int item = findText(entry);
    if (item >= 0) {
      setCurrentIndex(item);
    } else {
      setCurrentIndex(-1);
      setEditText(entry);
    }
  }

 private:
  std::vector<std::string> steps_;
};

// The list a page row offers, whole; empty for a note or a row the page does not have.
QStringList RowSteps(PageId id, int row) {
  QStringList steps;
  const Page* page = FindPage(id);
  if (!page) return steps;
  for (const PageRow& r : page->rows) {
    if (r.row != row || r.kind == RowKind::Label) continue;
    for (const std::string& s : r.suggestions) steps.push_back(Q(s));
  }
  return steps;
}
}  // namespace

PropertiesDialog::PropertiesDialog(Dialog2& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setWindowTitle(QStringLiteral("Properties"));
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setMinimumWidth(260);
  // Each item is the last child of the nearest earlier item one level up.
  std::vector<QTreeWidgetItem*> parents;
  const auto tree = Dialog2::Tree();
  for (size_t i = 0; i < tree.size(); ++i) {
    const Dialog2::TreeItem& t = tree[i];
    QTreeWidgetItem* item = (t.depth == 0 || parents.size() < size_t(t.depth))
                                ? new QTreeWidgetItem(tree_)
                                : new QTreeWidgetItem(parents[size_t(t.depth - 1)]);
    item->setText(0, QString::fromUtf8(t.title));
    item->setData(0, Qt::UserRole, int(i));  // the item's row of the tree
    parents.resize(size_t(t.depth));
    parents.push_back(item);
    itemOfPage_.emplace(t.page, item);
  }

  auto* rows = new QGridLayout;
  for (int r = 0; r < kRows; ++r) {
    labels_[size_t(r)] = new QLabel(this);
    labels_[size_t(r)]->setMinimumWidth(220);
    auto* box = new RowBox(this);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // The typed text is the value: the box's inline completion would turn a typed "3" into
    // an offered "32", and its end of editing would swap the text for a list entry that
    // matches it but for case ("true" for "True"). An offered value is taken only when it
    // is picked from the list.
    box->setCompleter(nullptr);
    disconnect(box->lineEdit(), &QLineEdit::editingFinished, box, nullptr);
    box->setMinimumWidth(200);
    boxes_[size_t(r)] = box;
    rows->addWidget(labels_[size_t(r)], r, 0);
    rows->addWidget(box, r, 1);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  cancel_ = buttons->button(QDialogButtonBox::Cancel);
  restore_ = buttons->addButton(QStringLiteral("Restore Defaults"), QDialogButtonBox::ResetRole);
  restoreAll_ =
      buttons->addButton(QStringLiteral("Restore All Defaults"), QDialogButtonBox::ResetRole);
  // OK is the default. A restore button is pressed with Space or a click only: as the
  // focused default it would take the Enter meant to accept the page, and throw away what
  // was just typed.
  ok_->setDefault(true);
  for (QPushButton* b : {restore_, restoreAll_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &PropertiesDialog::onOk);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(restore_, &QPushButton::clicked, this, [this] {
    pushTexts();
    model_.RestoreDefaults();
    showModel(true);
  });
  connect(restoreAll_, &QPushButton::clicked, this, [this] {
    model_.RestoreAllDefaults();
    showModel(true);
  });
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { onItemChanged(item); });

  auto* right = new QVBoxLayout;
  right->addLayout(rows);
  right->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addWidget(tree_);
  top->addLayout(right, 1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addWidget(buttons);

  filling_ = true;
  const auto it = itemOfPage_.find(model_.CurrentPage());
  if (it != itemOfPage_.end()) {
    tree_->setCurrentItem(it->second);
    tree_->scrollToItem(it->second);
  }
  filling_ = false;
  showModel(true);
}

void PropertiesDialog::showModel(bool focusRow) {
  filling_ = true;
  for (int r = 1; r <= kRows; ++r) {
    labels_[size_t(r - 1)]->setText(Q(model_.Label(r)));
    QComboBox* box = boxes_[size_t(r - 1)];
    box->clear();
    for (const std::string& s : model_.Suggestions(r)) box->addItem(Q(s));
    static_cast<RowBox*>(box)->setSteps(RowSteps(model_.CurrentPage(), r));
    box->setEditText(Q(model_.Text(r)));
    // Only a row that holds a value takes a Tab stop: a note is read, never edited.
    box->setEnabled(model_.HoldsValue(r));
  }
  filling_ = false;
  int focus = model_.TakeFocusRow();
  if (!focusRow) return;
  // A page that opens on a note (a heading in row 1) offers the first value below it.
  while (focus < kRows && !model_.HoldsValue(focus)) ++focus;
  QComboBox* box = boxes_[size_t(focus - 1)];
  // The row's value is offered selected, as Tab leaves it: what is typed replaces it.
  QTimer::singleShot(0, box, [box] {
    box->setFocus(Qt::TabFocusReason);
    box->lineEdit()->selectAll();
  });
}

std::vector<QWidget*> PropertiesDialog::tabCycle() const {
  std::vector<QWidget*> cycle(boxes_.begin(), boxes_.end());
  cycle.insert(cycle.end(), {ok_, cancel_, restore_, restoreAll_, tree_});
  return cycle;
}

bool PropertiesDialog::focusNextPrevChild(bool next) {
  // The toolkit's own chain runs through the button box in an order of its own, which
  // never comes back to the rows; the dialog keeps one ring instead.
  const std::vector<QWidget*> cycle = tabCycle();
  const int n = int(cycle.size());
  const QWidget* focus = focusWidget();
  int at = next ? -1 : n;  // where nothing of the ring has the focus, start at an end
  for (int i = 0; i < n; ++i) {
    if (focus && (focus == cycle[size_t(i)] || cycle[size_t(i)]->isAncestorOf(focus))) at = i;
  }
  for (int step = 1; step <= n; ++step) {
    QWidget* w = cycle[size_t(((at + (next ? step : -step)) % n + n) % n)];
    if (w->isEnabled() && w->isVisible()) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return false;
}

void PropertiesDialog::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && held == Qt::NoModifier) {
    // The page is accepted as it shows, whichever control passed the key on (a row, the
    // tree, a restore button); only Cancel, which takes its own Enter, cancels.
    if (focusWidget() == cancel_) {
      reject();
    } else {
      onOk();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

// The typed texts go to the model before it reads a page back.
void PropertiesDialog::pushTexts() {
  for (int r = 1; r <= kRows; ++r) {
    const std::string text = boxes_[size_t(r - 1)]->currentText().toStdString();
    if (text != model_.Text(r)) model_.SetText(r, text);
  }
}

void PropertiesDialog::onItemChanged(QTreeWidgetItem* item) {
  if (filling_ || !item) return;
  pushTexts();
  model_.SelectPage(Dialog2::Tree()[size_t(item->data(0, Qt::UserRole).toInt())].page);
  // The focus stays on the tree: the arrows that move through the pages would otherwise
  // go on into the new page's row and change its value. Tab or a click moves into the rows.
  showModel(false);
}

void PropertiesDialog::onOk() {
  pushTexts();
  if (model_.PressOk()) {
    accept();
  } else {
    showModel(true);  // the model showed its message and moved the focus to the row
  }
}

PromptDialog::PromptDialog(Dialog1& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(Q(model.title));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q(model.prompt), this));
  edit_ = new QLineEdit(Q(model.text), this);
  edit_->setMinimumWidth(360);
  // The box opens with the focus and its whole text selected, so what is typed replaces
  // the values shown: appended to them, a fixed-count entry would keep the old numbers and
  // drop the typed ones without a word.
  edit_->selectAll();
  edit_->setFocus(Qt::OtherFocusReason);
  layout->addWidget(edit_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    model_.text = edit_->text().toStdString();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}
