#pragma once
// The histogram tool window: draws the curves of its Dialog3 model on black and never takes
// the focus from the image window.
#include <QPointer>
#include <QWidget>

#include "app/histogram.h"

class HistogramWindow : public QWidget {
  Q_OBJECT
 public:
  // Shown first beside the top right corner of anchor (the main window's client area);
  // afterwards where the user left it.
  HistogramWindow(QWidget* parent, QWidget* anchor);

  Dialog3& model() { return model_; }
  // Recomputes from an image and shows the window without activating it; an empty image
  // leaves everything as it is.
  void Refresh(const fpbuffer& image);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The first position: inside the anchor's top right corner, wholly on its screen.
  void placeFirstTime();

  Dialog3 model_;
  QPointer<QWidget> anchor_;
  bool placed_ = false;
};
