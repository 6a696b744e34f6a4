// Gathering a plane into a sequence along a scan path, and scattering it back.
#include "numeric/core/scan.h"

#include "numeric/core/matrix.h"

namespace {
// Stores the sequence's values along the path of the plane; a sequence shorter than the
// plane fills the start of the path, extra values are left.
template <class Store>
void AlongScan(const matrix& sequence, matrix& plane, unsigned type, Store store) {
  if (&plane == &sequence) {
    const matrix copy(sequence);
    AlongScan(copy, plane, type, store);
    return;
  }
  ForEachScanPositionInBlocks(plane.nx, plane.ny, type, [&](int c, int r, int64_t k) {
    if (k < sequence.n) store(plane.z[r][c], sequence.x[k]);
  });
}
}  // namespace

matrix& gatherscan(matrix& m, const matrix& plane, unsigned type) {
  if (!IsScanOrder(type)) return m;
  if (&plane == (&m)) {
    const matrix copy(plane);
    return gatherscan(m, copy, type);
  }
  m.dim(plane.n, 1);
  ForEachScanPositionInBlocks(plane.nx, plane.ny, type,
                              [&](int c, int r, int64_t k) { m.x[k] = plane.z[r][c]; });
  return m;
}

const matrix& scatterscan(const matrix& m, matrix& plane, unsigned type) {
  AlongScan(m, plane, type, [](float& to, float v) { to = v; });
  return m;
}

const matrix& addscan(const matrix& m, matrix& plane, unsigned type) {
  AlongScan(m, plane, type, [](float& to, float v) { to += v; });
  return m;
}
