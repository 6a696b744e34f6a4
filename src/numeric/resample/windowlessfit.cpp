// The windowless Xin Li solver and its plane drivers: the weights of each model are fitted
// by conjugate gradients on the normal equations of a regularised least-squares objective,
// then interpolate the doubled plane.
#include <cmath>
#include <string>

#include "numeric/core/cvector.h"
#include "numeric/core/matrix.h"
#include "numeric/core/matrixarray.h"
#include "numeric/core/matrixfile.h"
#include "numeric/filters/pointops.h"
#include "numeric/resample/decimate.h"
#include "numeric/resample/downscale.h"
#include "numeric/resample/shift.h"
#include "numeric/resample/windowless.h"
#include "numeric/resample/windowlessfit.h"
#include "platform/format.h"
#include "platform/parallel.h"
#include "platform/progress.h"

namespace {

// The residuals of every active term of the objective, and their forward images of a
// direction.
struct Terms {
  const matrix& X;
  const cvector<uint8_t>& classes;
  const cvector<uint8_t>& edges;
  float a, b, c, d;
  bool axial, sixteen;

  matrix& model(matrix& out, const WindowlessWeights& w) const {
    return axial ? hvmodel(out, X, w) : diagmodel(out, X, w);
  }
  // g = the transpose of every term applied to its residual (fresh planes).
  void gradient(WindowlessWeights& g, const matrix& r0, const matrix& r1, const matrix& r2,
                const matrixarray& R3, const matrixarray& R4) const {
    if (axial) {
      hvmodeladjoint(X, r0, g, true, sixteen);
    } else {
      diagmodeladjoint(X, r0, g, true, sixteen);
    }
    if (b > 0) prioradjoint(r1, b, g);
    if (c > 0) sumadjoint(r2, c, g);
    if (a > 0) laplacianadj(g, R3, a, false);
    if (d > 0) stenciladj(g, R4, d, edges, false);
  }
  float energy(const matrix& r0, const matrix& r1, const matrix& r2, const matrixarray& R3,
               const matrixarray& R4) const {
    const auto sq = [](const matrix& p) { return p.sumsq(); };
    double total = r0.sumsq();
    if (b > 0) total += r1.sumsq();
    if (c > 0) total += r2.sumsq();
    if (a > 0) total += R3.sum(sq);
    if (d > 0) total += R4.sum(sq);
    return float(total);
  }
};

}  // namespace

const matrix& fitweights(const matrix& mx, const matrix& X, WindowlessWeights& w, float a,
                         const cvector<uint8_t>& classes, float b, float c, float d,
                         const cvector<uint8_t>& edges, int iterations, bool axial, bool sixteen) {
  const Terms t{X, classes, edges, a, b, c, d, axial, sixteen};
  if (w.n == 0) w.dim(sixteen ? 16 : 4, mx.nx, mx.ny).zero();
  const auto sq = [](const matrix& p) { return p.sumsq(); };
  const char* label = axial ? "HV: %d    r = %f" : "D:  %d    r = %f";
  const char* progressLabel = axial ? "HV: %d    r = %f,   s = %f" : "D:  %d    r = %f,   s = %f";

  matrix r0, r1, r2, q0, q1, q2;
  matrixarray R3, R4, Q3, Q4, g, m;
  t.model(r0, w);
  reflect(r0, 0.0f).add(mx);  // y - M w
  if (b > 0) priorresidual(r1, b, classes, w);
  if (c > 0) sumresidual(r2, c, w);
  if (a > 0) laplacian(R3, w, -a);
  if (d > 0) stencil(R4, w, -d, edges);
  t.gradient(g, r0, r1, r2, R3, R4);
  m = g;  // the search direction starts as the gradient
  float gamma = g.sum(sq);
  int done = 0;
  for (int it = 1; it < iterations; ++it) {
    StepProgressOrThrow();
    double D = t.model(q0, m).sumsq();
    if (b > 0) D += priorforward(q1, b, m).sumsq();
    if (c > 0) D += sumforward(q2, c, m).sumsq();
    if (a > 0) D += laplaciannorm(Q3, m, a);
    if (d > 0) D += stencilnorm(Q4, m, d, edges);
    // No curvature left (a zero gradient, as on a flat plane from its priors) or none
    // that is a number: the weights are as good as this search can make them.
    if (!(D > 0) || !std::isfinite(D)) break;
    const float alpha = float(gamma / D);
    w.axpy(alpha, m);
    r0.axpy(-alpha, q0);
    if (b > 0) r1.axpy(-alpha, q1);
    if (c > 0) r2.axpy(-alpha, q2);
    if (a > 0) R3.axpy(-alpha, Q3);
    if (d > 0) R4.axpy(-alpha, Q4);
    t.gradient(g, r0, r1, r2, R3, R4);
    const float old = gamma;
    gamma = g.sum(sq);
    done = it;
    if (it % 50 == 0) {
      SetStatusText(Format(progressLabel, it, double(t.energy(r0, r1, r2, R3, R4)), double(gamma)),
                    4);
    }
    m.scaleadd(gamma / old, g);
  }
  // The report recomputes every residual from the weights.
  t.model(r0, w);
  reflect(r0, 0.0f).add(mx);
  if (b > 0) priorresidual(r1, b, classes, w);
  if (c > 0) sumresidual(r2, c, w);
  if (a > 0) laplacian(R3, w, -a);
  if (d > 0) stencil(R4, w, -d, edges);
  SetStatusText(Format(label, done, double(t.energy(r0, r1, r2, R3, R4))), 4);
  return mx;
}

