#pragma once
// The planes a command without a restore copy of the layer changes one after another, kept
// until it is done, where it must allocate between the writes of its planes. While they are
// kept the work is heard: a cancel puts them back.
#include <utility>
#include <vector>

#include "image/fpbuffer.h"
#include "numeric/core/planecopy.h"
#include "platform/parallel.h"

class KeptPlanes {
 public:
  explicit KeptPlanes(fpbuffer& image) : image_(image), hearing_(true) {}
  // Keeps plane c as it is now, before it changes. The copy is made whole: one that Escape
  // cut short would be put back half made.
  void keep(int c) {
    const WorkHearing quiet(false);
    CopyPlaneParallel(image_.plane[c], kept_.emplace_back(c, matrix()).second);
  }
  // Puts every kept plane back. A copy that could not be made belongs to a plane not yet
  // changed.
  void restore() {
    // Nothing may stop the restore half-way.
    const WorkHearing quiet(false);
    for (auto& [c, copy] : kept_) {
      if (copy.n == image_.plane[c].n) CopyPlaneParallel(copy, image_.plane[c]);
    }
  }
  const std::vector<std::pair<int, matrix>>& planes() const { return kept_; }

 private:
  fpbuffer& image_;
  std::vector<std::pair<int, matrix>> kept_;
  WorkHearing hearing_;
};
