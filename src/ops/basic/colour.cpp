// The CSpace and Queue menus and the colour commands of the Basic menu: colour-space
// changes of both layers with the window's colour memory, the visible channels, and the
// colours taken from and written into the image.
#include <algorithm>
#include <cmath>

#include "app/imageview.h"
#include "image/colorspace.h"
#include "ops/basic/basic.h"
#include "ops/basic/common.h"
#include "ops/basic/handlers.h"
#include "params/blocks/basic.h"
#include "params/blocks/gamma.h"
#include "params/commandids/colorspace.h"
#include "params/commandids/internal.h"
#include "params/commandids/queue.h"
#include "params/dialog1.h"
#include "params/dialog2.h"
#include "params/pageids/basic.h"
#include "params/pageids/misc.h"

using namespace ops::basic;

namespace {
CSpaceCode TargetSpace(int id) {
  switch (id) {
    case int(cmd::Cmy):
      return cspace::kCMY;
    case int(cmd::YCbCr):
      return cspace::kYCbCr;
    case int(cmd::YCbCr2):
      return cspace::kYCbCr2;
    case int(cmd::Yuv):
      return cspace::kYUV;
    case int(cmd::Hsv):
      return cspace::kHSV;
    case int(cmd::Hsi):
      return cspace::kHSI;
    case int(cmd::LogRgb):
      return cspace::kLogRGB;
    case int(cmd::LogCmy):
      return cspace::kLogCMY;
    case int(cmd::Lab):
      return cspace::kLAB;
    case int(cmd::RgbGammaX):
      return cspace::kRGBX;
    case int(cmd::YCbCrGammaX):
      return cspace::kYCbCrX;
    default:
      return cspace::kRGB;
  }
}

bool IsGammaX(int id) { return id == int(cmd::RgbGammaX) || id == int(cmd::YCbCrGammaX); }

// Both layers (layer 1 first) and the colour memory into the target space, through RGB.
// The display is not rebuilt: the colours shown stay the same.
void ChangeColourSpace(CImageView& v, CSpaceCode target) {
  ProcessTimer timer(v.startClock, nullptr);
  // A picture still owed shows the image before the change.
  v.RenderStaleBitmap();
  v.QueueColorsToRgb();
  for (fpbuffer& layer : v.layers) layer.convert(cspace::kRGB | 7);
  // The gamma spaces take the gamma in force only now, so that an image still in one of
  // them went back to RGB with the gamma it was made with.
  const float gamma = LiveBlock<GammaParams>().colorSpaceGamma;
  if (std::isfinite(gamma) && gamma > 0 && (target == cspace::kRGBX || target == cspace::kYCbCrX))
    ColourGammaX() = gamma;
  for (fpbuffer& layer : v.layers) layer.convert(target | 7);
  v.QueueColorsFromRgb();
  if (v.host && v.host->HistogramVisible()) v.host->RefreshHistogram();
  v.UpdateStatus();
}

// Truncates towards zero into the int range (NaN gives 0).
int32_t TruncatedIndex(float value) {
  if (!(value == value)) return 0;
  return int32_t(std::clamp(double(value), -2147483648.0, 2147483647.0));
}
}  // namespace

void OnColourSpace(CImageView& v, int id) {
  CommandFlags& f = Flags();
  if (IsGammaX(id) && !f.F2Active && !f.F3Active && f.CtrlHeld) {
    if (Dialog2(LiveSettings()).RunPage(page::kMiscellaneous, 5, 0) == DialogResult::Ok) {
      v.SelectOperation(id, true);
    } else {
      f.CtrlHeld = false;
    }
    return;
  }
  if (!v.PrepareOperation(id)) return;
  ChangeColourSpace(v, TargetSpace(id));
  v.MarkStepDone();  // a colour-space change makes no completion report
}

void OnChannelToggle(CImageView& v, int id) {
  if (Flags().CtrlHeld) {
    v.SelectOperation(id, true);
    return;
  }
  const unsigned bit = 1u << (id - int(cmd::XChannel));
  fpbuffer& first = v.layers[0];
  fpbuffer& second = v.layers[1];
  if (first.n > 0) first.code ^= bit;
  // Layer 2 takes layer 1's whole word, whether or not layer 1 holds pixels.
  if ((second.code & ~cspace::kVisibleBits) == (first.code & ~cspace::kVisibleBits)) {
    second.code = first.code;
  } else {
    second.setcode(first.code);
  }
  v.PopdownMenu(2);
  v.UpdateStatus();
  v.MarkStepDone();  // a toggle: no time, no report
}

void OnRotateChannels(CImageView& v, int id) {
  v.RunFloatOperation(id, [](fpbuffer& image) {
    const size_t count = size_t(image.n);
    const matrix keep(image.plane[2]);
    std::copy(image.plane[1].x, image.plane[1].x + count, image.plane[2].x);
    std::copy(image.plane[0].x, image.plane[0].x + count, image.plane[1].x);
    std::copy(keep.x, keep.x + count, image.plane[0].x);
  });
}

