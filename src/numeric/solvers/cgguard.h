#pragma once
// The guard of the conjugate-gradient loops. In single precision the squared gradient
// gamma = |A^T r|^2 of a solve falls to a floor set by rounding; steps taken from there
// follow the rounding noise, and on some problems (a picture smaller than its blur, a
// cloning region given hundreds of iterations) they grow without bound, about 1.4 times an
// iteration, to infinities. A loop ends when gamma falls below kFloor of its start, and it
// remembers its iterate whenever gamma has halved since the one it remembered last (the
// start is the first). A loop that ends with gamma kAstray times above the remembered one's
// (or not a number) ran away, and returns the remembered iterate. On the way gamma may rise
// a thousandfold and more before it falls again, so only the end is judged.
//
// gamma does not see every run-away: the noise also drifts along the null space of A (the
// mean of a plane, each checkerboard colour's mean under diagonal differences), where the
// iterate can grow to 1e17 while gamma stays at its floor. So the iterate itself is bounded
// too: its squared distance from the start may end at most kAstray times the largest of
// the first iterate's and the remembered iterates'. An iterate already that far is never
// remembered, though its gamma halved: gamma can climb from its floor as the iterate runs
// off and fall back once it is there (1e15 on a 4 x 3 plane), and remembering it would
// move the bound along with it. A run that meets none of these limits returns its last
// iterate, as it always did.
#include <algorithm>
#include <cstdint>

#include "numeric/core/matrix.h"

class CgGuard {
 public:
  static constexpr double kFloor = 1e-24;  // of the starting gamma
  static constexpr double kAstray = 1e8;   // times the remembered gamma, or distance

  explicit CgGuard(double start) : start_(start), kept_(start) {}

  // True when the loop is to end before its next iteration.
  bool Stop(double gamma) const { return gamma < kFloor * start_; }
  // After an iteration (first: the loop's first), with the iterate's gamma and a function
  // giving its squared distance from the start, called only when needed: true when the
  // iterate is to be remembered.
  template <class Distance>
  bool Remember(bool first, double gamma, Distance distance) {
    const bool halved = gamma < 0.5 * kept_;
    if (!halved && !first) return false;
    const double d = distance();
    if (first) Reached(d);
    if (!halved || !(d <= kAstray * reach_)) return false;
    kept_ = gamma;
    Reached(d);
    return true;
  }
  // The squared distance from the start of the first or a remembered iterate.
  void Reached(double distance) { reach_ = std::max(reach_, distance); }
  // True when the loop ended astray, by its gamma or by the squared distance of its last
  // iterate from the start: the remembered iterate replaces the last one.
  bool Astray(double gamma, double distance) const {
    return !(gamma <= kAstray * kept_) || !(distance <= kAstray * reach_);
  }

 private:
  double start_, kept_, reach_ = 0;
};

// The squared distance between two iterates of n samples, for the guard.
inline double SquaredDistance(const float* a, const float* b, int64_t n) {
  double s = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - b[i];
    s += d * d;
  }
  return s;
}

// The guard of a loop whose iterate is a plane: it keeps the plane's start and the
// remembered iterate beside the gamma of the current one.
class PlaneCgGuard {
 public:
  PlaneCgGuard(matrix& x, double gamma)
      : x_(x), guard_(gamma), start_(x), kept_(x), current_(gamma) {}

  // The current iterate's gamma.
  void Measured(double gamma) { current_ = gamma; }
  // True when the loop is to end before its next iteration.
  bool Stop() const { return guard_.Stop(current_); }
  // After an iteration (first: the loop's first): remembers the iterate when it is to be.
  void Remember(bool first) {
    if (guard_.Remember(first, current_, [this] { return Distance(); })) kept_.assign(x_);
  }
  // The first iterate, where the loop ends in it without asking Remember.
  void Reached() { guard_.Reached(Distance()); }
  // When the loop has ended: a last iterate that went astray gives way to the remembered one.
  void Finish() {
    if (guard_.Astray(current_, Distance())) x_.assign(kept_);
  }

 private:
  double Distance() const { return SquaredDistance(x_.x, start_.x, x_.n); }

  matrix& x_;
  CgGuard guard_;
  const matrix start_;
  matrix kept_;
  double current_;
};
