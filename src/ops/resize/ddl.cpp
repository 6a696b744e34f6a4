// The channel drivers of the data-dependent Lanczos enlargement and the quarter shift.
#include <cmath>
#include <vector>

#include "numeric/core/bitmask.h"
#include "numeric/resample/ddl.h"
#include "numeric/resample/resample.h"
#include "numeric/resample/shift.h"
#include "ops/resize/resize.h"

namespace {
// The selection mask grows with the planes, onto the grid the doublings leave: centred, or
// anchored at the first sample, which the turn keeps at half an output sample from the
// centred grid and which without it drifts by half a sample of every doubling.
void FollowDoublings(bitmask& mask, int passes, bool rotate, bool centre) {
  if (!mask.present() || passes < 1) return;
  const double f = std::ldexp(1.0, passes);
  const double shift = centre ? 0 : rotate ? 0.5 : (f - 1) / 2;
  resample(mask, f, f, shift, shift);
}
}  // namespace

fpbuffer& ddl(fpbuffer& image, int dominantSetting, int order, int passes, bool rotate, bool centre,
              bool scratch, bool halo, bytemaps& maps, bool drop) {
  const ChannelPlan plan = DominantFirst(image.dominantchannel(dominantSetting), image.channels);
  if (!scratch) {
    // In memory the channels double side by side, sharing each doubling's loops.
    std::vector<matrix*> planes;
    for (int c : plan.order) planes.push_back(&image.plane[c]);
    AllChannelsAtOnce(image, [&] {
      DdlEnlargeTogether(planes.data(), int(planes.size()), order, passes, rotate, centre, halo,
                         maps, drop);
    });
    FollowDoublings(image.mask, passes, rotate, centre);
    return image;
  }
  size_t done = 0;
  ForEachChannel(image, scratch, plan, [&](matrix& plane) {
    matrix source = std::move(plane);
    const bool last = ++done == plan.order.size();
    DdlEnlarge(plane, source, order, passes, rotate, centre, scratch, halo, maps, drop && last);
    return false;
  });
  FollowDoublings(image.mask, passes, rotate, centre);
  return image;
}

fpbuffer& shiftquarter(fpbuffer& image) {
  for (int c = 0; c < image.channels; ++c) ShiftQuarterPixel(image.plane[c], true, true);
  return image;
}
