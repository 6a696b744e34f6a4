// The counts of non-finite samples that commands hand to the command road.
#include "image/finiteimage.h"

namespace {
thread_local NonFiniteReport* innermost = nullptr;

std::vector<const float*> Planes(const fpbuffer& image) {
  std::vector<const float*> planes;
  for (int c = 0; c < image.channels; ++c) planes.push_back(image.plane[c].x);
  return planes;
}
}  // namespace

NonFiniteReport::NonFiniteReport() : outer_(innermost) { innermost = this; }

NonFiniteReport::~NonFiniteReport() { innermost = outer_; }

int64_t NonFiniteReport::written(const fpbuffer& image) const {
  // A report holds only for the very image and planes it was made on: a command that swapped
  // in other planes after it reported is read again.
  if (count_ >= 0 && image_ == &image && samples_ == image.n && planes_ == Planes(image)) {
    return count_;
  }
  return CountNonFinite(image);
}

void ReportNonFinite(const fpbuffer& image, int64_t count) {
  NonFiniteReport* report = innermost;
  if (report == nullptr || count < 0) return;
  report->image_ = &image;
  report->planes_ = Planes(image);
  report->samples_ = image.n;
  report->count_ = count;
}
