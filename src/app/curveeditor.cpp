// The custom-curve editor's drawing and handle drag.
#include "app/curveeditor.h"

#include <algorithm>
#include <cstdlib>

#include "app/flags.h"
#include "app/imageview.h"
#include "numeric/core/tonecurves.h"
#include "numeric/filters/filter.h"
#include "params/blocks/basic.h"

namespace {
// Packs the triple as 0xRRGGBB, red in bits 16 to 23; for example {255, 128, 0} gives 0xFF8000.
uint32_t Colour(const uint8_t (&rgb)[3]) {
  return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]);
}

// The row of value v in an m-pixel graph.
int Row(int m, double v) { return int(double(m - 1) * v + 0.5); }
}  // namespace

// The divisibility makes the control points evenly spaced across the samples; for example m = 257
// and c = 9 pass, one point every 256 / 8 = 32 samples, while c = 8 fails as even.
bool CurveCountsUsable(int m, int c) {
  return m >= 3 && c >= 3 && c <= BasicParams::kMaxControlPoints && c % 2 == 1 &&
         (m - 1) % (c - 1) == 0;
}

bool FitCustomCurve(const BasicParams& p, dmatrix& table) {
  const int m = p.lookupElements, c = p.controlPoints;
  if (!CurveCountsUsable(m, c)) {
    // The table is emptied on failure, so a caller never reads an earlier fit.
    table = dmatrix();
    return false;
  }
  matrix samples(c, 1);
  for (int j = 0; j < c; ++j) samples.x[j] = p.curveValues[j];
  matrix penalty;
  // An order outside 1 to 8 is clamped into that range rather than refused.
  diffkernel(penalty, std::clamp(int(p.differentialOrder), 1, 8));
  table = dmatrix(m, 1);
  table.smoothfit(penalty, samples, p.middlePointWeight, p.endPointWeight);
  return true;
}

// Returns the fitted curve's smallest step when monotone increase is constrained, and 1 otherwise;
// DragCurveHandle undoes a drag when this falls below the threshold.
float CImageView::DrawCurveEditor() {
  const BasicParams& p = LiveBlock<BasicParams>();
  CurveEditor& e = curveEditor;
  DisplayBitmap& graph = bitmaps[size_t(e.layer)];
  const int m = graph.width();
  // A graph that is too small or not square draws nothing and returns before rows is resized, so
  // rows can still hold an earlier draw's pixels.
  if (m < 3 || graph.height() != m) return 1;
  rgbbuffer b(graph.toprow(), m, m);
  const int c = int(e.columns.size());
  e.rows.resize(size_t(c));
  for (int j = 0; j < c; ++j) e.rows[size_t(j)] = Row(m, p.curveValues[j]);
  b.fill(Colour(p.backgroundColor));
  for (int j = 0; j < c; ++j) {
    b.line(e.columns[size_t(j)], 0, e.columns[size_t(j)], m - 1, Colour(p.verticalLineColor));
  }
  const int mid = (m - 1) / 2;
  b.line(mid - 15, mid, mid + 15, mid, Colour(p.centerCrossColor));
  b.line(mid, mid - 15, mid, mid + 15, Colour(p.centerCrossColor));
  // The two end points get no horizontal handle mark.
  for (int j = 1; j + 1 < c; ++j) {
    const int x = e.columns[size_t(j)], y = e.rows[size_t(j)];
    b.line(x - 15, y, x + 15, y, Colour(p.horizontalLineColor));
  }
  float result = 1;
  if (e.fitted) {
    dmatrix f;
    if (FitCustomCurve(p, f) && f.n == m) {
      for (int j = 1; j < m; ++j) {
        // Each segment is coloured by whether its rise reaches the threshold.
        const bool rising = f.x[j] - f.x[j - 1] >= double(e.threshold);
        b.line(j - 1, Row(m, f.x[j - 1]), j, Row(m, f.x[j]),
               Colour(rising ? p.increasingCurveColor : p.nonIncreasingCurveColor));
      }
      if (p.constrainMonotoneIncreasing) result = float(f.mingap());
    }
  } else if (const ToneCurveFn f = ToneCurve(p.presetFunction, false)) {
    // w starts at 0, so the preset curve's first segment begins at row 0.
    int w = 0;
    for (int j = 1; j < m; ++j) {
      const int y = Row(m, f(double(j) / double(m - 1), double(p.presetParameter)));
      b.line(j - 1, w, j, y, Colour(p.increasingCurveColor));
      w = y;
    }
  }
  if (host) host->Invalidate();
  return result;
}

// The hand shows only during a left drag on the editor's own layer.
bool CImageView::CurveHandCursorShown() const {
  return curveEditor.open() && curveEditor.onHandle && Flags().LeftButtonDown &&
         current == curveEditor.layer;
}

void CImageView::DragCurveHandle(Point p) {
  CurveEditor& e = curveEditor;
  e.onHandle = false;
  if (e.columns.empty()) return;
  WindowToImage(p);
  size_t j = 0;
  // The strict comparison keeps the lower index on a tie between two columns.
  for (size_t i = 1; i < e.columns.size(); ++i) {
    if (std::abs(p.x - e.columns[i]) < std::abs(p.x - e.columns[j])) j = i;
  }
  if (j >= e.rows.size()) return;
  const int dy = p.y - e.rows[j];
  // A press more than 15 pixels across or 100 pixels up or down from the nearest handle moves
  // nothing.
  if (std::abs(p.x - e.columns[j]) > 15 || std::abs(dy) > 100) return;
  e.onHandle = true;
  float& value = LiveBlock<BasicParams>().curveValues[j];
  const float old = value;
  value = std::clamp(old + float(dy) * e.dragFactor, 0.0f, 1.0f);
  // The step is taken and then checked: a curve that would rise less than the threshold gets back
  // its old value and is drawn again.
  if (DrawCurveEditor() < e.threshold) {
    value = old;
    DrawCurveEditor();
  }
}
