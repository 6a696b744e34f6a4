// Stacking > Stacking (Regular and Modified): the file selection, the load loop that every
// mode shares, "Average", the row driver of the per-pixel combiners and the ending.
#include "ops/stacking/stack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>

#include "app/imageview.h"
#include "fileio/batch.h"
#include "fileio/formats.h"
#include "fileio/imagefile.h"
#include "ops/stacking/combine.h"
#include "ops/stacking/edof.h"
#include "ops/stacking/fusion.h"
#include "ops/stacking/handlers.h"
#include "params/blocks/stack.h"
#include "params/dialog2.h"
#include "params/pageids/stack.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/progress.h"
#include "platform/systemreason.h"
#include "platform/ui.h"

namespace ops::stacking {
void Abort(const std::string& text, const std::string& path) { throw TextException(text, path); }

namespace {

bool RawMode(int mode) {
  return mode == kStackMedian || mode == kStackWmmr || mode == kStackMultivariateMedian ||
         mode == kStackExtendedDynamicRange;
}

// Every mode of the list runs; only a record edited by hand can hold another number.
bool KnownMode(int mode) {
  return mode == kStackAverage || mode == kStackPyramidFusion || RawMode(mode) ||
         ExtendedDofMode(mode);
}

// The page a mode asks for after "Stack Images" (page, focus row); page::kNone for none.
std::pair<PageId, int> ModePage(int mode) {
  switch (mode) {
    case kStackPyramidFusion:
      return {page::kPyramidFusion, 1};
    case kStackExtendedDof2:
      return {page::kExtendedDof2, 3};
    case kStackExtendedDof3:
      return {page::kExtendedDof3, 1};
    default:
      return {page::kNone, 0};
  }
}

// Whether the mode's status text follows its per-image step.
bool StatusAfter(int mode) { return mode == kStackAverage || mode == kStackExtendedDof; }
}  // namespace

bool HoldsFrames(int mode) { return RawMode(mode) && mode != kStackExtendedDynamicRange; }

std::string StackStatusText(int mode, int k, int total, int skipped) {
  const char* text = StatusAfter(mode)            ? "Processed %d of %d"
                     : mode == kStackExtendedDof3 ? "Processing %d of %d"
                                                  : "Writing Temporary File %d of %d";
  std::string s = Format(text, k + 1, total);
  if (skipped > 0) s += Format(" (%d skipped)", skipped);
  return s;
}

namespace {
// One image's rows of a chunk: float triplets read from its raw file (row j at
// 3 w j), or its planes held in memory at their depth (row j at first + w j).
struct FrameRows {
  const float* triplets = nullptr;
  StackFrame::Planes planes;
  size_t first = 0;
  // Whether the planes are held as T.
  template <typename T>
  bool heldAs() const {
    return std::holds_alternative<HeldPlanes<T>>(planes);
  }
  // Held plane c of T from the chunk's sample i on.
  template <typename T>
  const T* from(int c, size_t i) const {
    return std::get<HeldPlanes<T>>(planes).c[c] + first + i;
  }
  // The chunk's sample i of held plane c as the float it stands for.
  float held(int c, size_t i) const {
    if (heldAs<uint8_t>()) return HeldSample(*from<uint8_t>(c, i));
    if (heldAs<uint16_t>()) return HeldSample(*from<uint16_t>(c, i));
    return *from<float>(c, i);
  }
  fpixel at(size_t j, int w, int x) const {
    const size_t i = j * size_t(w) + size_t(x);
    if (triplets) return fpixel(triplets[3 * i], triplets[3 * i + 1], triplets[3 * i + 2]);
    return fpixel(held(0, i), held(1, i), held(2, i));
  }
};

// The median of row j of a chunk, tile by tile: each image's values are split into channel
// columns (value k of pixel i at k * tile + i) and the middle ranks brought into place over
// whole columns at once. A pixel with a sample that is not finite takes the one-pixel path,
// which orders NaN as the total order says.
void MedianRow(std::span<const FrameRows> frames, size_t j, int w, const MedianNetwork& net,
               fpbuffer& image, size_t out, CombineBuffers& buffers) {
  const int count = int(frames.size());
  // Some 64 KB of columns per channel, a whole number of sixteen-column runs, each rank of
  // a run on a cache line of its own. An odd number of runs: ranks a power of two apart in
  // memory (4 KB for 16 files) would all fall in one set of the first-level cache, which
  // holds only eight of a run's lines.
  int tile = std::clamp((16384 / std::max(count, 1)) & ~15, 16, 1024);
  if ((tile / 16) % 2 == 0) tile -= 16;
  thread_local std::vector<float> columns, check;
  thread_local std::vector<fpixel> samples;
  columns.resize(size_t(3) * size_t(count) * size_t(tile) + 16);
  check.resize(size_t(tile));
  const size_t plane = size_t(count) * size_t(tile);
  float* const c0 = columns.data() + (-(reinterpret_cast<uintptr_t>(columns.data()) / 4) & 15);
  float* const c1 = c0 + plane;
  float* const c2 = c1 + plane;
  const size_t row = j * size_t(w);
  for (int x0 = 0; x0 < w; x0 += tile) {
    const int lanes = std::min(tile, w - x0);
    std::fill(check.begin(), check.begin() + lanes, 0.0f);
    for (int k = 0; k < count; ++k) {
      const FrameRows& f = frames[size_t(k)];
      const size_t at = size_t(k) * size_t(tile), i0 = row + size_t(x0);
      if (f.triplets) {
        SplitTriplets(f.triplets + 3 * i0, lanes, c0 + at, c1 + at, c2 + at, check.data());
      } else if (f.heldAs<uint8_t>()) {
        SplitPlanes(f.from<uint8_t>(0, i0), f.from<uint8_t>(1, i0), f.from<uint8_t>(2, i0), lanes,
                    c0 + at, c1 + at, c2 + at);
      } else if (f.heldAs<uint16_t>()) {
        SplitPlanes(f.from<uint16_t>(0, i0), f.from<uint16_t>(1, i0), f.from<uint16_t>(2, i0),
                    lanes, c0 + at, c1 + at, c2 + at);
      } else {
        SplitPlanes(f.from<float>(0, i0), f.from<float>(1, i0), f.from<float>(2, i0), lanes,
                    c0 + at, c1 + at, c2 + at, check.data());
      }
    }
    MedianColumns(net, c0, size_t(tile), lanes, image.plane[0].x + out + size_t(x0));
    MedianColumns(net, c1, size_t(tile), lanes, image.plane[1].x + out + size_t(x0));
    MedianColumns(net, c2, size_t(tile), lanes, image.plane[2].x + out + size_t(x0));
    for (int i = 0; i < lanes; ++i) {
      if (check[size_t(i)] == 0) continue;
      samples.resize(size_t(count));
      for (int k = 0; k < count; ++k) samples[size_t(k)] = frames[size_t(k)].at(j, w, x0 + i);
      const fpixel m = CombineMedian(samples, buffers);
      const size_t at = out + size_t(x0 + i);
      image.plane[0].x[at] = m.x;
      image.plane[1].x[at] = m.y;
      image.plane[2].x[at] = m.z;
    }
  }
}

// The row buffers of the chunks, each taken by a thread for one chunk and given back after:
// as many are made as chunks run at once, and they live as long as the combination.
class ChunkBuffers {
 public:
  explicit ChunkBuffers(size_t floats) : floats_(floats) {}
  std::unique_ptr<float[]> take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<float[]> buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
      }
    }
    // Filled by the reads before it is used: not cleared first.
    return std::unique_ptr<float[]>(new float[floats_]);
  }
  void give(std::unique_ptr<float[]> buffer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(buffer));
  }

 private:
  size_t floats_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<float[]>> free_;
};

