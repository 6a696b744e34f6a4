// Structure tensors of a plane and the eigenvectors of 2 x 2 symmetric tensors.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "numeric/core/bitmask.h"
#include "numeric/core/matrix.h"
#include "numeric/core/vectorclones.h"
#include "numeric/filters/gaussblur.h"
#include "numeric/resample/shift.h"
#include "numeric/resample/triangulate.h"
#include "numeric/solvers/eigen2.h"
#include "numeric/solvers/tensor.h"
#include "numeric/solvers/tensorrows.h"
#include "platform/parallel.h"
#include "platform/progress.h"

// Reads m.x[0], m.x[1] and m.x[3] as the tensor's a, c and b, so m must hold at least four values;
// the smaller eigenvalue goes to *smaller and the larger to *larger.
matrix& eig2x2(matrix& m, float* smaller, float* larger) {
  const Eigen2 e = EigenOf(m.x[0], m.x[1], m.x[3]);
  *smaller = e.smaller;
  *larger = e.larger;
  // The minor vector is written to x[0..1] and the major to x[2..3], so the same four values that
  // held the tensor now hold the two eigenvectors.
  m.x[0] = e.minor[0];
  m.x[1] = e.minor[1];
  m.x[2] = e.major[0];
  m.x[3] = e.major[1];
  return m;
}

namespace {
// count products of one row, in place over the row shifted along the row (rx) and the one
// shifted along the column (ry); below is the next row so shifted.
ZEP_WIDE_VECTOR_CLONES void ProductsRow(float* rx, float* __restrict rxy, float* ry,
                                        const float* below, int count) {
  // The loop can work in place because it goes upward. rx[k + 1] is read before step k + 1
  // overwrites it, and ry[k] is read before it is written. count is nx - 1, so rx[k + 1] stays
  // inside the row.
  for (int k = 0; k < count; ++k) {
    const double dx = double(rx[k + 1]) - double(rx[k]);
    const double dy = double(below[k]) - double(ry[k]);
    rx[k] = static_cast<float>(dx * dx);
    rxy[k] = static_cast<float>(dx * dy);
    ry[k] = static_cast<float>(dy * dy);
  }
}
}  // namespace

void StructureTensorProducts(const matrix& in, matrix& xx, matrix& xy, matrix& yy) {
  const int nx = in.nx, ny = in.ny;
  // xx and yy start as half-pixel shifted copies of the input. ProductsRow then turns them in
  // place into differences along the row (xx) and down the column (yy).
  ShiftHalfPixelInto(xx, in, true);
  ShiftHalfPixelInto(yy, in, false);
  xy.dim(nx, ny);
  if (in.n == 0) return;

  // Row j reads row j + 1 of yy, which the block below overwrites: the first row of every
  // block is kept before any block runs, so the rows are computed exactly as in one pass.
  const int64_t block = BlockFor(4 * int64_t(nx));
  const int64_t blocks = (int64_t(ny) + block - 1) / block;
  std::vector<float> heads(size_t(blocks) * size_t(nx));
  for (int64_t b = 1; b < blocks; ++b) {
    std::copy(yy.z[b * block], yy.z[b * block] + nx, heads.begin() + b * nx);
  }
  ParallelBlocks(ny, block, [&](int64_t j0, int64_t j1) {
    for (int64_t j = j0; j < j1; ++j) {
      float* rx = xx.z[j];
      float* rxy = xy.z[j];
      float* ry = yy.z[j];
      // The last row has no row below it, so all three of its products are 0.
      if (j == ny - 1) {
        std::fill(rx, rx + nx, 0.0f);
        std::fill(rxy, rxy + nx, 0.0f);
        std::fill(ry, ry + nx, 0.0f);
        continue;
      }
      // The last row of a block reads the next block's kept head. For example, with block 16, row
      // j = 15 has j1 = 16, so it reads head 1. j1 is a multiple of block here, because a block
      // ending at ny only has its last row take the branch above.
      const float* below = j + 1 == j1 ? heads.data() + j1 / block * nx : yy.z[j + 1];
      ProductsRow(rx, rxy, ry, below, nx - 1);
      // The last column has no right neighbour, so its three products are set to 0.
      rx[nx - 1] = rxy[nx - 1] = ry[nx - 1] = 0.0f;
    }
  });
}