namespace {

// Planes with a side below 3 have no interior for the regularisers and no room for the
// stencils; their doublings are the Lanczos-3 estimate alone, in the fit and in the
// reapplication alike.
bool TooSmall(const matrix& p) { return p.nx < 3 || p.ny < 3; }

void Turn(matrix& p) { p.fliph().flipv(); }

// The rest of a doubling once its diagonal fill is done: the horizontal and vertical fills
// with the "hv" weights of doubling p.
void FillAlongAxes(matrix& m, WindowlessWeights& w, int K, int p, bool clamp) {
  w.resize(K).read("hv", p);
  fillhorizontal(m, w, clamp);
  fillvertical(m, w, clamp);
}

// Writes the weights to their files.
void WriteWeights(WindowlessWeights& w, const char* prefix, int doubling) {
  for (int32_t e = 0; e < w.n; ++e) write(w.m[e], ArrayElementName(prefix, doubling, e));
}

// Removes the weight files of one doubling by name, on every path out.
class WeightFiles {
 public:
  WeightFiles(const char* prefix, int doubling, int count, bool active)
      : prefix_(prefix), doubling_(doubling), count_(active ? count : 0) {}
  ~WeightFiles() {
    for (int e = 0; e < count_; ++e) removefile(ArrayElementName(prefix_, doubling_, e));
  }
  WeightFiles(const WeightFiles&) = delete;
  WeightFiles& operator=(const WeightFiles&) = delete;

 private:
  std::string prefix_;
  int doubling_, count_;
};

}  // namespace

matrix& windowlessenlarge(matrix& m, float a, float b, float c, float d, int iterations, bool clamp,
                          int k, bool keepFiles, bool priorStart, bool sixteen) {
  const int K = sixteen ? 16 : 4;
  for (int p = 0; p < k; ++p) {
    if (p == 1) Turn(m);
    matrix y(m);
    if (TooSmall(y)) {
      lanczos3double(m, y);
      continue;
    }
    cvector<uint8_t> edges, classes;
    edgeclasses(y, edges);
    lanczos3double(m, y);
    WindowlessWeights w;
    const WeightFiles hvFiles("hv", p, K, !keepFiles);
    hvweights(y, w, classes, priorStart, sixteen);
    fitweights(y, m, w, a, classes, b, c, d, edges, iterations, true, sixteen);
    WriteWeights(w, "hv", p);
    w.free();
    diagweights(y, w, classes, priorStart, sixteen);
    fitweights(y, m, w, a, classes, b, c, d, edges, iterations, false, sixteen);
    if (keepFiles) WriteWeights(w, "d", p);
    classes.free();
    filldiagonal(spread2(m, y), w, clamp);
    y.free();
    FillAlongAxes(m, w, K, p, clamp);
  }
  if (k > 1) Turn(m);
  return m;
}

matrix& windowlessreapply(matrix& m, bool clamp, int k, bool sixteen) {
  const int K = sixteen ? 16 : 4;
  WindowlessWeights w;
  for (int p = 0; p < k; ++p) {
    if (p == 1) Turn(m);
    if (TooSmall(m)) {
      lanczos3double(m, m);
      continue;
    }
    spread2(m, m);
    filldiagonal(m, w.resize(K).read("d", p), clamp);
    FillAlongAxes(m, w, K, p, clamp);
  }
  if (k > 1) Turn(m);
  return m;
}

matrix& windowlessbackproject(matrix& m, const matrix& y, int iterations, int reductionMethod,
                              int /*baseMethod*/, float radius, float amount, int k, bool sixteen) {
  if (iterations <= 0) return m;
  const int f = 1 << k;
  matrix R, e;
  DownscaleKernel(R, f, reductionMethod, radius, amount);
  ShiftHalfPixelNoCancel(m, true, true);
  for (int it = 0; it < iterations; ++it) {
    decimate(e.dim(y.nx, y.ny), m, R, f);
    e.sub(y);
    windowlessreapply(e, false, k, sixteen);
    ShiftHalfPixelNoCancel(e, true, true);
    m.sub(e);
  }
  return m;
}
