// The strip loop that runs an enlargement core on a 24-bit bitmap a few rows at a time:
// only one float tile and its enlargement exist at once, and each tile's margin rows, made
// and then dropped, hide the seams between strips. A method without a margin, whose result
// depends on the whole picture, gets the whole picture as its one tile.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "image/rgbbuffer.h"
#include "numeric/core/border.h"
#include "numeric/filters/kernels.h"
#include "ops/resize/enlarge.h"
#include "ops/resize/resize.h"
#include "params/blocks/resize.h"
#include "platform/errors.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/progress.h"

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
  strip.stripFirst = s.y0;
  strip.stripRows = s.rows;
  return strip;
}

// The row's margin; -1 for a method without one, whose one tile is the whole picture.
int MarginOf(const EnlargeCommand& command, const EnlargeRun& run) {
  const StripRule& rule = command.strips;
  return rule.margin ? std::max(rule.margin(run.p, run.plan), 0) : -1;
}

std::vector<Strip> Strips(int h, int margin, int stripHeight) {
  std::vector<Strip> strips;
  if (h < 1) return strips;
  const int s = margin >= 0 ? std::clamp(stripHeight, 1, h) : h;
  margin = std::max(margin, 0);
  for (int y0 = 0; y0 < h;) {
    // The strips at the picture's ends, with no margin beyond them, keep a margin's rows
    // more, so that their tiles are as tall as the others': for the same tallest tile,
    // fewer strips.
    const int64_t left = h - y0, wide = int64_t(s) + margin;
    const int rows = int(left <= wide ? left : y0 == 0 ? wide : s);
    strips.push_back({y0, rows, std::min(margin, y0), std::min(margin, h - y0 - rows)});
    y0 += rows;
  }
  return strips;
}

std::vector<Strip> Strips(int h, const EnlargeCommand& command, const EnlargeRun& run,
                          int stripHeight) {
  return Strips(h, MarginOf(command, run), stripHeight);
}

// The rows a tile may have when strips grow past the setting (StripHeight says why).
int64_t TileBound(int h) { return int64_t(h) * 2 / 3; }

int Tallest(const std::vector<Strip>& strips) {
  int rows = 0;
  for (const Strip& s : strips) rows = std::max(rows, s.height());
  return rows;
}

// A core that declined its arguments would place its rows wrongly.
[[noreturn]] void Misplaced() {
  throw TextException("The enlargement did not produce a strip of the expected size");
}

// Where each enlarged tile goes: its rows from `bottom` up to `top` rows short of its end
// are the enlargement's rows `first` onwards.
using StripSink = std::function<void(const fpbuffer& tile, int first, int bottom, int top)>;

void EachStrip(const rgbbuffer& source, const EnlargeCommand& command, const EnlargeRun& run,
               CSpaceCode code, int stripHeight, int width, const StripSink& sink) {
  const int w = source.width;
  if (w < 1) return;
  const int f = run.plan.factor;
  const double sy = run.p.verticalScaleFactor;
  const std::vector<Strip> strips = Strips(source.height, command, run, stripHeight);
  // A tile's freed planes are kept for the next tile when it is no taller: its core asks for
  // the same planes again, which faulted in afresh for every strip cost the quick
  // enlargements' strip roads up to a third of their CPU. Kept beside the next tile's own,
  // they hold up to a second tile's memory (New DDL's planes of many sizes are reused only
  // in part), so they are kept only where two tiles are within the bound a tile is chosen in.
  const bool keep = 2 * int64_t(Tallest(strips)) <= TileBound(source.height);
  for (size_t i = 0; i < strips.size(); ++i) {
    const Strip& s = strips[i];
    // Every sample is written before the core reads it: the planes are not cleared first.
    fpbuffer tile;
    tile.dimunset(w, s.height(), code);
    tile.gettilergb(source, 0, s.y0 - s.below);
    command.core(tile, StripRun(run, s, source.height));
    if (run.exactStrips) {
      const int first = ResizedLength(s.y0, sy);
      if (tile.width != width || tile.height != ResizedLength(s.y0 + s.rows, sy) - first) {
        Misplaced();
      }
      sink(tile, first, 0, 0);
    } else {
      // A core may give back its strip's own rows alone (StripRows), the margins' dropped.
      const bool own = s.rows != s.height() && tile.height == s.rows * f;
      if (tile.width != w * f || (!own && tile.height != s.height() * f)) Misplaced();
      sink(tile, f * s.y0, own ? 0 : f * s.below, own ? 0 : f * s.above);
    }
    tile.clear(true);
    if (i + 1 < strips.size() && !(keep && strips[i + 1].height() <= s.height())) {
      ReleaseFreedPlaneBlocks();
    }
  }
  // Nothing after the road reuses the last tile's planes, kept for reuse when it ended: they
  // stayed resident beside the finished bitmap through the save and its copies of it, the
  // largest the process ever was (a third of its peak on a large picture).
  ReleaseFreedPlaneBlocks();
}

