#pragma once
// Samples that are not numbers in a whole image: every channel plane (numeric/core/finite.h).
#include <array>
#include <cstdint>
#include <type_traits>

#include "image/fpbuffer.h"
#include "numeric/core/finite.h"

// The samples of the image's channel planes that are NaN or infinite.
inline int64_t CountNonFinite(const fpbuffer& image) {
  int64_t count = 0;
  for (int c = 0; c < image.channels; ++c) count += CountNonFinite(image.plane[c].x, image.n);
  return count;
}

// Makes every channel plane finite as MakeFinite does; returns how many samples it replaced.
inline int64_t MakeFinite(fpbuffer& image) {
  int64_t count = 0;
  for (int c = 0; c < image.channels; ++c) count += MakeFinite(image.plane[c].x, image.n);
  return count;
}

// What a command counted of its own result, so that the command road need not read the whole
// result again to learn whether it is all numbers. The road opens one around each command; a
// command that counted, as it wrote them, the non-finite samples of every sample it wrote,
// and left every other sample of the image as it found it, reports that count as its last
// step (ReportNonFinite). Scopes nest: a report goes to the innermost one open on its thread.
class NonFiniteReport {
 public:
  NonFiniteReport();
  ~NonFiniteReport();
  NonFiniteReport(const NonFiniteReport&) = delete;
  NonFiniteReport& operator=(const NonFiniteReport&) = delete;

  // The non-finite samples of the image the command wrote, as reported for this image with
  // the planes it still has; else the count of a pass over the whole image. Either is 0
  // exactly when the command wrote no sample that is not a number.
  int64_t written(const fpbuffer& image) const;

 private:
  friend void ReportNonFinite(const fpbuffer& image, int64_t count);
  // The planes are held in place, not in a vector: a report comes after the command wrote,
  // where a command without a restore copy must not allocate.
  using Planes = std::array<const float*, std::extent_v<decltype(fpbuffer::plane)>>;
  NonFiniteReport* outer_;
  const fpbuffer* image_ = nullptr;
  Planes planes_{};
  int channels_ = 0;
  int64_t samples_ = 0;
  int64_t count_ = -1;
};

// Thrown by a command that keeps no restore copy of the layer but kept the planes it changed,
// once it has put them back because its result from finite samples held samples that are not
// numbers: the command road reports it as it reports such a result it undid itself.
struct NonFiniteUndone {};

// Reports to the innermost open NonFiniteReport, if any, that the command wrote `count`
// non-finite samples into `image` (see NonFiniteReport); a negative count reports nothing.
void ReportNonFinite(const fpbuffer& image, int64_t count);
