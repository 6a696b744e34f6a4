// The rows of the enlargement table: each command's factor and offset rules, its core on a
// float image or a tile, the ticks that core makes, and its strip margin.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "numeric/resample/xinli.h"
#include "ops/resize/enlarge.h"
#include "ops/resize/resize.h"
#include "ops/resize/windowless.h"
#include "ops/resize/xinli.h"
#include "platform/errors.h"

namespace {
using Id = CommandId;

int Iterations(const ResizeParams& p) { return p.numberOfIterations; }
int NewDdlIterations(const ResizeParams& p) { return p.ddlSizeIters; }
int MbsFactor(const ResizeParams& p) { return p.mbsScaleFactor; }
int PseudoInverseFactor(const ResizeParams& p) { return p.integerEnlargementScale; }
int WindowlessIterations(const ResizeParams& p) { return p.windowlessSizeIters; }

// Scratch files only for the whole picture; a strip's tile is small.
bool Scratch(const EnlargeRun& r) { return (!r.tile || r.whole) && r.p.useScratchDisk != 0; }

JensenModel Edges(const ResizeParams& p) {
  JensenModel m;
  m.accept = p.edgeDetectionParameter1;
  m.threshold = p.edgeDetectionParameter2;
  m.blur = p.edgeBlurringParameter;
  m.window = p.jensenWindowSize;
  m.robust = p.specialMode != 0;
  return m;
}

XinLiModel XinLiValues(const ResizeParams& p) {
  XinLiModel xl;
  xl.bias = p.xinLiBias;
  xl.window = std::abs(p.xinLiWindowSize);
  xl.taper = p.taperedWindowWeight;
  xl.normalization = p.normalizationWeight;
  xl.twelve = p.zhaoModified12thOrder != 0;
  xl.antialias = p.zhaoAntialiasParameter;
  return xl;
}

BackProjection Refinement(const ResizeParams& p) {
  BackProjection bp;
  bp.exitTolerance = p.exitTolerance;
  bp.mode1 = p.backprojectionModeFirstPass;
  bp.order = p.bpOrder;
  bp.iterations1 = p.bpIterationsFirstPass;
  bp.regularization = p.regularizationAmount;
  bp.sharpenIterations = int(p.edgeSharpeningIters);
  bp.sharpenAmount = p.edgeSharpeningAmount;
  bp.edgeRejection = p.edgeRejection;
  bp.mode2 = p.backprojectionModeSecondPass;
  bp.iterations2 = p.bpIterationsSecondPass;
  bp.presharpenAmount = p.presharpenAmount;
  return bp;
}

// Rows worked over all doublings: h (2^n - 1) for a source of h rows.
double DoubledRows(int h, const EnlargePlan& plan) { return double(h) * (double(plan.factor) - 1); }

// --- cores ---

void XinLiCore(fpbuffer& image, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  xinlidoublings(image, p.xinLiBias, std::abs(p.xinLiWindowSize), p.taperedWindowWeight,
                 p.normalizationWeight, p.dominantChannel, r.plan.passes, r.centre,
                 p.zhaoAntialiasParameter, p.zhaoModified12thOrder != 0);
}

void JxlCore(fpbuffer& image, const EnlargeRun& r) {
  jensenxinli(image, r.plan.passes, r.p.dominantChannel, XinLiValues(r.p), r.centre, Edges(r.p),
              Scratch(r));
}

void JddlCore(fpbuffer& image, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  jddl(image, r.plan.passes, p.dominantChannel, p.oldDdlOrder, r.centre, Edges(p), Scratch(r),
       p.oldDdlHaloSuppression != 0);
}

void OldDdlCore(fpbuffer& image, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  bytemaps maps;
  ddl(image, p.dominantChannel, p.oldDdlOrder, r.plan.passes, r.centre, false, Scratch(r),
      p.oldDdlHaloSuppression != 0, maps, true);
}

// The test reduction of a page's reduction model (on: its flag): it only reduces, so the
// strips always enlarge. True when it ran instead of the enlargement.
bool TestReduction(fpbuffer& image, const EnlargeRun& r, bool on, int type, float radius,
                   float amount) {
  if (!on || r.tile) return false;
  reducetest(image, r.plan.factor, type, radius, amount);
  return true;
}

void NewDdlCore(fpbuffer& image, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  if (TestReduction(image, r, p.ddlTestReductionParams, p.ddlReductionMethod,
                    p.ddlInverseSharpeningRadius, p.ddlInverseSharpeningAmount)) {
    return;
  }
  newddl(image, r.plan.passes, p.ddlReductionMethod, p.ddlBaseEnlargement, p.ddlOrder,
         p.ddlShortcut, p.ddlInverseSharpeningRadius, p.ddlInverseSharpeningAmount,
         p.ddlBackProjIters, p.ddlPost, p.ddlPresharpen != 0);
}

void BpddlCore(fpbuffer& image, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  bpddl(image, p.dominantChannel, Refinement(p), Scratch(r), p.shortcut, p.oldDdlOrder,
        r.plan.passes, p.oldDdlHaloSuppression != 0, r.kernels);
}

void BpjddlCore(fpbuffer& image, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  bpjddl(image, p.dominantChannel, Edges(p), Refinement(p), Scratch(r), p.shortcut, p.oldDdlOrder,
         r.plan.passes, p.oldDdlHaloSuppression != 0, r.kernels);
}

void BpxlCore(fpbuffer& image, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  bpxl(image, p.dominantChannel, Refinement(p), Scratch(r), p.shortcut, XinLiValues(p),
       r.plan.passes, r.kernels);
}

void BpjxlCore(fpbuffer& image, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  bpjxl(image, p.dominantChannel, Edges(p), Refinement(p), Scratch(r), p.shortcut, XinLiValues(p),
        r.plan.passes, r.kernels);
}

void MbsCore(fpbuffer& image, const EnlargeRun& r) {
  mbs(image, r.p.dominantChannel, r.plan.factor, Scratch(r));
}

void PseudoInverseCore(fpbuffer& image, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  if (TestReduction(image, r, p.pseudoInverseTestReductionParams, p.pseudoInverseReduction,
                    p.pseudoInverseSharpeningRadius, p.pseudoInverseSharpeningAmount)) {
    return;
  }
  pseudoinverseenlarge(image, r.plan.factor, p.pseudoInverseReduction,
                       p.pseudoInverseBaseEnlargement, p.pseudoInverseShortcut,
                       p.pseudoInverseSharpeningRadius, p.pseudoInverseSharpeningAmount,
                       p.pseudoInversePost);
}

void WindowlessCore(fpbuffer& image, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  if (TestReduction(image, r, p.windowlessTestReductionParams, p.windowlessReductionMethod,
                    p.windowlessInverseSharpeningRadius, p.windowlessInverseSharpeningAmount)) {
    return;
  }
  windowless(image, p.laplacianNondirectional, p.identityWeight, p.normalization,
             p.laplacianDirectional, p.cgIterations, p.windowlessHaloSuppression != 0,
             p.windowlessShortcut, r.plan.passes, p.startingEstimate != 0,
             p.windowless16Parameters != 0, p.windowlessBackProjIters, p.windowlessReductionMethod,
             p.windowlessBaseEnlargement, p.windowlessInverseSharpeningRadius,
             p.windowlessInverseSharpeningAmount, p.windowlessPost);
}

bool WindowlessFitsIn(int w, int h, const EnlargeRun& r) {
  if (!r.tile && r.p.windowlessTestReductionParams) return true;
  return WindowlessFits(w, h, r.plan.passes, r.p.windowless16Parameters != 0);
}

// Back-projection and "Super Rez" reduce the result back onto the source, which centres
// it; otherwise the doubled grid starts at the first sample.
OffsetRule WindowlessOffsets(const ResizeParams& p) {
  return p.windowlessBackProjIters != 0 || p.windowlessPost.superRezIters != 0
             ? OffsetRule::Given
             : OffsetRule::HalfShift;
}

// The halo width a tile passes on: none without sharpening.
float PyramidHalo(const ResizeParams& p) { return p.pyramidSharpness != 0 ? p.haloWidthFactor : 0; }

// A strip's tile: the picture's own scales and offsets, keeping its strip's rows alone,
// when the strips reach the exact size; otherwise the whole factor on both axes and every
// row of the tile, for the adjustment that follows.
PyramidStrip PyramidTile(const EnlargeRun& r, int rows, double& sx, double& sy, double& dx,
                         double& dy) {
  const ResizeParams& p = r.p;
  if (r.exactStrips) {
    sx = p.horizontalScaleFactor;
    sy = p.verticalScaleFactor;
    dx = p.horizontalOffset;
    dy = p.verticalOffset;
    return {r.tileFirst, r.pictureRows, r.stripFirst, r.stripRows};
  }
  sx = sy = r.plan.factor;
  dx = dy = 0;
  return {r.tileFirst, r.pictureRows, r.tileFirst, rows};
}

void PyramidCore(fpbuffer& image, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  bool cancelled;
  if (r.tile) {
    double sx, sy, dx, dy;
    const PyramidStrip strip = PyramidTile(r, image.height, sx, sy, dx, dy);
    cancelled = pyramidsim(image, sx, sy, dx, dy, p.useScratchDisk != 0, p.pyramidScaleIncrement,
                           p.pyramidSharpness, PyramidHalo(p), &strip);
  } else {
    cancelled = pyramidsim(image, p.horizontalScaleFactor, p.verticalScaleFactor,
                           p.horizontalOffset, p.verticalOffset, p.useScratchDisk != 0,
                           p.pyramidScaleIncrement, p.pyramidSharpness, p.haloWidthFactor);
  }
  if (cancelled) throw Cancelled{};
}

// --- ticks ---

// Three phases a pass, one tick per input row of each; the twelve-coefficient model
// leaves out a border of half its window and one row.
double XinLiTicks(int w, int h, const EnlargeRun& r) {
  if (!r.p.zhaoModified12thOrder) return 3 * DoubledRows(h, r.plan);
  const int border = xinli::EvenWindow(std::abs(r.p.xinLiWindowSize)) / 2 + 1;
  double ticks = 0;
  for (int k = 0; k < r.plan.passes; ++k) {
    const double pw = std::ldexp(double(w), k), ph = std::ldexp(double(h), k);
    if (pw > 2 * border && ph > 2 * border) ticks += 3 * (ph - 2 * border);
  }
  return ticks;
}
// The back-projection after the doublings, whose rounds grow with the enlargement and the
// number of doublings.
double BackProjectionTicks(int h, const EnlargeRun& r) {
  return 3.0 * h * r.plan.factor * r.plan.passes;
}
// One back-projected doubling per pass: `doubling` ticks a row for the doubling and, as
// measured, six for the back-projection of the first pass and two thirds as many for each
// later one.
double BackProjectedDoublingTicks(int h, const EnlargeRun& r, double doubling) {
  double ticks = 0, bp = 6;
  for (int k = 0; k < r.plan.passes; ++k, bp *= 2.0 / 3)
    ticks += std::ldexp(double(h), k) * (doubling + bp);
  return ticks;
}
// The Xin Li doublings of a back-projected core, then its back-projection as in bpddl.
double BpxlTicks(int w, int h, const EnlargeRun& r) {
  return XinLiTicks(w, h, r) + BackProjectionTicks(h, r);
}
// As bpjddl's, with three ticks a row for a Xin Li doubling.
double BpjxlTicks(int, int h, const EnlargeRun& r) { return BackProjectedDoublingTicks(h, r, 3); }
double WindowlessTicksOf(int w, int h, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  return double(WindowlessTicks(w, h, 3, p.cgIterations, p.windowlessShortcut, r.plan.passes,
                                p.windowlessPost.superRezIters));
}
// Two fills of every row per doubling and channel.
double DdlTicks(int, int h, const EnlargeRun& r) { return 6 * DoubledRows(h, r.plan); }
// The doublings, then the back-projection.
double BpddlTicks(int, int h, const EnlargeRun& r) {
  return 6 * DoubledRows(h, r.plan) + BackProjectionTicks(h, r);
}
// Six ticks a row for a DDL doubling.
double BpjddlTicks(int, int h, const EnlargeRun& r) { return BackProjectedDoublingTicks(h, r, 6); }
// Per channel: a tick per row of cells, then three box-blur passes over the rows and the
// columns of the enlargement.
double MbsTicks(int w, int h, const EnlargeRun& r) {
  const int f = r.plan.factor;
  if (f < 3 || f % 2 == 0) return 1;
  return 3.0 * ((h - 1) + 3.0 * f * (double(w) + h));
}
// Three ticks a channel for the enlargement, four an iteration of Super Rez, which refines
// only the luminance with a shortcut.
double PseudoInverseTicks(int, int, const EnlargeRun& r) {
  const int refined = ShortcutSpace(r.p.pseudoInverseShortcut) ? 1 : 3;
  return 9.0 + 4.0 * refined * std::max(r.p.pseudoInversePost.superRezIters, 0);
}
// Triangulation steps of about the scale increment, each one tick per output row and
// channel.
double PyramidTicks(int, int h, const EnlargeRun& r) {
  const ResizeParams& p = r.p;
  if (r.tile) {
    double sx, sy, dx, dy;
    const PyramidStrip strip = PyramidTile(r, h, sx, sy, dx, dy);
    return 3 * PyramidStripRows(h, sx, sy, dy, p.pyramidScaleIncrement, strip);
  }
  const double sy = p.verticalScaleFactor, sx = p.horizontalScaleFactor;
  const double s = std::max(sx, sy);
  if (!(s >= 1)) return 1;
  const int count = PyramidSteps(s, p.pyramidScaleIncrement);
  const double e = std::pow(sy, 1.0 / count);
  double rows = 0, height = h;
  for (int i = 0; i < count; ++i) {
    height *= e;
    rows += std::trunc(height + 0.5);
  }
  return 3 * rows;
}

// --- margins ---

int XinLiReach(const ResizeParams& p) { return std::max(std::abs(p.xinLiWindowSize), 4); }
int XinLiMargin(const ResizeParams& p, const EnlargePlan&) { return XinLiReach(p); }
// The later doublings of the Jensen-Xin Li cores work on what the first made of its
// margin rows: from the second one on, the margin reaches twice as far.
int LaterDoublings(int m, const EnlargePlan& plan) { return plan.passes > 1 ? 2 * m : m; }
int JxlMargin(const ResizeParams& p, const EnlargePlan& plan) {
  return LaterDoublings(std::max(JensenMargin(p.jensenWindowSize), XinLiReach(p)), plan);
}
// What the data-dependent Lanczos doublings read around a row of their source. A doubling's
// direction decisions read 8 rows beyond their own (the energies 2, their blur 3, the
// half-pixel comparison 3), and the midpoints take pairs up to the order's count (at least
// one) from there; each later doubling reaches as many rows of a grid twice as fine, and
// the recentring shift 3 rows of the last. Twice the order alone, as the table has it,
// leaves 0 or 2 rows at orders 0 and 1, and the strips' edges showed as seams of up to 116
// levels.
int OldDdlMargin(const ResizeParams& p, const EnlargePlan& plan) {
  const int pairs = std::clamp(std::abs(p.oldDdlOrder), 1, 5);
  double reach = 0, grid = 1;
  for (int k = 0; k < plan.passes; ++k, grid /= 2) reach += (8 + pairs) * grid;
  reach += 3 * grid;
  return std::max(int(std::ceil(reach)), 2 * std::abs(p.oldDdlOrder));
}
int JddlMargin(const ResizeParams& p, const EnlargePlan&) {
  return std::max(JensenMargin(p.jensenWindowSize), 2 * std::abs(p.oldDdlOrder));
}
int NewDdlMargin(const ResizeParams& p, const EnlargePlan&) {
  return p.ddlPost.superRezIters != 0 ? 20 : 2 * std::abs(p.ddlOrder);
}
int MbsMargin(const ResizeParams&, const EnlargePlan&) { return 3; }
int PseudoInverseMargin(const ResizeParams&, const EnlargePlan&) { return 20; }
// The halo's blur and, on top of it, what the steps read: each step's tile knows its grid
// only up to a cell or two short of its ends, so every step takes up to 2 rows of the
// margin. With the halo's reach alone the strips' edges showed as seams of 10 levels at
// x1.5.
int PyramidMargin(const ResizeParams& p, const EnlargePlan& plan) {
  const double x = p.pyramidSharpness != 0 ? std::max(p.haloWidthFactor, 1.0f) : 1.0;
  const int steps = PyramidSteps(plan.factor, p.pyramidScaleIncrement);
  return int(std::min(4.0 * plan.factor * x + 2.0 * steps, 1e6));
}

constexpr FactorRule kDoubling = FactorRule::Doubling;
constexpr OffsetRule kGiven = OffsetRule::Given, kHalf = OffsetRule::HalfShift;

// clang-format off
const EnlargeCommand kRows[] = {
    // Flags not named are false. Back-projection and the windowless fit reach over the
    // whole picture: no strip margin.
    {.id = Id::XinLi, .factor = kDoubling, .offsets = kHalf, .setting = Iterations,
     .centres = true, .monitor = true, .tileFirst = true,
     .core = XinLiCore, .ticks = XinLiTicks, .strips = {.margin = XinLiMargin}},
    {.id = Id::JensenXinLi, .factor = kDoubling, .offsets = OffsetRule::HalfOnly,
     .setting = Iterations, .centres = true, .monitor = true, .tileFirst = true,
     .core = JxlCore, .ticks = XinLiTicks, .strips = {.margin = JxlMargin}},
    {.id = Id::JensenDdl, .factor = kDoubling, .offsets = kHalf, .setting = Iterations,
     .centres = true, .tileFirst = true,
     .core = JddlCore, .ticks = DdlTicks, .strips = {.margin = JddlMargin}},
    {.id = Id::OldDataDependentLanczos, .factor = kDoubling, .offsets = kHalf,
     .setting = Iterations, .centres = true, .tileFirst = true,
     .core = OldDdlCore, .ticks = DdlTicks, .strips = {.margin = OldDdlMargin}},
    {.id = Id::NewDataDependentLanczos, .factor = kDoubling, .offsets = kGiven,
     .setting = NewDdlIterations, .tileFirst = true,
     .core = NewDdlCore, .ticks = DdlTicks, .strips = {.margin = NewDdlMargin}},
    {.id = Id::BackprojectedDdl, .factor = kDoubling, .offsets = kGiven, .setting = Iterations,
     .monitor = true, .tileFirst = true,
     .core = BpddlCore, .ticks = BpddlTicks, .presharpens = true},
    {.id = Id::BackprojectedJddl, .factor = kDoubling, .offsets = kGiven, .setting = Iterations,
     .monitor = true, .tileFirst = true,
     .core = BpjddlCore, .ticks = BpjddlTicks, .presharpens = true},
    {.id = Id::BackprojectedXinLi, .factor = kDoubling, .offsets = kGiven, .setting = Iterations,
     .monitor = true, .tileFirst = true,
     .core = BpxlCore, .ticks = BpxlTicks, .presharpens = true},
    {.id = Id::BackprojectedJensenXinLi, .factor = kDoubling, .offsets = kGiven,
     .setting = Iterations, .tileFirst = true,
     .core = BpjxlCore, .ticks = BpjxlTicks, .presharpens = true},
    {.id = Id::ModifiedBSpline, .factor = FactorRule::OddInteger, .offsets = kGiven,
     .setting = MbsFactor, .tileFirst = true,
     .core = MbsCore, .ticks = MbsTicks, .strips = {.margin = MbsMargin}},
    {.id = Id::PseudoInverseEnlargement, .factor = FactorRule::Integer, .offsets = kGiven,
     .setting = PseudoInverseFactor, .tileFirst = true, .scratchAdjust = true,
     .core = PseudoInverseCore, .ticks = PseudoInverseTicks,
     .strips = {.margin = PseudoInverseMargin}},
    {.id = Id::PyramidSimulation, .factor = FactorRule::Pyramid, .offsets = kGiven,
     .core = PyramidCore, .ticks = PyramidTicks,
     .strips = {.margin = PyramidMargin, .tileCode = cspace::kYCbCr | 7},
     .exactOnFloat = true},
    {.id = Id::WindowlessXinLi, .factor = kDoubling, .offsets = kHalf,
     .setting = WindowlessIterations, .tileFirst = true, .scratchAdjust = true,
     .core = WindowlessCore, .ticks = WindowlessTicksOf,
     .offsetsFor = WindowlessOffsets, .fits = WindowlessFitsIn},
};
// clang-format on
}  // namespace

std::span<const EnlargeCommand> EnlargeCommands() { return kRows; }