// The Lanczos-3 adjustment of the strips' enlargement on floats, as the float path makes
// it (each row along x by kx, then each column along y by ky, taps past the edges dropped
// and the rest renormalised), row by row as the strips come: only the rows of the
// enlargement that the next output rows still read are held, across x already adjusted.
// Output rows go to the target through the tiles' colour space and the byte rule.
class StreamedAdjustment {
 public:
  StreamedAdjustment(rgbbuffer& target, const matrix& kx, const matrix& ky, int rows)
      : target_(target), kx_(kx), ky_(ky), rows_(rows) {}

  void Add(const fpbuffer& tile, int first, int bottom, int top) {
    if (channels_ == 0) {
      channels_ = std::min(tile.channels, 4);
      code_ = tile.code;
    }
    const int outW = kx_.ny;
    const int count = std::min(tile.height - bottom - top, rows_ - first);
    if (count <= 0) return;
    if (first != end_) Misplaced();
    for (int c = 0; c < channels_; ++c) {
      std::vector<float>& held = held_[c];
      const size_t at = held.size();
      held.resize(at + size_t(count) * size_t(outW));
      const matrix& plane = tile.plane[c];
      ParallelBlocks(count, BlockFor(int64_t(outW) * std::max(1, kx_.nx)),
                     [&](int64_t j0, int64_t j1) {
                       for (int64_t j = j0; j < j1; ++j) {
                         float* out = held.data() + at + size_t(j) * size_t(outW);
                         const float* in = plane.z[bottom + j];
                         for (int i = 0; i < outW; ++i)
                           out[i] = float(ApplyKernelRow(kx_, i, in, 1, plane.nx));
                       }
                     });
    }
    end_ += count;
    Flush(false);
  }

  // The rows that remain, once the strips have made every row of the enlargement.
  void Finish() {
    if (end_ != rows_) Misplaced();
    Flush(true);
  }

 private:
  void Flush(bool all) {
    const int outW = kx_.ny, outH = ky_.ny;
    int last = next_;
    while (last < outH) {
      const int64_t end = std::min<int64_t>(int64_t(ky_.ip[last]) + ky_.nx, rows_);
      if (!all && end > end_) break;
      ++last;
    }
    if (last == next_) return;
    fpbuffer band(outW, last - next_, code_);
    for (int c = 0; c < channels_; ++c) {
      const float* held = held_[c].data();
      matrix& out = band.plane[c];
      ParallelBlocks(last - next_, BlockFor(int64_t(outW) * std::max(1, ky_.nx)),
                     [&](int64_t r0, int64_t r1) {
                       for (int64_t r = r0; r < r1; ++r) {
                         const int row = next_ + int(r);
                         const float* w = ky_.z[row];
                         const TapWindow t = DroppedTapWindow(w, ky_.nx, ky_.ip[row], rows_);
                         const int64_t from = int64_t(ky_.ip[row]) - begin_;
                         for (int i = 0; i < outW; ++i)
                           out.z[r][i] = float(SumTapWindow(t, w, from, held + i, outW));
                       }
                     });
    }
    target_.puttile(0, next_, band, nullptr, 0, 0, 0, 0);
    // A tick and a cancel point per output row, as the adjustment on its own had.
    for (int r = next_; r < last; ++r) StepProgressOrThrow();
    next_ = last;
    // Rows above the next output row's first tap are read no more.
    const int64_t keep = next_ < outH ? std::clamp<int64_t>(ky_.ip[next_], begin_, end_) : end_;
    for (int c = 0; c < channels_; ++c) {
      std::vector<float>& held = held_[c];
      held.erase(held.begin(), held.begin() + (keep - begin_) * outW);
    }
    begin_ = int(keep);
  }

  rgbbuffer& target_;
  const matrix& kx_;
  const matrix& ky_;
  int rows_;
  int channels_ = 0;
  CSpaceCode code_ = 0;
  int next_ = 0;             // the next output row
  int begin_ = 0, end_ = 0;  // the enlargement's rows held, adjusted across
  std::vector<float> held_[4];
};
}  // namespace

void KeepRows(matrix& plane, RowWindow keep) {
  if (keep.count <= 0 || keep.first < 0 || keep.count > plane.ny - keep.first) return;
  if (keep.first == 0 && keep.count == plane.ny) return;
  matrix kept(plane.nx, keep.count);
  for (int r = 0; r < keep.count; ++r) std::copy_n(plane.z[keep.first + r], plane.nx, kept.z[r]);
  plane = std::move(kept);
  // The freed enlargement and the work's other planes would stay kept for reuse, beside the
  // kept rows of every channel when the image is put together again, which are smaller
  // than any of them: the next channel faults its planes in afresh instead.
  ReleaseFreedPlaneBlocks();
}

RowWindow StripRows(const EnlargeRun& run, int factor) {
  if (!run.tile || run.whole || run.exactStrips) return {};
  return {factor * (run.stripFirst - run.tileFirst), factor * run.stripRows};
}

