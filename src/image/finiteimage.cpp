// The counts of non-finite samples that commands hand to the command road.
#include "image/finiteimage.h"

namespace {
thread_local NonFiniteReport* innermost = nullptr;

// Every plane of the image, the ones beyond its channels too.
template <class Planes>
Planes PlanesOf(const fpbuffer& image) {
  Planes planes{};
  for (size_t c = 0; c < planes.size(); ++c) planes[c] = image.plane[c].x;
  return planes;
}
}  // namespace

NonFiniteReport::NonFiniteReport() : outer_(innermost) { innermost = this; }

NonFiniteReport::~NonFiniteReport() { innermost = outer_; }

int64_t NonFiniteReport::written(const fpbuffer& image) const {
  // A report holds only for the very image and planes it was made on: a command that swapped
  // in other planes after it reported is read again.
  if (count_ >= 0 && image_ == &image && samples_ == image.n && channels_ == image.channels &&
      planes_ == PlanesOf<Planes>(image)) {
    return count_;
  }
  return CountNonFinite(image);
}

void ReportNonFinite(const fpbuffer& image, int64_t count) {
  NonFiniteReport* report = innermost;
  if (report == nullptr || count < 0) return;
  report->image_ = &image;
  report->planes_ = PlanesOf<NonFiniteReport::Planes>(image);
  report->channels_ = image.channels;
  report->samples_ = image.n;
  report->count_ = count;
}