void OnQueueEntry(CImageView& v, int id) {
  CommandFlags& f = Flags();
  const int k = std::clamp(id - int(cmd::PointColor1), 0, 4);
  v.queueIndex = k;
  v.currentPoint = v.queuePoints[size_t(k)];
  v.currentColour = v.queueColours[size_t(k)];
  const bool colour = f.CtrlHeld, point = f.ShiftHeld;
  if (colour) {
    f.CtrlHeld = false;
    const bool four = v.currentLayer().channels == 4;
    matrix values(four ? 4 : 3, 1);
    for (int i = 0; i < values.n; ++i) values.x[i] = v.currentColour[size_t(i)];
    const char* prompt = four ? "\n\nEnter X, Y, Z, W:" : "\n\nEnter X, Y, Z:";
    // A cancelled colour ends the command: the point is not asked for.
    if (EditNumbers(values, 0, prompt, "%9.2f", true, "Pixel Color")) return;
    for (int i = 0; i < values.n; ++i) v.currentColour[size_t(i)] = values.x[i];
    v.queueColours[size_t(k)] = v.currentColour;
  }
  if (point) {
    f.ShiftHeld = false;
    matrix values(2, 1);
    values.x[0] = float(v.currentPoint.x);
    values.x[1] = float(v.currentPoint.y);
    if (EditNumbers(values, 0, "\n\nEnter indices (i,j):", "%9.2f", true, "Indices")) return;
    v.currentPoint = {TruncatedIndex(values.x[0]), TruncatedIndex(values.x[1])};
    v.queuePoints[size_t(k)] = v.currentPoint;
  }
  // The entry is chosen and every prompt confirmed (a cancelled one returned above).
  v.MarkStepDone();
}

void EnterColour(CImageView& v, int id, ColourOfScope colourOf) {
  if (!v.PrepareOperation(id)) return;
  Colour c;
  {
    WaitCursor wait;
    c = colourOf(v.currentLayer(), Selection(v), Cond());
  }
  v.currentColour = c;
  // The new entry shares the point of the newest one.
  v.PushColorQueue(v.queuePoints[0].x, v.queuePoints[0].y, c[0], c[1], c[2], c[3]);
  v.PopdownMenu(3);
  v.MarkStepDone();  // nothing is redrawn and no report is made
}

void OnEnterAverageColor(CImageView& v, int id) { EnterColour(v, id, &meancolor); }
void OnEnterMedianColor(CImageView& v, int id) { EnterColour(v, id, &mediancolor); }
void OnEnterWmmrColor(CImageView& v, int id) { EnterColour(v, id, &wmmrcolor); }

void OnSetImageToColor(CImageView& v, int id) {
  const Colour c = v.currentColour;
  v.RunFloatOperation(id, [&](fpbuffer& image) { fillcolor(image, c, Selection(v), Cond()); });
}

namespace {
// From the menu: the page, and on OK the command becomes the F2/F3 operation. Under F2/F3:
// the replay copy of the coefficient. True when the command runs now.
bool ColourOperationRuns(CImageView& v, int id, PageId page) {
  CommandFlags& f = Flags();
  if (!f.F2Active && !f.F3Active) {
    f.CtrlHeld = false;
    if (Dialog2(LiveSettings()).RunPage(page, 1, 0) == DialogResult::Ok)
      v.SelectOperation(id, true);
    return false;
  }
  return v.PrepareOperation(id);
}
}  // namespace

void OnAddSubtractColor(CImageView& v, int id) {
  if (!ColourOperationRuns(v, id, page::kAddSubtractColor)) return;
  double x = ApplyModifierScale(LiveBlock<BasicParams>().addSubtractColorCoefficient);
  if (Flags().F3Active) x = -x;
  if (!Usable(x)) return;
  const Colour c = v.currentColour;
  v.RunOnFloat([&](fpbuffer& image) { addcolor(image, float(x), c, Selection(v), Cond()); });
}

void OnInterpolateExtrapolateColor(CImageView& v, int id) {
  if (!ColourOperationRuns(v, id, page::kInterpolateExtrapolateColor)) return;
  const double g = ApplyModifierInversePower(LiveBlock<BasicParams>().interpolateColorCoefficient);
  double h = g;
  if (Flags().F3Active) {
    // Undoes an F2 step with the same g: v = (1 - h) v' + h c recovers v from
    // v' = (1 - g) v + g c. With g = 1 the step cannot be undone.
    if (g == 1.0) return;
    h = 1.0 / (1.0 - 1.0 / g);
  }
  if (!Usable(h)) return;
  const Colour c = v.currentColour;
  v.RunOnFloat([&](fpbuffer& image) { blendcolor(image, float(h), c, Selection(v), Cond()); });
}