// The file of a chunk's rows that could not be read.
struct UnreadFile {
  size_t index;
};
}  // namespace

void CombineFrames(fpbuffer& image, const std::vector<StackFrame>& frames, int mode, int iterations,
                   uint64_t budget) {
  const int count = int(frames.size());
  const int w = image.width, h = image.height;
  if (count == 0 || image.n == 0 || image.channels < 3) return;
  const uint64_t rowBytes = 12 * uint64_t(w) * uint64_t(count);
  const int chunkRows = int(std::clamp<uint64_t>(budget / rowBytes, 1, uint64_t(h)));
  const size_t fileChunk = size_t(3) * size_t(w) * size_t(chunkRows);
  const size_t onDisk = size_t(
      std::count_if(frames.begin(), frames.end(), [](const StackFrame& f) { return !f.held(); }));
  ChunkBuffers buffers(fileChunk * onDisk);
  const std::optional<MedianNetwork> network =
      mode == kStackMedian ? std::optional<MedianNetwork>(count) : std::nullopt;
  StartProgress(float(h));
  bool cancelled = false;
  try {
    // A thread reads its chunk's rows from every raw file and combines them at once, while
    // they are still in its cache. Each thread has one file open at a time, so any number of
    // files works.
    cancelled = ParallelBlocksTicking(h, chunkRows, [&](int64_t y0, int64_t y1) {
      const int r = int(y1 - y0);
      std::unique_ptr<float[]> block = onDisk > 0 ? buffers.take() : nullptr;
      thread_local std::vector<FrameRows> rows;
      rows.assign(size_t(count), FrameRows{});
      FrgbReader reader;
      size_t read = 0;
      // The files in order: where several cannot be read, the first is the one reported.
      for (size_t k = 0; k < frames.size(); ++k) {
        const StackFrame& f = frames[k];
        if (f.held()) {
          rows[k].planes = f.planes;
          rows[k].first = size_t(y0) * size_t(w);
          continue;
        }
        float* const to = &block[fileChunk * read++];
        if (!reader.open(f.path, w, h) || !reader.read(int(y0), r, to)) throw UnreadFile{k};
        rows[k].triplets = to;
      }
      reader.close();
      thread_local CombineBuffers combine;
      thread_local std::vector<fpixel> samples;
      samples.resize(size_t(count));
      for (int j = 0; j < r; ++j) {
        const size_t out = size_t(y0 + j) * size_t(w);
        if (network) {
          MedianRow(rows, size_t(j), w, *network, image, out, combine);
          continue;
        }
        for (int x = 0; x < w; ++x) {
          for (int k = 0; k < count; ++k) samples[size_t(k)] = rows[size_t(k)].at(size_t(j), w, x);
          const std::span<const fpixel> list(samples);
          const fpixel c = mode == kStackWmmr
                               ? CombineWmmr(list, combine)
                               : CombineMultivariateMedian(list, iterations, combine);
          image.plane[0].x[out + size_t(x)] = c.x;
          image.plane[1].x[out + size_t(x)] = c.y;
          image.plane[2].x[out + size_t(x)] = c.z;
        }
      }
      if (block) buffers.give(std::move(block));
    });
  } catch (const UnreadFile& unread) {
    // The lowest chunk that failed is the one reported.
    Abort(kStackReadProblem, frames[unread.index].path);
  }
  if (cancelled) throw Cancelled{};
}
}  // namespace ops::stacking