const matrix& structuretensor(const matrix& m, matrix& xx, matrix& xy, matrix& yy, float sigma,
                              float scale, float shift) {
  ProgressCountingScope quiet(false);
  // If the input is one of the outputs, the half-pixel shift would overwrite it before it is read.
  // The code therefore works from a copy and returns m.
  if ((&m) == &xx || (&m) == &xy || (&m) == &yy) {
    const matrix input = m;
    structuretensor(input, xx, xy, yy, sigma, scale, shift);
    return m;
  }
  StructureTensorProducts(m, xx, xy, yy);
  // For an empty input the three planes keep their zero size and skip the blur and the resampling.
  if (m.n == 0) return m;

  for (matrix* plane : {&xx, &xy, &yy}) {
    gaussblury(*plane, sigma, 0);
    gaussblurx(*plane, sigma, 0);
  }
  if (scale > 1) {
    for (matrix* plane : {&xx, &xy, &yy}) {
      bitmask diagonals;
      ChooseTriangleDiagonals(diagonals, *plane);
      // The resampling reads the old plane while it writes the new one, so it reads from a copy.
      const matrix source = *plane;
      ResampleTriangulation(*plane, source, diagonals, scale, scale, shift, shift, false);
    }
  }
  return m;
}

ZEP_WIDE_VECTOR_CLONES void OneEigenvector(const float* xx, const float* xy, const float* yy,
                                           float* __restrict vx, float* __restrict vy,
                                           int64_t count, bool major) {
  if (major) {
    for (int64_t i = 0; i < count; ++i) {
      const Eigen2 e = EigenOf(xx[i], xy[i], yy[i]);
      vx[i] = e.major[0];
      vy[i] = e.major[1];
    }
  } else {
    for (int64_t i = 0; i < count; ++i) {
      const Eigen2 e = EigenOf(xx[i], xy[i], yy[i]);
      vx[i] = e.minor[0];
      vy[i] = e.minor[1];
    }
  }
}

// In every mode the output lays out vx for all pixels first, at out[i]. vy follows one full row of
// count values later, and mode 0 adds the minor pair as rows 2 and 3.
matrix& eigenfield(matrix& m, matrix& xx, matrix& xy, matrix& yy, int mode, bool release) {
  if (mode == 1 || mode == 2) {
    assert(xy.n == xx.n && yy.n == xx.n);
    // The smallest plane size limits the count, so reads stay in range when the assert is compiled
    // out.
    const int count = std::min({xx.n, xy.n, yy.n});
    m.dim(count, 2);
    float* out = m.x;
    ParallelBlocks(count, BlockFor(40), [&](int64_t i0, int64_t i1) {
      OneEigenvector(xx.x + i0, xy.x + i0, yy.x + i0, out + i0, out + count + i0, i1 - i0,
                     mode == 1);
    });
  } else if (mode == 0) {
    assert(xy.n == xx.n && yy.n == xx.n);
    const int count = std::min({xx.n, xy.n, yy.n});
    m.dim(count, mode == 0 ? 4 : 2);
    float* out = m.x;
    const int64_t stride = count;
    ParallelBlocks(count, BlockFor(40), [&](int64_t i0, int64_t i1) {
      for (int64_t i = i0; i < i1; ++i) {
        const Eigen2 e = EigenOf(xx.x[i], xy.x[i], yy.x[i]);
        const float* first = mode == 2 ? e.minor : e.major;
        out[i] = first[0];
        out[stride + i] = first[1];
        if (mode == 0) {
          out[2 * stride + i] = e.minor[0];
          out[3 * stride + i] = e.minor[1];
        }
      }
    });
  }
  // The planes are freed even when the mode wrote nothing.
  if (release) {
    xx.free();
    xy.free();
    yy.free();
  }
  return m;
}

// Uses shift 0 and mode 1, which gives the major vectors. The tensor planes are local and are
// released once the field is built.
matrix& tensordirections(matrix& m, const matrix& input, float scale, float sigma) {
  matrix xx, xy, yy;
  structuretensor(input, xx, xy, yy, sigma, scale, 0);
  return eigenfield(m, xx, xy, yy, 1, true);
}
