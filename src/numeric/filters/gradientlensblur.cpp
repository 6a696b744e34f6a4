// The gradient lens blur: a disc mean whose radius each pixel reads from a second plane.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numeric/core/bitmask.h"
#include "numeric/core/clamp.h"
#include "numeric/core/matrix.h"
#include "numeric/filters/filter.h"
#include "numeric/filters/gradientlensblur.h"
#include "platform/parallel.h"

namespace {
// The disc of cmatrix::disk as one run of columns per row, offsets from the centre.
struct Disc {
  // lo[i] and hi[i] are the first and last set cells of row i, minus h, so row i of a disc of
  // radius r covers offsets lo..hi. A row with no set cell gets lo = width - h and hi = -h - 1, an
  // empty run that the sum skips.
  std::vector<int> lo, hi;
  int count = 0;

  explicit Disc(int h) {
    cmatrix cells(2 * h + 1, 2 * h + 1);
    count = cells.disk();
    for (int i = 0; i < cells.height; ++i) {
      int a = cells.width, b = -1;
      for (int j = 0; j < cells.width; ++j) {
        if (cells.rows[i][j]) {
          a = std::min(a, j);
          b = std::max(b, j);
        }
      }
      lo.push_back(a - h);
      hi.push_back(b - h);
    }
  }
};
}  // namespace

matrix& gradientlensblur(matrix& mx, const matrix& radius, const bitmask* mask) {
  if (mx.n == 0 || radius.nx != mx.nx || radius.ny != mx.ny) return mx;
  // A mask that does not cover the plane is dropped, and every pixel is blurred.
  if (mask != nullptr && !mask->covers(mx.nx, mx.ny)) mask = nullptr;
  // Radii come from image data: NaN is 0, and no disc is wider than the larger side.
  const int64_t side = std::max(mx.nx, mx.ny);
  std::vector<int> h(static_cast<size_t>(mx.n));
  int H = 0;
  for (int64_t k = 0; k < mx.n; ++k) {
    // For a radius of -2.6: |-2.6| + 0.5 = 3.1, which becomes a disc of radius 3.
    h[size_t(k)] = int(ClampToInteger(std::fabs(double(radius.x[k])) + 0.5, 0, side));
    H = std::max(H, h[size_t(k)]);
  }
  if (H == 0) return mx;
  std::vector<bool> used(size_t(H) + 1, false);
  for (int r : h) used[size_t(r)] = true;
  std::vector<Disc> discs;
  // Only the radii in use get their own disc; the rest hold the small Disc(0), so discs[r] is
  // indexed by the radius itself.
  for (int r = 0; r <= H; ++r) discs.emplace_back(used[size_t(r)] ? r : 0);
  matrix padded;
  // The copy is padded by the largest radius on every side and is the only plane read. No blurred
  // value feeds a neighbour, and row[x + j] stays inside the copy for any disc.
  mirrorpad(padded, mx, H);
  ParallelBlocks(mx.ny, BlockFor(int64_t(mx.nx) * (2 * H + 1)), [&](int64_t y0, int64_t y1) {
    for (int y = int(y0); y < int(y1); ++y) {
      for (int x = 0; x < mx.nx; ++x) {
        const int r = h[size_t(y) * size_t(mx.nx) + size_t(x)];
        if (r == 0 || (mask != nullptr && !mask->get(x, y))) continue;
        const Disc& d = discs[size_t(r)];
        double s = 0.0;
        int m = 0;
        for (int i = 0; i <= 2 * r; ++i) {
          const int yy = y + i - r;
          const float* row = padded.z[yy + H] + H;
          if (mask == nullptr) {
            for (int j = d.lo[size_t(i)]; j <= d.hi[size_t(i)]; ++j) s += row[x + j];
            continue;
          }
          if (yy < 0 || yy >= mx.ny) continue;
          for (int j = d.lo[size_t(i)]; j <= d.hi[size_t(i)]; ++j) {
            const int xx = x + j;
            if (xx < 0 || xx >= mx.nx || !mask->get(xx, yy)) continue;
            s += row[xx];
            ++m;
          }
        }
        mx.z[y][x] = float(s / (mask == nullptr ? d.count : m));
      }
    }
  });
  return mx;
}
