// Jensen edge enhancement: near every edge candidate the dominant channel is fitted by a
// straight line between two constant levels (jensenedge.h), and the pixels of a block
// around it are rebuilt from the levels of all three channels, blended across the line.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image/colorspace.h"
#include "image/fpbuffer.h"
#include "image/opscope.h"
#include "numeric/core/bitmask.h"
#include "numeric/core/cvector.h"
#include "numeric/core/matrix.h"
#include "numeric/resample/jensenedge.h"
#include "ops/filters/fpjensen.h"
#include "platform/errors.h"
#include "platform/parallel.h"

std::vector<std::pair<int, int>> JensenStrips(int height, int segments) {
  std::vector<std::pair<int, int>> strips;
  if (segments <= 1) {
    strips.emplace_back(0, height);
    return strips;
  }
  // More segments than rows would give strips of no rows, which never advance.
  const int rows = std::max(1, height / segments);
  for (int i = 0; i < height; i += rows) strips.emplace_back(i, std::min(i + rows, height));
  return strips;
}

namespace {
// An accepted edge at the window centred on (j, i).
struct FoundEdge {
  int i, j;
  EdgeModel m;
};

bool DefringingSpace(CSpaceCode code) {
  return (code & (cspace::kYCbCr | cspace::kYCbCr2 | cspace::kYUV)) != 0;
}
}  // namespace

fpbuffer& jensenedges(fpbuffer& fb, float a, float b, float k, int w, int dominant, bool robust,
                      bitmask* selection, bool cond, int segments, bool defringing) {
  if (segments <= 1)
    return jensenedgescore(fb, a, b, k, w, dominant, robust, selection, cond, defringing);
  for (const auto& [first, end] : JensenStrips(fb.height, segments)) {
    bitmask strip(fb.width, fb.height);
    for (int y = first; y < end; ++y) {
      for (int x = 0; x < fb.width; ++x) strip.set(x, y, true);
    }
    jensenedgescore(fb, a, b, k, w, dominant, robust, &strip, cond, defringing);
  }
  return fb;
}

fpbuffer& jensenedgescore(fpbuffer& fb, float a, float b, float k, int w, int dominant, bool robust,
                          bitmask* selection, bool cond, bool defringing) {
  if (defringing && !DefringingSpace(fb.code))
    throw TextException("Color space must be YCbCr, YCbCr2 or YUV!");
  if (fb.n == 0 || w < 1) return fb;
  const int t = defringing ? 0 : fb.dominantchannel(dominant) - 1;
  if (t < 0 || t > 2 || t >= fb.channels) return fb;
  const int roles[3] = {t, t == 1 ? 0 : 1, t == 2 ? 0 : 2};

  // The candidates overwrite the caller's mask: the selection, the strip or, under Cond,
  // the image's own mask.
  const OperationScope scope(fb, selection, cond, ScopeRule{ScopeChannels::All, true});
  bitmask whole;
  bitmask* mask = scope.target();
  int boxX = 0, boxY = 0, boxW = fb.width, boxH = fb.height;
  if (mask) {
    int count = 0;
    mask->bounds(count, boxX, boxY, boxW, boxH);
  } else {
    whole.dim(fb.width, fb.height);
    mask = &whole;
  }
  edgedetect(*mask, fb.plane[t], b, scope.target() != nullptr);
  // A fit window wider than the picture fits nowhere, and every pixel would mix back to
  // its own value.
  if (w > (std::min(fb.width, fb.height) + 1) / 2) return fb;

  // Accumulators and contribution counts over the box; a pixel takes up to w^2
  // contributions.
  // Planes cleared by the threads: a large picture's are a hundred megabytes of fresh pages.
  const size_t boxCells = size_t(boxW) * size_t(boxH);
  matrix acc[3];
  for (auto& cells : acc) cells.dim(boxW, boxH).zero();
  const int cells = int(boxCells);
  cvector<uint32_t> counts(cells);
  ParallelZero(counts.x, boxCells * sizeof(uint32_t));

  const int d = w - 1, lo = -(w / 2), hi = w - w / 2 - 1;
  const float weight = 1.0f / float(w * w);
  const int rowsFit = fb.height - 2 * d, colsFit = fb.width - 2 * d;
  {
    // The windows are fitted in parallel a band of rows at a time, and the models added in
    // the order of their pixels, as one thread would add them.
    const int64_t n2 = int64_t(2 * w - 1) * (2 * w - 1);
    const int64_t rowsPerBlock = BlockFor(int64_t(colsFit) * n2 * 4);
    const matrix* colours[3];
    for (int q = 0; q < 3; ++q) colours[q] = roles[q] < fb.channels ? &fb.plane[roles[q]] : nullptr;
    const auto fitRow = [&](EdgeWindowFit& fit, int64_t row, std::vector<FoundEdge>& found) {
      const int i = int(d + row);
      FoundEdge edge;
      for (int j = d; j < fb.width - d; ++j) {
        if (!mask->get(j, i)) continue;
        // A wide window makes each fit long work.
        if (!fit.Fit(i - d, j - d, edge.m)) continue;
        edge.i = i;
        edge.j = j;
        found.push_back(edge);
      }
    };
    const auto paint = [&](int64_t b0, int64_t bandRows,
                           const std::vector<std::vector<FoundEdge>>& found) {
      // Each block of rows gathers the models that reach its own rows, and every pixel takes
      // them in the order of their windows (row, then column), as one thread adding the
      // models one after the other would.
      const int64_t yFirst = d + b0 + lo, yEnd = d + b0 + bandRows + hi;
      ParallelBlocks(yEnd - yFirst, BlockFor(int64_t(fb.width) * w), [&](int64_t s0, int64_t s1) {
        for (int64_t s = s0; s < s1; ++s) {
          const int y = int(yFirst + s);
          for (int by = hi; by >= lo; --by) {
            const int64_t r = y - by - d - b0;
            if (r < 0 || r >= bandRows) continue;
            for (const FoundEdge& e : found[size_t(r)]) {
              const EdgeModel& m = e.m;
              for (int bx = lo; bx <= hi; ++bx) {
                const int x = e.j + bx;
                if (!mask->get(x, y)) continue;
                const size_t q = size_t(y - boxY) * boxW + size_t(x - boxX);
                BlendJensenEdge(&acc[0].x[q], &acc[1].x[q], &acc[2].x[q], float(bx), float(by), m.r,
                                m.s, m.c, m.plus, m.minus, k, weight);
                ++counts[q];
              }
            }
          }
        }
      });
    };
    FitEdgeBands<FoundEdge>(rowsFit, rowsPerBlock, fb.plane[t], colours, 2 * w - 1, a, robust,
                            false, fitRow, paint);
  }

  // The channels change only now: every fit above read them as they were.
  for (int q = defringing ? 1 : 0; q < 3; ++q) {
    if (roles[q] >= fb.channels) continue;
    matrix& p = fb.plane[roles[q]];
    ParallelBlocks(boxH, BlockFor(boxW), [&](int64_t r0, int64_t r1) {
      for (int y = boxY + int(r0); y < boxY + int(r1); ++y) {
        for (int x = boxX; x < boxX + boxW; ++x) {
          if (!mask->get(x, y)) continue;
          const size_t c = size_t(y - boxY) * boxW + size_t(x - boxX);
          p.z[y][x] = acc[q].x[c] + (1.0f - float(counts.x[c]) * weight) * p.z[y][x];
        }
      }
    });
  }
  return fb;
}