using namespace ops::stacking;

namespace {
// What the load loop keeps for the ending.
struct StackRun {
  int accepted = 0;
  int skipped = 0;
  std::string skippedList;
};

// The window state a run changes besides the float image, put back when it ends early.
struct WindowBefore {
  explicit WindowBefore(CImageView& v)
      : hadFloat(v.HasFloat()),
        code(v.currentLayer().code),
        filePath(v.filePath),
        frameTitle(v.frameTitle),
        fileInfo(v.fileInfo),
        pixelInfo(v.pixelInfoText),
        panX(v.panX),
        panY(v.panY) {
    // The float image itself comes back through RunOnFloat; a window without one keeps its
    // bitmap here.
    const DisplayBitmap& shown = v.currentBitmap();
    if (!hadFloat && !shown.empty()) {
      bitmap = DisplayBitmap(shown.width(), shown.height());
      std::memcpy(bitmap.data(), shown.data(), size_t(shown.bytes()));
    }
  }
  void Restore(CImageView& v) {
    v.filePath = filePath;
    v.frameTitle = frameTitle;
    v.fileInfo = fileInfo;
    // A run refused or broken off says nothing more of its files ("Writing Temporary File
    // 7 of 16" would stay in the pane for good): the pane shows what it did before.
    v.pixelInfoText = pixelInfo;
    v.panX = panX;
    v.panY = panY;
    if (!hadFloat) {
      v.currentLayer().clear(false);
      v.currentLayer().setcode(code);
      v.currentBitmap() = std::move(bitmap);
    }
    if (v.host) {
      v.host->SetFrameTitle(v.frameTitle);
      v.host->Invalidate();
    }
    v.UpdateStatus();
  }
  bool hadFloat;
  CSpaceCode code;
  std::string filePath, frameTitle;
  ImageFileInfo fileInfo;
  std::string pixelInfo;
  int32_t panX, panY;
  DisplayBitmap bitmap;
};

// The steps of the built modes.
StackSteps AverageSteps(fpbuffer& sum) {
  return {[&sum](fpbuffer& image) { sum.copy(image); },
          [&sum](fpbuffer& image, int) { sum.add(image); },
          [&sum](fpbuffer& image, int n) {
            sum.scale(float(1.0 / n));
            image.swapwith(sum);
            sum.clear();
          }};
}

StackSteps RawSteps(CImageView& v, StackScratch& scratch, int mode, CSpaceCode remembered) {
  // Each image is held in memory, or its file written while the next one loads.
  auto keep = [&scratch](fpbuffer& image, int k) {
    int failed;
    if (scratch.Keep(image, k, &failed)) {
      Abort(WithReason(kStackWriteProblem, scratch.reason()), StackScratch::RawPath(failed));
    }
  };
  return {[keep](fpbuffer& image) { keep(image, 0); }, keep,
          [&v, &scratch, mode, remembered](fpbuffer& image, int n) {
            int failed;
            if (scratch.Settle(&failed)) {
              Abort(WithReason(kStackWriteProblem, scratch.reason()),
                    StackScratch::RawPath(failed));
            }
            const StackParams& p = LiveBlock<StackParams>();
            if (mode == kStackExtendedDynamicRange) {
              const std::vector<std::string>& files = scratch.files();
              const int failed = mergeexposures(image, files, p.hdrParameter1, p.hdrNoiseReduction);
              if (failed >= 0) Abort(kStackReadProblem, files[size_t(failed)]);
              image.convert(remembered);
            } else {
              v.pixelInfoText = Format("Now Processing %d Temporary Files", n);
              v.UpdateStatus();
              const std::vector<StackFrame>& frames = scratch.frames();
              CombineFrames(image, frames, mode, p.multivariateMedianIterations,
                            StackRowBudget(int(frames.size())));
            }
            v.pixelInfoText = Format("Completed Processing %d Files", n);
            v.UpdateStatus();
          }};
}

// The load loop: every file in processing order into the current layer, the first one's
// size the stack size, files of another size skipped, each accepted image handed to the
// mode's steps; then the final step.
void LoadAndCombine(CImageView& v, const std::vector<std::string>& files, int mode,
                    CSpaceCode runCode, const StackSteps& steps, StackRun& run) {
  int total = int(files.size());
  int width = 0, height = 0;
  // The window shows each loaded file when it paints, and a picture is made only for the
  // paints: these modes leave the loaded image as it is until the next file replaces it.
  // The modes that work on the loaded image in place have every picture made at once.
  // Held by pointer, not in a std::optional: GCC 12 takes the optional's unset reference
  // member for a read of uninitialised memory in the optimised builds.
  std::unique_ptr<BitmapDeferral> deferred;
  if (mode == kStackAverage || RawMode(mode)) deferred = std::make_unique<BitmapDeferral>(v);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    ImageOpener opener(v, path, i == 0 ? 0 : -1, false);
    if (opener.Run()) {
      // Memory the reader could not get has been said once; the file is not to blame.
      if (opener.RanOutOfMemory()) throw Cancelled{};
      Abort(kStackReadProblem, path);
    }
    if (v.host) v.host->Invalidate();
    fpbuffer& image = v.currentLayer();
    // A file that brings its own colour space (FDIB) joins the others in the run's space.
    if (image.code != runCode) image.convert(runCode);
    if (run.accepted == 0) {
      width = image.width;
      height = image.height;
    }
    if (image.width != width || image.height != height) {
      ++run.skipped;
      run.skippedList += "\n" + path;
      --total;
      // The window goes on showing the skipped file, whose image is dropped here.
      v.RenderStaleBitmap();
      image.dim(width, height, image.code);
    } else {
      const int k = run.accepted;
      auto status = [&] {
        v.pixelInfoText = StackStatusText(mode, k, total, run.skipped);
        v.UpdateStatus();
      };
      if (!StatusAfter(mode)) status();
      if (k == 0) {
        steps.first(image);
      } else {
        steps.further(image, k);
      }
      ++run.accepted;
      if (StatusAfter(mode)) status();
    }
    if (GetPlatform().CancelRequested()) throw Cancelled{};
  }
  // The last file is what the window shows while the final step runs.
  deferred.reset();
  steps.final(v.currentLayer(), run.accepted);
}
}  // namespace

