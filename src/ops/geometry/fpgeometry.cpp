// Sub-pixel warps and rotations of the float image.
#include <algorithm>
#include <cstdint>

#include "image/fpbuffer.h"
#include "numeric/resample/warp.h"
#include "ops/geometry/fpgeometry.h"
#include "platform/parallel.h"
#include "platform/progress.h"

// Resamples each float channel through a forward record and refines it with back-projection
// passes; `rotate` only builds a pair of similarity records about the image centre and hands them
// to `warp`. The scratch matrices `before`, `back` and `residual` are reused from channel to
// channel.
fpbuffer& warp(fpbuffer& fb, const matrix& forward, const matrix& inverse, bool perspective,
               int iterations) {
  if (fb.n == 0) return fb;
  iterations = std::max(iterations, 0);
  weighttable6 table;
  table.lanczos3(1000);
  // One tick per row of each warp: for example, 3 channels with 2 iterations on a 100-row image is
  // 3 × 5 × 100 = 1500 ticks.
  StartProgress(float(fb.channels) * float(1 + 2 * iterations) * float(fb.height));
  const auto run = [&](matrix& out, const matrix& in, const matrix& record, bitmask* marks) {
    if (perspective) {
      out.dim(fb.width, fb.height);
      WarpPerspective6Tap(out, in, record, table, marks, true);
    } else {
      WarpSimilarity6Tap(out, in, record, table, marks, true);
    }
  };
  // The element-wise steps of a pass run on the parallel helper too, so that the warps are
  // not left waiting on one thread.
  const auto each = [&fb](const auto& f) {
    ParallelBlocks(fb.n, BlockFor(1), [&f](int64_t k0, int64_t k1) {
      for (int64_t k = k0; k < k1; ++k) f(k);
    });
  };
  matrix before, back, residual;
  for (int c = 0; c < fb.channels; ++c) {
    // Holds the channel as it was, because the forward warp overwrites it in place and every
    // residual is measured against this copy.
    before = fb.plane[c];
    run(fb.plane[c], before, forward, c == 2 && fb.mask.present() ? &fb.mask : nullptr);
    float* v = fb.plane[c].x;
    for (int i = 0; i < iterations; ++i) {
      run(back, fb.plane[c], inverse, nullptr);
      residual.dim(fb.width, fb.height);
      each([&](int64_t k) {
        residual.x[k] = static_cast<float>(double(before.x[k]) - double(back.x[k]));
      });
      run(back, residual, forward, nullptr);
      // Adds only half of the warped residual at each pass.
      each([&](int64_t k) { v[k] = static_cast<float>(v[k] + 0.5 * double(back.x[k])); });
    }
  }
  return fb;
}

fpbuffer& rotate(fpbuffer& fb, float angle, float dx, float dy, bool inverse, int iterations) {
  if (fb.n == 0) return fb;
  const float cx = float(fb.width - 1) * 0.5f, cy = float(fb.height - 1) * 0.5f;
  // Degrees to radians, so 90 gives about 1.5708.
  const float t = float(double(angle) * 0.017453292519943295);
  SimilarityParams p = RotateShiftTransform(cx, cy, t, dx, dy);
  // Undoes `p` by applying the opposite shift, then the opposite angle.
  SimilarityParams q = ShiftRotateTransform(cx, cy, -t, -dx, -dy);
  return inverse ? warp(fb, q, p, false, iterations) : warp(fb, p, q, false, iterations);
}
