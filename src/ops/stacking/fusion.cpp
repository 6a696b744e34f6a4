// Stacking mode "Pyramid Fusion": the weights of the exposures, their blend over Laplacian
// pyramids and the optional gradient-domain rebuild of the luminance.
#include "ops/stacking/fusion.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/imageview.h"
#include "numeric/core/border.h"
#include "numeric/core/matrixarray.h"
#include "numeric/core/matrixfile.h"
#include "numeric/core/planecopy.h"
#include "numeric/core/vectorclones.h"
#include "numeric/filters/filter.h"
#include "numeric/solvers/cgsolve.h"
#include "numeric/solvers/matching.h"
#include "numeric/solvers/pyramid.h"
#include "numeric/stacking/fusion.h"
#include "params/blocks/stack.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/programdir.h"
#include "platform/progress.h"

namespace {
// The rows below, at and above one row of the three channels.
struct ContrastRows {
  const float* below[3];
  const float* own[3];
  const float* above[3];
};

// The contrast of the pixel at column x, its neighbours in columns l and r (mirrored at the
// borders by the caller): each channel's value from its 8 neighbours, taken below, at and
// above the pixel's row, each row left to right, the channels summed in order.
template <int kMode>
[[gnu::always_inline]] inline float ContrastAt(const ContrastRows& rows, int l, int x, int r) {
  // Modes 0 and 1 add up one float per channel in total; mode 2 adds squared differences in a
  // double, so 24 squares of 8-bit-scale values keep their precision before the square root.
  float total = 0.0f;
  double squares = 0.0;
  for (int c = 0; c < 3; ++c) {
    const float* a = rows.below[c];
    const float* b = rows.own[c];
    const float* d = rows.above[c];
    const float centre = b[x];
    // The eight neighbours: three from the row below, left and right from the pixel's own row,
    // three from the row above; the centre itself is left out.
    const float around[8] = {a[l], a[x], a[r], b[l], b[r], d[l], d[x], d[r]};
    if constexpr (kMode == 1) {
      float sum = 0.0f;
      for (float v : around) sum += v;
      // Mode 1: the distance from the centre to the mean of its neighbours, times 0.125 being the
      // division by 8; e.g. centre 10 and all neighbours 6 give 4.
      total += std::fabs(centre - sum * 0.125f);
    } else if constexpr (kMode == 2) {
      double sum = 0.0;
      for (float v : around) sum += (double(centre) - v) * (double(centre) - v);
      squares += sum;
    } else {
      float m = 0.0f;
      // Mode 0 and any other: the largest absolute difference, starting from 0, so the result is
      // never negative.
      for (float v : around) m = std::max(m, std::fabs(v - centre));
      total += m;
    }
  }
  // The three channels' values averaged.
  if constexpr (kMode == 1) return float(double(total) * (1.0 / 3.0));
  // The 24 squared differences (8 neighbours by 3 channels) averaged before the root, 0.041666668
  // being 1/24; e.g. every difference 2 gives 96 / 24 = 4 and a result of 2.
  if constexpr (kMode == 2) return std::sqrt(float(squares) * 0.041666668f);
  return total * 0.33333334f;
}

// One row of contrasts: the border columns through the mirror, the columns between without
// it, where the loop vectorises.
template <int kMode>
[[gnu::always_inline]] inline void ContrastRow(const ContrastRows& rows, int w, float* out) {
  // Columns 1 to w - 2 have both neighbours in range, so only the first and last column need the
  // mirror.
  out[0] = ContrastAt<kMode>(rows, ReflectWhole(-1, w), 0, ReflectWhole(1, w));
  for (int x = 1; x + 1 < w; ++x) out[x] = ContrastAt<kMode>(rows, x - 1, x, x + 1);
  // With w = 1 column 0 is already written, and w - 2 would be -1.
  if (w > 1) out[w - 1] = ContrastAt<kMode>(rows, w - 2, w - 1, ReflectWhole(w, w));
}

// One plain function per mode, so that each gets its own vector clones and localcontrast can pick
// one by pointer.
ZEP_VECTOR_CLONES void LargestDifferenceRow(const ContrastRows& rows, int w, float* out) {
  ContrastRow<0>(rows, w, out);
}
ZEP_VECTOR_CLONES void DistanceToMeanRow(const ContrastRows& rows, int w, float* out) {
  ContrastRow<1>(rows, w, out);
}
ZEP_VECTOR_CLONES void SquaredDifferencesRow(const ContrastRows& rows, int w, float* out) {
  ContrastRow<2>(rows, w, out);
}

// pow that leaves the common exponent 1 exact and cheap.
float Power(float v, float p) { return p == 1.0f ? v : std::pow(v, p); }
}  // namespace

