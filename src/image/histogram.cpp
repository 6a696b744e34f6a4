/*
 * Counts per-channel histograms over the nominal ranges from fb.ranges, then scales every curve by
 * one shared factor taken from the largest value any plane's histogram returns, so the curves stay
 * comparable.
 */
#include <algorithm>

#include "image/fpbuffer.h"
#include "image/histogram.h"

void histogram(const fpbuffer& fb, uint8_t (*curves)[256]) {
  fpixel4 lo, hi;
  fb.ranges(lo, hi);
  const float los[4] = {lo.x, lo.y, lo.z, lo.w}, his[4] = {hi.x, hi.y, hi.z, hi.w};
  const int count = fb.channels == 4 ? 4 : std::min(fb.channels, 3);
  int bins[4][256] = {};
  int largest = 0;
  for (int c = 0; c < count; ++c) {
    largest = std::max(largest, fb.plane[c].histogram(bins[c], los[c], his[c]));
  }
  // Nothing counted: the curves are left untouched, and the division by zero is avoided.
  if (largest == 0) return;
  // For example, largest 510 gives a factor of 0.5, so a bin of 300 becomes 150; the cast
  // truncates.
  const double factor = 255.0 / largest;
  for (int c = 0; c < count; ++c) {
    for (int i = 0; i < 256; ++i) curves[c][i] = static_cast<uint8_t>(factor * bins[c][i]);
  }
}
