// Hysteresis smoothing and the fast bilateral approximation on the channels of an image:
// per channel through the plane members, or with channels 0-2 read as one colour vector
// along each scan path.
#include "ops/filters/fpsmoothing.h"
#include "image/fpbuffer.h"
#include "image/opscope.h"
#include "numeric/core/cvector.h"
#include "numeric/core/matrixarray.h"
#include "numeric/filters/filter.h"
#include "numeric/solvers/backlash.h"
#include "numeric/solvers/cgsolve.h"
#include "numeric/solvers/pyramid.h"
#include "numeric/solvers/scanfilters.h"
#include "platform/parallel.h"
#include "platform/progress.h"

namespace {
// The same level limit is given to every pyramid built in hysteresismultiscale, so the levels of
// m, w, t1, t2, h1 and h2 line up for minabs, the coarsest-level sum and keepsmallergradients.
constexpr int kPyramidLimit = 4;

// The mask's bounding box when it is a mask of the image's size with a pixel set.
bool TileBox(const bitmask* mask, const fpbuffer& image, int& x, int& y, int& w, int& h) {
  // A null mask or one that is not of the image's size gives no box, so OnMaskTile then leaves the
  // image unchanged.
  if (mask == nullptr || !mask->covers(image.width, image.height)) return false;
  int count = 0;
  mask->bounds(count, x, y, w, h);
  return count > 0;
}

// Runs work on a tile of channels 0-2 around the mask's bounding box, `before` pixels
// before it and `after` after it on each axis (mirrored at the image's borders), and
// writes the box back into the mask's pixels.
template <class Work>
void OnMaskTile(fpbuffer& image, const bitmask& mask, int before, int after, Work work) {
  int bx = 0, by = 0, bw = 0, bh = 0;
  if (!TileBox(&mask, image, bx, by, bw, bh)) return;
  // The tile holds the box plus the margins, e.g. a 10 x 8 box with before 2 and after 3 gives a
  // 15 x 13 tile.
  fpbuffer tile(bw + before + after, bh + before + after, image.code);
  tile.gettile(image, bx - before, by - before);
  work(tile);
  // Only the box's pixels that the mask sets are written back; the margins are read for context
  // and never written.
  image.puttile(bx, by, tile, &mask, before, after, before, after);
}
}  // namespace

fpbuffer& hysteresiscolour(fpbuffer& fb, int count, float d, const bitmask* mask) {
  if (mask != nullptr) {
    // With no margin, the tile is exactly the bounding box, and the call on it with nullptr runs
    // the whole-image form.
    OnMaskTile(fb, *mask, 0, 0, [&](fpbuffer& tile) { hysteresiscolour(tile, count, d, nullptr); });
    return fb;
  }
  cvector<fpixel> seq;
  for (int pass = 0; pass < count; ++pass) {
    PollBetweenPasses();
    // Each pass gathers all four scans from this copy, so later scans read the values from before
    // the pass, not the planes already partly written; RescaleToInput also uses it as its
    // reference.
    matrix copy[3] = {fb.plane[0], fb.plane[1], fb.plane[2]};
    for (ScanOrder k = 0; k < 4; ++k) {
      hysteresis1d(seq.gatherscan(copy[0], copy[1], copy[2], k), d);
      // The first scan overwrites the planes and the other three add to them, so each pixel ends
      // up with the sum of four results before it is rescaled.
      if (k == 0)
        seq.scatterscan(fb.plane[0], fb.plane[1], fb.plane[2], k);
      else
        seq.addscan(fb.plane[0], fb.plane[1], fb.plane[2], k);
    }
    for (int c = 0; c < 3; ++c) RescaleToInput(fb.plane[c], copy[c]);
  }
  return fb;
}

fpbuffer& bilateralcolour(fpbuffer& fb, int count, float s, int r, const bitmask* mask) {
  if (mask != nullptr) {
    // The tile gives r pixels of context before the box and r + 1 after it, so box pixels near its
    // edge see neighbours outside the box.
    OnMaskTile(fb, *mask, r, r + 1,
               [&](fpbuffer& tile) { bilateralcolour(tile, count, s, r, nullptr); });
    return fb;
  }
  cvector<fpixel> seq, out;
  for (int pass = 0; pass < count; ++pass) {
    PollBetweenPasses();
    const matrix copy[3] = {fb.plane[0], fb.plane[1], fb.plane[2]};
    for (ScanOrder k = 0; k < 4; ++k) {
      bilateral1d(seq.gatherscan(copy[0], copy[1], copy[2], k), s, r, out);
      if (k == 0)
        out.scatterscan(fb.plane[0], fb.plane[1], fb.plane[2], k);
      else
        out.addscan(fb.plane[0], fb.plane[1], fb.plane[2], k);
    }
    // The four summed scan results become their mean.
    for (int c = 0; c < 3; ++c) fb.plane[c].mulscalar(0.25f);
  }
  return fb;
}