const fpbuffer& localcontrast(const fpbuffer& fb, matrix& k, matrix& runningMax, float wc,
                              int mode) {
  // k takes the image's size even when the early return below leaves it uncomputed.
  k.dim(fb.width, fb.height);
  const bool keepMax = wc < 0;
  // runningMax is made and zeroed only when its size differs, so it gathers the largest contrast
  // over every image of a run; zero is a sound start as every mode's contrast is at least 0.
  if (keepMax && runningMax.n != k.n) runningMax.dim(fb.width, fb.height).zero();
  if (fb.n == 0 || fb.channels < 3) return fb;
  const int w = fb.width, h = fb.height;
  const auto row = mode == 1   ? DistanceToMeanRow
                   : mode == 2 ? SquaredDifferencesRow
                               : LargestDifferenceRow;
  // Rows are independent: each block writes only its own rows of k and runningMax, while reading
  // neighbouring rows of fb.
  ParallelBlocks(h, BlockFor(int64_t(w) * 27), [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      // The rows either side, mirrored at the top and bottom edges.
      const int below = ReflectWhole(y - 1, h), above = ReflectWhole(y + 1, h);
      ContrastRows rows;
      for (int c = 0; c < 3; ++c) {
        rows.below[c] = fb.plane[c].z[below];
        rows.own[c] = fb.plane[c].z[y];
        rows.above[c] = fb.plane[c].z[above];
      }
      float* out = k.z[y];
      row(rows, w, out);
      if (keepMax) {
        float* m = runningMax.z[y];
        for (int x = 0; x < w; ++x) m[x] = std::max(m[x], out[x]);
      }
    }
  });
  return fb;
}

const fpbuffer& fusionweight(const fpbuffer& fb, matrix& w, matrix& sum, const matrix& k,
                             const FusionWeightParams& p) {
  w.dim(fb.width, fb.height);
  // sum is zeroed only when its size differs, so successive calls add each exposure's weights into
  // one running total per pixel.
  if (sum.n != w.n) sum.dim(fb.width, fb.height).zero();
  if (fb.n == 0 || fb.channels < 3) return fb;
  const bool useC = p.contrastInUse(), useS = p.saturationInUse(), useE = p.exposureInUse();
  // A contrast plane of another size weighs nothing rather than read past its end.
  const float* contrast = useC && k.n == fb.n ? k.x : nullptr;
  const float spread = 255.0f * p.sigma;
  // The denominator of the bell: e.g. sigma 0.1 gives spread 25.5 and bell 1300.5.
  const float bell = 2.0f * spread * spread;
  const float* r = fb.plane[0].x;
  const float* g = fb.plane[1].x;
  const float* b = fb.plane[2].x;
  ParallelBlocks(fb.n, BlockFor(16), [&](int64_t i0, int64_t i1) {
    for (int64_t i = i0; i < i1; ++i) {
      // A factor not in use stays 1, so the product term a c s e ignores it.
      float c = 1.0f, s = 1.0f, e = 1.0f;
      float weight = 0.0f;
      if (useC) {
        c = contrast != nullptr ? contrast[i] : 0.0f;
        // With "Infinity" the plane already holds the 0/1 indicator.
        if (p.wc > 0) c = Power(c, p.wc);
        weight += p.b * c;
      }
      if (useS) {
        // Saturation: the spread of the channels about their mean, plus 1, relative to the mean's
        // size; grey at 100 gives q = 1 / 100 = 0.01, and a black pixel keeps q = 1 rather than
        // dividing by 0.
        const float m = (r[i] + g[i] + b[i]) * 0.33333334f;
        const float dr = r[i] - m, dg = g[i] - m, db = b[i] - m;
        float q = std::sqrt(dr * dr + dg * dg + db * db) + 1.0f;
        if (m != 0.0f) q /= std::fabs(m);
        s = Power(q, p.ws);
        weight += p.c * s;
      }
      if (useE) {
        const float dr = r[i] - p.mid, dg = g[i] - p.mid, db = b[i] - p.mid;
        // The channel furthest from mid decides; e.g. a channel at 255 with mid 127.5 gives v =
        // 16256.25, over bell 1300.5 that is 12.5, so e is exp(-12.5), nearly 0.
        const float v = std::max({dr * dr, dg * dg, db * db});
        e = Power(std::exp(-v / bell), p.we);
        weight += p.d * e;
      }
      // The weight is b c + c s + d e + a c s e, as FusionWeightParams describes.
      weight += p.a * (c * s * e);
      w.x[i] = weight;
      // Each pixel belongs to one block only, so sum is added to without a race.
      sum.x[i] += weight;
    }
  });
  return fb;
}

