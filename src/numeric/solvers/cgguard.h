#pragma once
// The guard of the conjugate-gradient loops. In single precision the squared gradient
// gamma = |A^T r|^2 of a solve falls to a floor set by rounding; steps taken from there
// follow the rounding noise, and on some problems (a picture smaller than its blur, a
// cloning region given hundreds of iterations) they grow without bound, about 1.4 times an
// iteration, to infinities. A loop ends when gamma falls below kFloor of its start, and it
// remembers its iterate whenever gamma has halved since the one it remembered last (the
// start is the first). A loop that ends with gamma kAstray times above the remembered one's
// (or not a number) ran away, and returns the remembered iterate. On the way gamma may rise
// a thousandfold and more before it falls again, so only the end is judged. A run that
// meets neither limit returns its last iterate, as it always did.
class CgGuard {
 public:
  static constexpr double kFloor = 1e-24;  // of the starting gamma
  static constexpr double kAstray = 1e8;   // times the remembered gamma

  explicit CgGuard(double start) : start_(start), kept_(start) {}

  // True when the loop is to end before its next iteration.
  bool Stop(double gamma) const { return gamma < kFloor * start_; }
  // True when the iterate of this gamma is to be remembered.
  bool Remember(double gamma) {
    if (!(gamma < 0.5 * kept_)) return false;
    kept_ = gamma;
    return true;
  }
  // True when the loop ended astray: the remembered iterate replaces the last one.
  bool Astray(double gamma) const { return !(gamma <= kAstray * kept_); }

 private:
  double start_, kept_;
};
