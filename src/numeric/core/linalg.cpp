// Small dense systems on float planes, rows as vectors: X A = B.
#include <cassert>
#include <cmath>

#include "numeric/core/linalg.h"
#include "numeric/core/matrix.h"
#include "platform/errors.h"

// Factors the square plane in place with pivoting along each row. Multipliers are kept above the
// diagonal in z[i][k], and ip[i] records the column swapped with i. ip[size] is left as size only
// when every pivot is nonzero, else 0. lusolve and backsolve read this layout.
matrix& lu(matrix& m) {
  const int size = m.nx;
  m.makeip(size + 1);
  if (size == 0) return m;
  assert(m.ny == m.nx);
  if (m.ny != m.nx) {
    m.ip[size] = 0;  // not a square system: reported as singular
    return m;
  }
  m.ip[size - 1] = 0;
  m.ip[size] = size;
  for (int i = 0; i + 1 < size; ++i) {
    int best = i;
    float largest = std::fabs(m.z[i][i]);
    for (int k = i + 1; k < size; ++k) {
      if (std::fabs(m.z[i][k]) > largest) {
        largest = std::fabs(m.z[i][k]);
        best = k;
      }
    }
    m.ip[i] = best;
    // The negated test also sends a NaN pivot to the singular case.
    if (!(largest > 0.0f)) {
      m.ip[size] = 0;  // singular; the step is skipped
      continue;
    }
    m.swapcols(i, best);
    const double d = m.z[i][i];
    for (int k = i + 1; k < size; ++k) {
      const float e = static_cast<float>(m.z[i][k] / d);
      m.z[i][k] = e;
      if (e == 0.0f) continue;
      for (int l = i + 1; l < size; ++l)
        m.z[l][k] = static_cast<float>(m.z[l][k] - double(e) * m.z[l][i]);
    }
  }
  // The loop stops before the last column, so that pivot is checked here.
  if (m.z[size - 1][size - 1] == 0.0f) m.ip[size] = 0;
  return m;
}

// Throws unless a holds lu's result with all pivots nonzero. It then replays the recorded column
// swaps in lu's order, applies the stored multipliers to each row of m, and finishes with
// backsolve.
matrix& lusolve(matrix& m, const matrix& a) {
  const int size = a.nx;
  if (!a.ip || a.iplength() < size + 1 || a.ip[size] == 0) throw TextException("Singular Matrix");
  for (int i = 0; i + 1 < size; ++i) m.swapcols(i, a.ip[i]);
  for (int row = 0; row < m.ny; ++row) {
    float* s = m.z[row];
    for (int j = 1; j < size; ++j) {
      double v = s[j];
      for (int k = 0; k < j; ++k) v -= double(s[k]) * a.z[k][j];
      s[j] = static_cast<float>(v);
    }
  }
  return backsolve(m, a);
}

// Solves each row against the entries on and below the diagonal, working from the last column back
// to the first.
matrix& backsolve(matrix& m, const matrix& l) {
  const int size = m.nx;
  for (int row = 0; row < m.ny; ++row) {
    float* s = m.z[row];
    for (int j = size - 1; j >= 0; --j) {
      double v = s[j];
      for (int k = j + 1; k < size; ++k) v -= double(s[k]) * l.z[k][j];
      s[j] = static_cast<float>(v / l.z[j][j]);
    }
  }
  return m;
}

// Rotates the row r, whose right-hand value is c, into the triangular m and into rhs; r is
// overwritten. For rii 3 and ri 4, f is 5, cs 0.6 and sn 0.8.
matrix& givens(matrix& m, matrix& r, matrix& rhs, float c) {
  const int size = m.nx;
  double value = c;
  for (int i = 0; i < size; ++i) {
    if (r.x[i] == 0.0f) continue;
    const double rii = m.z[i][i], ri = r.x[i];
    const double f = std::sqrt(rii * rii + ri * ri);
    const double cs = rii / f, sn = ri / f;
    m.z[i][i] = static_cast<float>(f);
    for (int j = i + 1; j < size; ++j) {
      const double rj = m.z[j][i], oj = r.x[j];
      m.z[j][i] = static_cast<float>(cs * rj + sn * oj);
      r.x[j] = static_cast<float>(cs * oj - sn * rj);
    }
    const double old = rhs.x[i];
    rhs.x[i] = static_cast<float>(cs * old + sn * value);
    value = cs * value - sn * old;
  }
  return m;
}

// Works on copies, because lu and lusolve overwrite their planes.
void SolveLinear(matrix& result, const matrix& b, const matrix& a) {
  matrix factored(a);
  matrix solution(b);
  lu(factored);
  lusolve(solution, factored);
  result = solution;
}