void OnStacking(CImageView& v, int id) {
  StackParams& stack = LiveBlock<StackParams>();
  auto require = [&stack] {
    const int mode = stack.stackMode;
    if (!KnownMode(mode))
      throw TextException(Format("The stacking mode %d is not one of the list.", mode));
  };
  const bool run = v.PrepareOperation(id, [&] {
    require();
    const auto [page, row] = ModePage(stack.stackMode);
    return page == page::kNone || Dialog2(LiveSettings()).RunPage(page, row, 0) == DialogResult::Ok;
  });
  if (!run) return;
  require();
  const std::optional<std::vector<std::string>> files = PickFiles(kStackFilter);
  if (!files) return;

  const int mode = stack.stackMode;
  // The per-pixel combiners hold the images in memory while they take at most half of what
  // is available when the run starts; the exposure merge reads its images from their files.
  StackScratch scratch(HoldsFrames(mode) ? GetPlatform().Memory().availPhys / 2 : 0);
  StackRun state;
  WindowBefore before(v);
  const bool completed = v.RunOnFloat(
      [&](fpbuffer& layer) {
        const int64_t start = v.startClock;
        const CSpaceCode remembered = layer.code;
        CSpaceCode runCode = remembered;
        if (mode == kStackExtendedDynamicRange) {
          const CSpaceCode hdr = CSpaceCode(stack.hdrColorSpace);
          runCode =
              (FindColourSpace(hdr) ? hdr : cspace::kYCbCr) | (remembered & cspace::kVisibleBits);
          layer.convert(runCode);
        }
        if (mode == kStackPyramidFusion) {
          // The weights read colours in RGB: every file arrives in it.
          runCode = cspace::kRGB | (remembered & cspace::kVisibleBits);
          layer.convert(runCode);
        }
        fpbuffer sum;
        const StackSteps steps = mode == kStackAverage         ? AverageSteps(sum)
                                 : mode == kStackPyramidFusion ? FusionSteps(v, remembered)
                                 : ExtendedDofMode(mode)       ? ExtendedDofSteps(v, mode)
                                                         : RawSteps(v, scratch, mode, remembered);
        LoadAndCombine(v, *files, mode, runCode, steps, state);
        v.startClock = start;
      },
      false);
  if (!completed) before.Restore(v);
  if (state.skipped > 0) {
    ShowMessage(Format("These %d files were skipped because their image dimensions did not match "
                       "those of the first file loaded:\n",
                       state.skipped) +
                state.skippedList);
  }
}
