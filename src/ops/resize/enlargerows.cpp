// The rows of the enlargement table: each command's factor and offset rules, its core on a
// float image or a tile, the ticks that core makes, and its strip margin.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <vector>

#include "numeric/core/matrix.h"
#include "numeric/filters/filter.h"
#include "numeric/resample/downscale.h"
#include "numeric/resample/pseudoinverse.h"
#include "numeric/resample/xinli.h"
#include "ops/resize/enlarge.h"
#include "ops/resize/resize.h"
#include "ops/resize/windowless.h"
#include "ops/resize/xinli.h"
#include "params/blocks/resize.h"
#include "params/commandids/resize.h"
#include "platform/errors.h"

namespace {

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
         p.ddlBackProjIters, p.ddlPost, p.ddlPresharpen != 0, StripRows(r, r.plan.factor));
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
                       p.pseudoInversePost, StripRows(r, r.plan.factor));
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
    // In double: the largest window accepted makes twice the border overflow an int.
    if (pw > 2.0 * border && ph > 2.0 * border) ticks += 3 * (ph - 2.0 * border);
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
// Each margin is the reach of the chain of passes the core runs on a tile (ChainReach): the
// rows of a strip come out as the float road makes them when every row their passes read
// is the picture's own.

// n doublings of `reach` source rows each, each on the grid the one before it doubled.
void Doublings(std::vector<PassReach>& chain, int n, double reach) {
  double scale = 1;
  for (int k = 0; k < n; ++k, scale *= 2) chain.push_back({reach, scale});
}

// `rounds` repetitions of a round of passes.
void Rounds(std::vector<PassReach>& chain, int rounds, const std::vector<PassReach>& round) {
  for (PassReach pass : round) {
    pass.rows *= std::max(rounds, 0);
    chain.push_back(pass);
  }
}

// A Xin Li doubling: its first phase fits windows of the even window n around each new
// sample, up to b = n/2 + 1 source rows away (nearer the edge it falls back to means), and
// its later phases fit the first phase's samples over as many rows again. The twelve-
// coefficient model fits on a Lanczos-15 doubling (15 rows around a sample half a row off
// its own) and on a Gaussian blur of it on the doubled grid; without them the margins of
// two Jensen-Xin Li doublings left seams of 18 levels.
double XinLiDoublingReach(const ResizeParams& p) {
  const double fits = 2.0 * (xinli::EvenWindow(p.xinLiWindowSize) / 2 + 1);
  if (!p.zhaoModified12thOrder) return fits;
  return 15.5 + GaussianLength(p.zhaoAntialiasParameter, 3) / 2 / 2.0 + fits;
}
// A data-dependent Lanczos doubling: its direction decisions read 8 rows beyond their own
// (the energies 2, their blur 3, the half-pixel comparison 3), and the midpoints take pairs
// up to the order's count (at least one) from there.
double DdlDoublingReach(int order) { return 8 + std::clamp(std::abs(order), 1, 5); }
// The recentring shift after the doublings, on the last grid.
constexpr double kRecentreReach = 3;
void RecentredDdl(std::vector<PassReach>& chain, int order, const EnlargePlan& plan) {
  Doublings(chain, plan.passes, DdlDoublingReach(order));
  chain.push_back({kRecentreReach, double(plan.factor)});
}

// The pseudo-inverse prefilter of a reduction and base: its half length, and its length,
// which the tile must reach too, since a plane no longer than the prefilter is left
// unfiltered: with margins at least that long a tile is filtered exactly when the picture
// is. Nothing for kernels the core refuses (it says why before anything runs).
struct Prefilter {
  double reach = 0;
  int length = 0;
};
Prefilter PrefilterOf(int a, int reductionType, int baseType, float radius, float amount) {
  Prefilter p;
  if (a < 1 || !IsReductionType(reductionType) || !IsBaseType(baseType)) return p;
  matrix kernel;
  try {
    pseudoinversekernel(kernel, a, reductionType, baseType, radius, amount);
  } catch (const std::exception&) {
    return p;
  }
  p.length = kernel.n;
  p.reach = kernel.n / 2;
  return p;
}
// The separable base enlargement by a of the prefiltered plane: its kernel's radius around
// a sample of the enlargement, whose source position lies up to half a row from its own.
double BaseReach(int baseType) {
  const double radius = baseType == 0 || baseType == 1 ? 1 : baseType < 0 ? 2 : baseType;
  return radius + 0.5;
}
// The reduction by a onto the source grid: n taps from (n - a)/2 rows of the enlargement
// before a sample's own.
PassReach ReductionReach(int a, int reductionType, float radius, float amount) {
  matrix kernel;
  DownscaleKernel(kernel, a, reductionType, radius, amount);
  return {std::ceil(std::max(kernel.n - a, 0) / 2.0), double(a)};
}
// The rounds of "Super Rez" on the enlargement by a: each weighs and takes its 3 x 3 steps
// (2 rows of the enlargement), reduces the result, and subtracts the pseudo-inverse
// enlargement of the difference. Returns the prefilter's length.
int SuperRezRounds(std::vector<PassReach>& chain, int a, int reductionType, int baseType,
                   int rounds, float radius, float amount) {
  if (rounds <= 0) return 0;
  const Prefilter prefilter = PrefilterOf(a, reductionType, baseType, radius, amount);
  Rounds(chain, rounds,
         {{2, double(a)},
          ReductionReach(a, reductionType, radius, amount),
          {prefilter.reach},
          {BaseReach(baseType)}});
  return prefilter.length;
}

