/*
 * Recomputes the histogram curves of a float image under a wait cursor, then turns one channel's
 * curve into 256 plot points.
 */
#include "app/histogram.h"

#include "image/histogram.h"
#include "platform/ui.h"

bool Dialog3::Refresh(const fpbuffer& image) {
  // An empty image keeps the previous curves and channel count.
  if (image.n == 0) return false;
  channels = image.channels;
  GetUi().BeginWaitCursor();
  histogram(image, curves);
  GetUi().EndWaitCursor();
  return true;
}

std::vector<HistogramPoint> Dialog3::Curve(int c, int left, int bottom) const {
  std::vector<HistogramPoint> points(256);
  const int base = bottom - 1;
  // Bins sit two pixels apart, rising from bottom - 1: a value of 10 with bottom 200 plots at y
  // 189.
  for (int i = 0; i < 256; ++i) points[size_t(i)] = {left + 2 * i, base - curves[c][i]};
  return points;
}
