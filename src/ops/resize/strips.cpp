// The strip loop that runs an enlargement core on a 24-bit bitmap a few rows at a time:
// only one float tile and its enlargement exist at once, and each tile's margin rows, made
// and then dropped, hide the seams between strips. A method without a margin, whose result
// depends on the whole picture, gets the whole picture as its one tile.
#include <algorithm>
#include <vector>

#include "image/rgbbuffer.h"
#include "ops/resize/enlarge.h"
#include "platform/errors.h"

namespace {
// One strip: its first source row, its rows, and the margin rows it reads below and above.
// At the picture's own edges the margin stops, so that the core meets the edge exactly as
// it does on the whole image.
struct Strip {
  int y0, rows, below, above;
  int height() const { return below + rows + above; }
};

// The run of one strip's tile: the run's own, placed in the picture.
EnlargeRun StripRun(const EnlargeRun& run, const Strip& s, int pictureRows) {
  EnlargeRun strip = run;
  strip.tileFirst = s.y0 - s.below;
  strip.pictureRows = pictureRows;
  return strip;
}

std::vector<Strip> Strips(int h, const EnlargeCommand& command, const EnlargeRun& run,
                          int stripHeight) {
  std::vector<Strip> strips;
  if (h < 1) return strips;
  const StripRule& rule = command.strips;
  const int margin = rule.margin ? std::max(rule.margin(run.p, run.plan), 0) : 0;
  const int s = rule.margin ? std::clamp(stripHeight, 1, h) : h;
  for (int y0 = 0; y0 < h; y0 += s) {
    const int rows = std::min(s, h - y0);
    strips.push_back({y0, rows, std::min(margin, y0), std::min(margin, h - y0 - rows)});
  }
  return strips;
}
}  // namespace

void RunStrips(rgbbuffer& destination, const rgbbuffer& source, const EnlargeCommand& command,
               const EnlargeRun& run, CSpaceCode code, int stripHeight) {
  const int w = source.width;
  if (w < 1) return;
  const int f = run.plan.factor;
  for (const Strip& s : Strips(source.height, command, run, stripHeight)) {
    fpbuffer tile(w, s.height(), code);
    tile.gettilergb(source, 0, s.y0 - s.below);
    command.core(tile, StripRun(run, s, source.height));
    if (tile.width != w * f || tile.height != s.height() * f) {
      // A core that declined its arguments would place its rows wrongly.
      throw TextException("The enlargement did not produce a strip of the expected size");
    }
    destination.puttile(0, f * s.y0, tile, nullptr, 0, 0, f * s.below, f * s.above);
  }
}

double StripTicks(int w, int h, const EnlargeCommand& command, const EnlargeRun& run,
                  int stripHeight) {
  double ticks = 0;
  if (w < 1) return ticks;
  for (const Strip& s : Strips(h, command, run, stripHeight)) {
    ticks += command.ticks(w, s.height(), StripRun(run, s, h));
  }
  return ticks;
}

int TallestTile(int h, const EnlargeCommand& command, const EnlargeRun& run, int stripHeight) {
  int rows = 0;
  for (const Strip& s : Strips(h, command, run, stripHeight)) rows = std::max(rows, s.height());
  return rows;
}