int ChainReach(std::span<const PassReach> chain) {
  double rows = 0;
  for (const PassReach& pass : chain) {
    if (pass.scale > 0) rows += std::max(pass.rows, 0.0) / pass.scale;
  }
  // A reach that only rounding lifts past a whole row reads no further row.
  return int(std::min(std::ceil(rows - 1e-9), 1e9));
}

void RunStrips(rgbbuffer& destination, const rgbbuffer& source, const EnlargeCommand& command,
               const EnlargeRun& run, CSpaceCode code, int stripHeight) {
  EachStrip(source, command, run, code, stripHeight, destination.width,
            [&](const fpbuffer& tile, int first, int bottom, int top) {
              destination.puttile(0, first, tile, nullptr, 0, 0, bottom, top);
            });
}

void RunStripsAdjusted(rgbbuffer& target, const rgbbuffer& source, const EnlargeCommand& command,
                       const EnlargeRun& run, CSpaceCode code, int stripHeight, const matrix& kx,
                       const matrix& ky) {
  const int rows = source.height * run.plan.factor;
  StreamedAdjustment adjustment(target, kx, ky, rows);
  EachStrip(source, command, run, code, stripHeight, source.width * run.plan.factor,
            [&](const fpbuffer& tile, int first, int bottom, int top) {
              adjustment.Add(tile, first, bottom, top);
            });
  adjustment.Finish();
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
  return Tallest(Strips(h, command, run, stripHeight));
}

namespace {
// A strip keeps at least this many times the rows of its two margins, when the memory
// allows: the rows enlarged twice over are then at most an eighth of the picture's.
constexpr int kMarginsPerStrip = 8;
// The enlarged samples of one channel that a tile should at least hold: the loops of a
// core over a smaller tile split into too few blocks to keep the threads busy, and each
// tile's own costs (its planes made and freed, the loops started) repeat for every strip.
constexpr int64_t kTileSamples = int64_t(2) << 20;
}  // namespace

int StripHeight(int w, int h, const EnlargeCommand& command, const EnlargeRun& run,
                int tileHeight) {
  const int margin = MarginOf(command, run);
  if (margin <= 0 || h < 1 || w < 1) return tileHeight;
  // Tile Height is the floor of a strip's own rows, not its ceiling. Every tile enlarges its
  // margins too, which the strips beside it enlarge again: with margins of tens to hundreds
  // of rows beside the setting's 64, each strip enlarged two to twenty times the rows it
  // kept, and tiles of a few dozen rows made loops too short for the threads. So strips
  // grow until their margins are a small part of them and their tiles hold enough samples
  // for every thread, bounded by the memory the road may use: no tile taller than two
  // thirds of the picture, which keeps the strip road to about half the float road's
  // memory (what it is for), or than the setting's own tiles where those are taller already
  // (their memory is spent anyway). On 8000 rows, New DDL's and the pseudo-inverse's
  // margins of some 560 rows then make two strips, the road peaking at 0.52-0.55 of the
  // float road; within half the picture they made three, which enlarged 1.28 times the
  // picture's rows. The strips share the rows evenly and their tiles are of one height, so
  // that the tallest tile is no taller than it must be. The results are the same at any
  // height (the margins cover every pass's reach); the setting stands where a taller tile
  // would not fit.
  const int floor = std::clamp(tileHeight, 1, h);
  const int64_t f = std::max(run.plan.factor, 1);
  const int64_t samples = (kTileSamples + int64_t(w) * f * f - 1) / (int64_t(w) * f * f);
  const int64_t want = std::max<int64_t>(
      {floor, int64_t(margin) * 2 * kMarginsPerStrip, std::min<int64_t>(samples, h)});
  const int bound = std::max(int(TileBound(h)), Tallest(Strips(h, margin, floor)));
  // The rows of n strips sharing the picture evenly, those at its ends with a margin more,
  // never below the floor; n = h / floor gives the floor itself, whose tiles are within
  // the bound.
  auto rowsOf = [&](int64_t n) {
    if (n <= 1) return h;
    const int64_t shared = std::max<int64_t>(int64_t(h) - 2 * int64_t(margin), 1);
    return int(std::max<int64_t>((shared + n - 1) / n, floor));
  };
  // Where the setting's own tiles are the whole picture, one strip costs no more memory.
  int64_t lo = bound >= h ? 1 : (h + want - 1) / want, hi = (h + floor - 1) / floor;
  while (lo < hi) {
    const int64_t n = lo + (hi - lo) / 2;
    if (Tallest(Strips(h, margin, rowsOf(n))) <= bound) {
      hi = n;
    } else {
      lo = n + 1;
    }
  }
  const int grown = rowsOf(lo);
  if (grown <= floor) return tileHeight;
  const int tallest = Tallest(Strips(h, margin, grown));
  // The tile's enlarged float planes, twice over for the core's own buffers.
  const uint64_t bytes = uint64_t(tallest) * uint64_t(w) * uint64_t(f * f) * 4 * sizeof(float) * 2;
  if (!MemoryAllows(bytes)) return tileHeight;
  if (command.fits && !command.fits(w, tallest, run)) return tileHeight;
  return grown;
}