int XinLiMargin(const ResizeParams& p, const EnlargePlan& plan) {
  std::vector<PassReach> chain;
  Doublings(chain, plan.passes, XinLiDoublingReach(p));
  return ChainReach(chain);
}
// Each doubling's Jensen edge model and its Xin Li partner read the same source; the merge
// reads no further.
int JxlMargin(const ResizeParams& p, const EnlargePlan& plan) {
  std::vector<PassReach> chain;
  Doublings(chain, plan.passes,
            std::max<double>(JensenMargin(p.jensenWindowSize), XinLiDoublingReach(p)));
  return ChainReach(chain);
}
// Twice the order alone, as the table has it, leaves 0 or 2 rows at orders 0 and 1, and the
// strips' edges showed as seams of up to 116 levels.
int OldDdlMargin(const ResizeParams& p, const EnlargePlan& plan) {
  std::vector<PassReach> chain;
  RecentredDdl(chain, p.oldDdlOrder, plan);
  return ChainReach(chain);
}
// Each doubling's Jensen edge model beside one data-dependent Lanczos doubling of the same
// source, without recentring.
int JddlMargin(const ResizeParams& p, const EnlargePlan& plan) {
  std::vector<PassReach> chain;
  Doublings(chain, plan.passes,
            std::max<double>(JensenMargin(p.jensenWindowSize), DdlDoublingReach(p.oldDdlOrder)));
  return ChainReach(chain);
}
// The doublings of the source, or with presharpening of its prefiltered copy (the prefilter
// takes the order as its base); then, when either refinement is on, each back-projection
// round reduces the estimate, prefilters the difference and doubles it as the source was
// doubled, and "Super Rez" follows. Twice the order, as the table has it without "Super
// Rez", left no margin at order 0, and the strips' edges showed as seams of up to 156
// levels.
int NewDdlMargin(const ResizeParams& p, const EnlargePlan& plan) {
  const int f = plan.factor;
  const float radius = p.ddlInverseSharpeningRadius, amount = p.ddlInverseSharpeningAmount;
  const bool refine = p.ddlBackProjIters > 0 || p.ddlPresharpen != 0;
  const Prefilter prefilter =
      refine ? PrefilterOf(f, p.ddlReductionMethod, p.ddlOrder, radius, amount) : Prefilter{};
  std::vector<PassReach> chain;
  if (p.ddlPresharpen != 0) chain.push_back({prefilter.reach});
  RecentredDdl(chain, p.ddlOrder, plan);
  if (!refine) return ChainReach(chain);
  std::vector<PassReach> round = {ReductionReach(f, p.ddlReductionMethod, radius, amount),
                                  {prefilter.reach}};
  RecentredDdl(round, p.ddlOrder, plan);
  Rounds(chain, p.ddlBackProjIters, round);
  const int superRez = SuperRezRounds(chain, f, p.ddlReductionMethod, p.ddlBaseEnlargement,
                                      p.ddlPost.superRezIters, radius, amount);
  return std::max({ChainReach(chain), prefilter.length, superRez});
}
// The B-spline coefficients, then the fill of each cell's block from the coefficients at its
// corners (by the cell's class, which reads fewer rows), then three box blurs of the
// factor's width on the enlargement. The coefficients' recursive filter reads the whole
// column, with weights falling by 2 - sqrt(3) a row: past 6 rows they are below 1/2000 of
// the sample's, less than a fifth of a level.
int MbsMargin(const ResizeParams&, const EnlargePlan& plan) {
  const double f = plan.factor;
  return ChainReach(std::vector<PassReach>{{6}, {1}, {3 * std::floor(f / 2), f}});
}
// The base enlargement of the prefiltered source, then the rounds of "Super Rez".
int PseudoInverseMargin(const ResizeParams& p, const EnlargePlan& plan) {
  const int a = plan.factor;
  const float radius = p.pseudoInverseSharpeningRadius, amount = p.pseudoInverseSharpeningAmount;
  const Prefilter prefilter =
      PrefilterOf(a, p.pseudoInverseReduction, p.pseudoInverseBaseEnlargement, radius, amount);
  std::vector<PassReach> chain = {{prefilter.reach}, {BaseReach(p.pseudoInverseBaseEnlargement)}};
  const int superRez =
      SuperRezRounds(chain, a, p.pseudoInverseReduction, p.pseudoInverseBaseEnlargement,
                     p.pseudoInversePost.superRezIters, radius, amount);
  return std::max({ChainReach(chain), prefilter.length, superRez});
}
// The halo's blur and, on top of it, what the steps read: each step's tile knows its grid
// only up to a cell or two short of its ends, so every step takes up to 2 rows of the
// margin. With the halo's reach alone the strips' edges showed as seams of 10 levels at
// x1.5.
int PyramidMargin(const ResizeParams& p, const EnlargePlan& plan) {
  const double x = p.pyramidSharpness != 0 ? std::max(p.haloWidthFactor, 1.0f) : 1.0;
  const int steps = PyramidSteps(plan.factor, p.pyramidScaleIncrement);
  return ChainReach(std::vector<PassReach>{{std::trunc(4.0 * plan.factor * x)}, {2.0 * steps}});
}