namespace ops::stacking {
namespace {
// The prefixes of the parked planes of channels 0-2.
const char* const kChannelPrefix[3] = {"r", "g", "b"};

// The same name keys held_ and names the scratch file, so a plane is found the same way wherever
// it waits.
std::string PlaneFile(const char* prefix, int k) { return NumberedName(prefix, k, "mat"); }

// y = the mean of channels 0-2, the luminance whose gradients are blended.
void MeanOfChannels(const fpbuffer& image, matrix& y) {
  y.dim(image.width, image.height);
  const float* r = image.plane[0].x;
  const float* g = image.plane[1].x;
  const float* b = image.plane[2].x;
  ParallelBlocks(image.n, BlockFor(4), [&](int64_t i0, int64_t i1) {
    for (int64_t i = i0; i < i1; ++i) y.x[i] = (r[i] + g[i] + b[i]) * 0.33333334f;
  });
}
}  // namespace

FusionWeightParams FusionWeightsOf(const StackParams& p) {
  FusionWeightParams w;
  w.wc = p.fusionContrastExponent;
  w.ws = p.fusionSaturationExponent;
  w.we = p.fusionExposureExponent;
  w.a = p.fusionCoefA;
  w.b = p.fusionCoefB;
  w.c = p.fusionCoefC;
  w.d = p.fusionCoefD;
  w.sigma = p.fusionExposureStdDev;
  // mid is fixed at the middle of 0-255 whatever the settings say.
  w.mid = 127.5f;
  w.contrastMode = p.fusionContrastMode;
  return w;
}

ExposureFusion::ExposureFusion(const FusionWeightParams& weights, int poissonIterations,
                               float sharpening, Status status, uint64_t memoryBudget)
    : p_(weights),
      iterations_(poissonIterations),
      sharpening_(sharpening),
      status_(std::move(status)),
      budget_(memoryBudget) {}

void ExposureFusion::park(const char* prefix, int k, matrix& m, bool move) {
  const std::string name = PlaneFile(prefix, k);
  auto it = held_.find(name);
  // Four bytes per float sample.
  const uint64_t bytes = 4 * uint64_t(std::max(m.n, 0));
  const uint64_t before = it == held_.end() ? 0 : 4 * uint64_t(std::max(it->second.n, 0));
  // Only a plane not yet held can go to its file: one already held under that name is replaced in
  // memory, even if that runs past the budget.
  if (it == held_.end() && heldBytes_ + bytes > budget_) {
    try {
      writenumbered(m, prefix, k, "mat");
    } catch (const TextException&) {
      // Said as every mode says a scratch file it could not write: which file, and why.
      Abort(WithWriteReason(kStackWriteProblem), ScratchPath(name).string());
    }
    return;
  }
  matrix& kept = held_[name];
  if (move) {
    // A swap: m gets what the entry held before, which is empty for a new entry.
    kept.swapwith(m);
  } else {
    CopyPlaneParallel(m, kept);
  }
  // Unsigned arithmetic wraps, so this is correct even when the new plane is smaller than the one
  // it replaces.
  heldBytes_ += bytes - before;
}

void ExposureFusion::fetch(const char* prefix, int k, matrix& m, bool take, bool removeFile) {
  const auto it = held_.find(PlaneFile(prefix, k));
  // Not in memory, so the plane waits in its scratch file.
  if (it == held_.end()) {
    try {
      readnumbered(m, prefix, k, "mat", removeFile);
    } catch (const TextException&) {
      Abort(kStackReadProblem, ScratchPath(PlaneFile(prefix, k)).string());
    }
    return;
  }
  if (take) {
    // Handed over and forgotten: the bytes leave the count, and whatever m held goes out with the
    // erased entry.
    heldBytes_ -= 4 * uint64_t(std::max(it->second.n, 0));
    m.swapwith(it->second);
    held_.erase(it);
  } else {
    // A copy, so the plane stays parked for a later pass.
    CopyPlaneParallel(it->second, m);
  }
}

void ExposureFusion::show(const char* text, int k) const {
  // k < 0 shows the text as it is; otherwise the text gets k + 1 and count_, for "%d of %d".
  if (status_) status_(k < 0 ? std::string(text) : Format(text, k + 1, count_));
}

void ExposureFusion::add(fpbuffer& image) {
  const int k = count_;
  // Registered before anything is written, so no file of the run outlives it.
  files_.emplace_back(std::vector<std::string>{PlaneFile("r", k), PlaneFile("g", k),
                                               PlaneFile("b", k), PlaneFile("C", k),
                                               PlaneFile("W", k)});
  // The channels are copied, since the image's planes stay the caller's.
  for (int c = 0; c < 3; ++c) park(kChannelPrefix[c], k, image.plane[c], false);
  if (p_.contrastInUse()) {
    matrix contrast;
    // A fresh plane for each image, moved in when parked; runningMax_ is updated only when wc < 0.
    localcontrast(image, contrast, runningMax_, p_.wc, p_.contrastMode);
    park("C", k, contrast, true);
  }
  ++count_;
}

void ExposureFusion::combine(fpbuffer& image) {
  const int n = count_;
  // An empty run, or an image without three channels, leaves image untouched.
  if (n == 0 || image.n == 0 || image.channels < 3) return;
  const bool useC = p_.contrastInUse();
  matrix contrast, weight, sum;

  // "Infinity": each contrast becomes 1 where it is within 1.0 of the largest, else 0.
  if (useC && runningMax_.n > 0) {
    for (int k = 0; k < n; ++k) {
      // Taken out and parked again, so that each contrast plane passes through memory once.
      fetch("C", k, contrast, true, false);
      maxindicator(contrast, runningMax_, 1.0f);
      park("C", k, contrast, true);
      show("Extra Pass for Wc = oo, %d of %d", k);
    }
    runningMax_.free();
  }

  for (int k = 0; k < n; ++k) {
    // The contrast plane is taken for good, since no later pass reads it; when contrast is not in
    // use, contrast stays empty and fusionweight uses 0.
    if (useC) fetch("C", k, contrast, true, false);
    // Copied, not taken: these are the image's channels, and the pyramid pass reads the parked
    // planes again.
    for (int c = 0; c < 3; ++c) fetch(kChannelPrefix[c], k, image.plane[c], false, false);
    fusionweight(image, weight, sum, contrast, p_);
    // The weights wait until sum holds every exposure's total.
    park("W", k, weight, true);
    show("Normalizing, %d of %d", k);
  }
  contrast.free();

  const bool poisson = iterations_ != 0;
  const float equal = float(1.0 / n);
  matrixarray gauss, level, blended[3], g1, g2, blendedG1, blendedG2;
  matrix luminance;
  for (int k = 0; k < n; ++k) {
    // Where no exposure weighs anything (a region flat in all of them) each counts alike
    // rather than leaving a black hole.
    fetch("W", k, weight, true, true);
    divideby(weight, sum, equal);
    // The Gaussian pyramid of the normalised weights, which blends each level.
    pyramid(gauss, weight, kFusionPyramidLimit, false);
    if (k == 0) {
      // Sized on the first image, as the pyramids of every image share its size.
      for (matrixarray& p : blended) p.dimlike(gauss).zero();
    }
    for (int c = 0; c < 3; ++c) {
      matrix& channel = image.plane[c];
      fetch(kChannelPrefix[c], k, channel, false, false);
      // The channel's Laplacian pyramid, weighed level by level by the weights' pyramid, added
      // into the blend.
      blended[c].add(pyramid(level, channel, kFusionPyramidLimit, true).mul(gauss));
    }
    if (poisson) {
      MeanOfChannels(image, luminance);
      matrixarray levels;
      gradpyramid(luminance, levels, g1, g2, kFusionPyramidLimit, true);
      // The luminance gradients weighed by the same weight pyramid, then added up like the
      // channels.
      WeightGradientLevels(gauss, g1, g2, true);
      if (k == 0) {
        blendedG1.dimlike(g1).zero();
        blendedG2.dimlike(g2).zero();
      }
      blendedG1.add(g1);
      blendedG2.add(g2);
    }
    show("Pyramid Phase, %d of %d", k);
  }
  // No pass reads the parked planes again, so those in memory go now.
  held_.clear();
  heldBytes_ = 0;
  sum.free();
  weight.free();
  gauss.free();
  level.free();
  g1.free();
  g2.free();

  show("Integrating Pyramids", -1);
  for (int c = 0; c < 3; ++c) {
    // The blended pyramid collapsed to its finest level, which becomes the channel.
    extend(image.plane[c], collapse(blended[c])[0]);
    blended[c].free();
  }

  if (poisson) {
    show("Doing Poisson Iterations", -1);
    // Sharpening applies only above 1.
    if (sharpening_ > 1) {
      sharpenlevels(blendedG1, sharpening_);
      sharpenlevels(blendedG2, sharpening_);
    }
    const CSpaceCode blendCode = image.code;
    // Plane 0 after this conversion is the plane the gradients rebuild.
    image.convert(cspace::kYCbCr2 | (blendCode & cspace::kVisibleBits));
    StartProgress(float(iterations_));
    matrix& y = image.plane[0];
    // A copy of the plane before the iterations, which lsfit below relates the rebuilt plane to.
    const matrix before(y);
    try {
      pyramidcg(y, iterations_, blendedG1, blendedG2, kFusionPyramidLimit, true);
    } catch (const Cancelled&) {
      // A cancel ends the iterations only; the last completed one is fitted and kept.
    }
    double gain = 1, offset = 0;
    lsfit(y, before, gain, offset, true);
    // Back to the blend's colour space, as combine promises.
    image.convert(blendCode);
  }
  show("Finished", -1);
}

fpbuffer FuseFrames(const std::vector<fpbuffer>& frames, const FusionWeightParams& weights,
                    int poissonIterations, float sharpening, uint64_t memoryBudget) {
  ExposureFusion run(weights, poissonIterations, sharpening, nullptr, memoryBudget);
  fpbuffer image;
  for (const fpbuffer& f : frames) {
    // Each frame is copied, so frames stay unchanged; the last copy's size is the size combine
    // blends into.
    image = f;
    run.add(image);
  }
  run.combine(image);
  return image;
}

StackSteps FusionSteps(CImageView& v, CSpaceCode remembered) {
  StackParams& p = LiveBlock<StackParams>();
  // A weight of all-zero coefficients would be 0 everywhere, so A becomes 1 in the live settings
  // themselves.
  if (p.fusionCoefA == 0 && p.fusionCoefB == 0 && p.fusionCoefC == 0 && p.fusionCoefD == 0) {
    p.fusionCoefA = 1.0f;
  }
  // The planes wait in memory while they take at most half of what is available when the
  // run starts.
  auto run = std::make_shared<ExposureFusion>(
      FusionWeightsOf(p), p.fusionPoissonIterations, p.fusionPoissonSharpening,
      [&v](const std::string& text) {
        v.pixelInfoText = text;
        v.UpdateStatus();
      },
      GetPlatform().Memory().availPhys / 2);
  // The first two steps both add an image; the second ignores its int, and the last combines, then
  // returns the result to remembered.
  auto add = [run](fpbuffer& image) { run->add(image); };
  return {add, [add](fpbuffer& image, int) { add(image); },
          [run, remembered](fpbuffer& image, int) {
            run->combine(image);
            image.convert(remembered);
          }};
}
}  // namespace ops::stacking
