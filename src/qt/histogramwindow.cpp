/*
 * Shows the histogram curves of the Dialog3 model in a tool window that does not take the focus.
 * Refresh feeds an image to the model. When the model reports a change, a visible window repaints,
 * and a hidden one is shown; before its first show it is placed once by the anchor's top right
 * corner.
 */
#include "qt/histogramwindow.h"

#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <algorithm>

HistogramWindow::HistogramWindow(QWidget* parent, QWidget* anchor)
    : QWidget(parent, Qt::Tool), anchor_(anchor) {
  setWindowTitle(QStringLiteral("Histogram"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(Dialog3::kClientWidth, Dialog3::kClientHeight);
}

void HistogramWindow::placeFirstTime() {
  placed_ = true;
  // Room for the window manager's frame, which is not known before the first show.
  constexpr int kMargin = 8, kCaption = 32;
  QPoint at(kMargin, kMargin + kCaption);
  if (anchor_) {
    // For an anchor 800 wide and a window 300 wide, x is 800 - 300 - 8 = 492 in anchor
    // coordinates, then mapped to the screen.
    at = anchor_->mapToGlobal(QPoint(anchor_->width() - width() - kMargin, kMargin + kCaption));
  }
  const QScreen* screen = anchor_ ? anchor_->screen() : this->screen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    at.setX(std::clamp(at.x(), area.left() + kMargin,
                       std::max(area.left() + kMargin, area.right() - width() - kMargin)));
    at.setY(std::clamp(at.y(), area.top() + kCaption,
                       std::max(area.top() + kCaption, area.bottom() - height() - kMargin)));
  }
  move(at);
}

void HistogramWindow::Refresh(const fpbuffer& image) {
  // A false answer from the model leaves the window as it is, shown or hidden.
  if (!model_.Refresh(image)) return;
  if (isVisible()) {
    update();
    return;
  }
  // Later shows keep the position the user gave it.
  if (!placed_) placeFirstTime();
  show();
}

void HistogramWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  for (int c = 0; c < model_.CurveCount(); ++c) {
    const std::vector<HistogramPoint> points = model_.Curve(c, 0, height());
    QPolygon line;
    for (const HistogramPoint& q : points) line << QPoint(q.x, q.y);
    const uint32_t pen = Dialog3::kPens[c];
    // The pen holds red, green and blue in its low three bytes: 0xFF8000 gives 255, 128, 0.
    p.setPen(QPen(QColor(int(pen >> 16), int((pen >> 8) & 0xFF), int(pen & 0xFF)), 1));
    p.drawPolyline(line);
  }
}