constexpr FactorRule kDoubling = FactorRule::Doubling;
constexpr OffsetRule kGiven = OffsetRule::Given, kHalf = OffsetRule::HalfShift;

// clang-format off
const EnlargeCommand kRows[] = {
    // Flags not named are false. Back-projection and the windowless fit reach over the
    // whole picture: no strip margin.
    {.id = cmd::XinLi, .factor = kDoubling, .offsets = kHalf, .setting = Iterations,
     .centres = true, .monitor = true, .tileFirst = true,
     .core = XinLiCore, .ticks = XinLiTicks, .strips = {.margin = XinLiMargin}},
    {.id = cmd::JensenXinLi, .factor = kDoubling, .offsets = OffsetRule::HalfOnly,
     .setting = Iterations, .centres = true, .monitor = true, .tileFirst = true,
     .core = JxlCore, .ticks = XinLiTicks, .strips = {.margin = JxlMargin}},
    {.id = cmd::JensenDdl, .factor = kDoubling, .offsets = kHalf, .setting = Iterations,
     .centres = true, .tileFirst = true,
     .core = JddlCore, .ticks = DdlTicks, .strips = {.margin = JddlMargin}},
    {.id = cmd::OldDataDependentLanczos, .factor = kDoubling, .offsets = kHalf,
     .setting = Iterations, .centres = true, .tileFirst = true,
     .core = OldDdlCore, .ticks = DdlTicks, .strips = {.margin = OldDdlMargin}},
    {.id = cmd::NewDataDependentLanczos, .factor = kDoubling, .offsets = kGiven,
     .setting = NewDdlIterations, .tileFirst = true,
     .core = NewDdlCore, .ticks = DdlTicks, .strips = {.margin = NewDdlMargin}},
    {.id = cmd::BackprojectedDdl, .factor = kDoubling, .offsets = kGiven, .setting = Iterations,
     .monitor = true, .tileFirst = true,
     .core = BpddlCore, .ticks = BpddlTicks, .presharpens = true},
    {.id = cmd::BackprojectedJddl, .factor = kDoubling, .offsets = kGiven, .setting = Iterations,
     .monitor = true, .tileFirst = true,
     .core = BpjddlCore, .ticks = BpjddlTicks, .presharpens = true},
    {.id = cmd::BackprojectedXinLi, .factor = kDoubling, .offsets = kGiven, .setting = Iterations,
     .monitor = true, .tileFirst = true,
     .core = BpxlCore, .ticks = BpxlTicks, .presharpens = true},
    {.id = cmd::BackprojectedJensenXinLi, .factor = kDoubling, .offsets = kGiven,
     .setting = Iterations, .tileFirst = true,
     .core = BpjxlCore, .ticks = BpjxlTicks, .presharpens = true},
    {.id = cmd::ModifiedBSpline, .factor = FactorRule::OddInteger, .offsets = kGiven,
     .setting = MbsFactor, .tileFirst = true,
     .core = MbsCore, .ticks = MbsTicks, .strips = {.margin = MbsMargin}},
    {.id = cmd::PseudoInverseEnlargement, .factor = FactorRule::Integer, .offsets = kGiven,
     .setting = PseudoInverseFactor, .tileFirst = true, .scratchAdjust = true,
     .core = PseudoInverseCore, .ticks = PseudoInverseTicks,
     .strips = {.margin = PseudoInverseMargin}},
    {.id = cmd::PyramidSimulation, .factor = FactorRule::Pyramid, .offsets = kGiven,
     .core = PyramidCore, .ticks = PyramidTicks,
     .strips = {.margin = PyramidMargin, .tileCode = cspace::kYCbCr | 7},
     .exactOnFloat = true},
    {.id = cmd::WindowlessXinLi, .factor = kDoubling, .offsets = kHalf,
     .setting = WindowlessIterations, .tileFirst = true, .scratchAdjust = true,
     .core = WindowlessCore, .ticks = WindowlessTicksOf,
     .offsetsFor = WindowlessOffsets, .fits = WindowlessFitsIn},
};
// clang-format on
}  // namespace

std::span<const EnlargeCommand> EnlargeCommands() { return kRows; }