fpbuffer& hysteresismultiscale(fpbuffer& fb, int count, float d, int halo) {
  // Each pass runs pyramidcg with halo iterations on each of three channels, so for example count
  // 2 and halo 5 give 30 ticks.
  if (halo > 0) StartProgress(float(count) * float(halo) * 3.0f);
  cvector<fpixel> seq;
  matrix work[3];
  matrixarray gauss, h1, h2, w;
  for (int pass = 0; pass < count; ++pass) {
    PollBetweenPasses();
    matrixarray t1[3], t2[3], m[3];
    for (int c = 0; c < 3; ++c) {
      // The input's gradient pyramids start as the target; each scan's result can only replace
      // them with smaller gradients.
      if (halo > 0) gradpyramid(fb.plane[c], gauss, t1[c], t2[c], kPyramidLimit, true);
      pyramid(m[c], fb.plane[c], kPyramidLimit, true);
      m[c][m[c].n - 1].zero();
      work[c].dim(fb.width, fb.height);
    }
    for (ScanOrder k = 0; k < 4; ++k) {
      seq.gatherscan(fb.plane[0], fb.plane[1], fb.plane[2], k);
      // Guarded because &seq.x[0] would index an empty sequence.
      if (seq.n > 0) CentredColourHysteresis1d(&seq.x[0].x, seq.n, d);
      seq.scatterscan(work[0], work[1], work[2], k);
      for (int c = 0; c < 3; ++c) {
        // The colour backlash doubles its centres.
        work[c].mulscalar(0.5f);
        pyramid(w, work[c], kPyramidLimit, true);
        const int last = m[c].n - 1;
        // Below the last level, each coefficient keeps whichever of m and w has the smaller
        // magnitude.
        minabs(m[c], w, last);
        m[c][last].add(w[last]);
        if (halo > 0) {
          gradpyramid(work[c], gauss, h1, h2, kPyramidLimit, true);
          keepsmallergradients(t1[c], t2[c], h1, h2);
        }
      }
    }
    for (int c = 0; c < 3; ++c) {
      m[c][m[c].n - 1].mulscalar(0.25f);
      collapse(m[c]);
      extend(fb.plane[c], m[c][0]);
      if (halo > 0) pyramidcg(fb.plane[c], halo, t1[c], t2[c], kPyramidLimit, true);
    }
  }
  return fb;
}

fpbuffer& hysteresis(fpbuffer& fb, float d, int iterations, bool combine, bool cond,
                     const bitmask* mask) {
  // This check comes before the combine branch, so the colour form also does nothing for zero or
  // negative iterations or an empty image.
  if (iterations <= 0 || fb.empty()) return fb;
  if (combine) return hysteresiscolour(fb, iterations, d, mask);
  // The scope only picks channels here; the given mask goes to hysteresisrepeat unchanged.
  const OperationScope scope(fb, nullptr, cond, ScopeRule{ScopeChannels::ByCond, false});
  for (int c = 0; c < fb.channels; ++c) {
    if (scope.processes(c)) hysteresisrepeat(fb.plane[c], iterations, d, mask);
  }
  return fb;
}

fpbuffer& hysteresissmooth(fpbuffer& fb, float d, int iterations, int halo, bool combine,
                           bool cond) {
  if (iterations <= 0 || fb.empty()) return fb;
  if (combine) return hysteresismultiscale(fb, iterations, d, halo);
  const OperationScope scope(fb, nullptr, cond, ScopeRule{ScopeChannels::ByCond, false});
  int processed = 0;
  for (int c = 0; c < fb.channels; ++c) processed += scope.processes(c) ? 1 : 0;
  // Ticks are iterations x processed channels x halo, e.g. 2 x 3 x 5 = 30.
  if (halo > 0) StartProgress(float(iterations) * float(processed) * float(halo));
  for (int c = 0; c < fb.channels; ++c) {
    if (scope.processes(c)) hysteresissmooth(fb.plane[c], iterations, d, halo, 0);
  }
  return fb;
}

fpbuffer& fastbilateral(fpbuffer& fb, float s, int r, int iterations, bool combine, bool cond,
                        bitmask* selection) {
  if (iterations <= 0 || fb.empty()) return fb;
  // The selection alone limits the pixels: the image's own mask is not read.
  const OperationScope scope(fb, selection, cond,
                             ScopeRule{ScopeChannels::ByCond, true, false, false});
  // The combined form writes channels 0-2 whichever channels scope.processes would allow.
  if (combine) return bilateralcolour(fb, iterations, s, r, scope.mask());
  for (int c = 0; c < fb.channels; ++c) {
    if (scope.processes(c)) bilateralrepeat(fb.plane[c], iterations, s, r, scope.mask());
  }
  return fb;
}
