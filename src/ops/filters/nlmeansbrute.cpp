/*
 * Computes NL Means directly. For each pixel, every candidate in a square search window of side
 * 2b+1, kept inside the plane, gets a weight. That weight comes from the summed squared difference
 * of the two (2c+1)-square patches, scaled and passed through the chosen distribution. The result
 * is the weighted mean or the weighted median of the candidates. Rows run in parallel blocks. They
 * read only `in` and write only their own rows of `out`, so the blocks do not interfere.
 */
#include "ops/filters/nlmeansbrute.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "platform/parallel.h"

namespace {
// At x = 1: case 1 gives 0.5, cases 2 and default give about 0.368, and case 4 gives 1.
double Weight(int distribution, float x) {
  switch (distribution) {
    case 1:
      return 1.0 / (1.0 + x);
    case 2:
      return std::exp(-std::sqrt(double(x)));
    case 4:
      return std::fabs(x) <= 1.0f ? 1.0 : 0.0;
    default:
      return std::exp(-double(x));
  }
}
}  // namespace

fpbuffer NlMeansBrute(const fpbuffer& in, float h, int b, int c, bool median, int distribution,
                      bool combined, bool cond, bool modification) {
  fpbuffer out = in;
  const int nx = in.width, ny = in.height, m = 2 * b + 1, t = 2 * c + 1;
  auto at = [&](int k, int y, int x) {
    // Mirrors across the edge, so -1 reads 0, -2 reads 1, and nx reads nx-1.
    x = x < 0 ? -x - 1 : (x >= nx ? 2 * nx - 1 - x : x);
    y = y < 0 ? -y - 1 : (y >= ny ? 2 * ny - 1 - y : y);
    return double(in.plane[k].z[y][x]);
  };
  std::vector<std::vector<int>> groups;
  if (combined) {
    groups.push_back({0, 1, 2});
  } else {
    for (int k = 0; k < in.channels; ++k) {
      // Bit k of the colour code selects channel k. For example, code 5 filters channels 0 and 2.
      if (!cond || ((in.code >> k) & 1u)) groups.push_back({k});
    }
  }
  for (const std::vector<int>& g : groups) {
    // Normalises the distance by channel count, patch area and h². With one channel, h = 0.1 and c
    // = 1, q is about 11.1.
    const float q = float(1.0 / (double(g.size()) * h * h * t * t));
    ParallelBlocks(ny, 1, [&](int64_t y0, int64_t y1) {
      std::vector<double> w, values;
      std::vector<size_t> order;
      for (int y = int(y0); y < y1; ++y) {
        for (int x = 0; x < nx; ++x) {
          // Shifts the window to lie inside the plane. With ny = 100 and b = 5, y = 2 gives sy = 0
          // and y = 98 gives sy = 89.
          const int sy = std::clamp(y - b, 0, ny - m), sx = std::clamp(x - b, 0, nx - m);
          w.clear();
          for (int yy = sy; yy < sy + m; ++yy) {
            for (int xx = sx; xx < sx + m; ++xx) {
              double d = 0.0;
              for (int k : g) {
                for (int u = -c; u <= c; ++u) {
                  for (int v = -c; v <= c; ++v) {
                    const double e = at(k, y + u, x + v) - at(k, yy + u, xx + v);
                    d += e * e;
                  }
                }
              }
              double wi = Weight(distribution, float(d * q));
              // The pixel's own weight shrinks by a factor of 1e-8, so it barely counts toward
              // itself.
              if (yy == y && xx == x && modification) wi *= 1e-8;
              w.push_back(wi);
            }
          }
          const double total = std::accumulate(w.begin(), w.end(), 0.0);
          for (int k : g) {
            values.clear();
            for (int yy = sy; yy < sy + m; ++yy) {
              for (int xx = sx; xx < sx + m; ++xx) values.push_back(at(k, yy, xx));
            }
            double result = 0.0;
            if (!median) {
              for (size_t i = 0; i < w.size(); ++i) result += w[i] * values[i];
              result /= total;
            } else {
              // Ties of the cumulative weight with one half are common (Uniform gives equal
              // weights), so the weights are normalised and summed in single precision as
              // the filter defines them.
              float fsum = 0.0f;
              for (double wi : w) fsum += float(wi);
              const float scale = 1.0f / fsum;
              order.resize(values.size());
              std::iota(order.begin(), order.end(), size_t(0));
              std::stable_sort(order.begin(), order.end(),
                               [&](size_t i, size_t j) { return values[i] < values[j]; });
              float sum = 0.0f;
              // Used if rounding keeps the running sum from ever passing one half.
              result = values[order.back()];
              for (size_t i : order) {
                sum += float(w[i]) * scale;
                // Strictly greater, so with four equal weights the sums run 0.25, 0.5, 0.75 and
                // the third-smallest value is chosen.
                if (sum > 0.5) {
                  result = values[i];
                  break;
                }
              }
            }
            out.plane[k].z[y][x] = float(result);
          }
        }
      }
    });
  }
  return out;
}
