// The skeleton every operation handler follows.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>

#include "app/commandfailure.h"
#include "app/imageview.h"
#include "image/finiteimage.h"
#include "numeric/core/hugepages.h"
#include "numeric/core/planecopy.h"
#include "params/blockrows.h"
#include "params/commands.h"
#include "params/dialog2.h"
#include "params/fields.h"
#include "params/program.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/parallel.h"
#include "platform/platform.h"

namespace {
// Packs the layer's samples into `to`, a byte each, plane after plane, when every one is a
// whole number from 0 to 255 (not -0): true of a picture read from an 8-bit file until a
// command makes it otherwise, which a byte then keeps exactly. False, leaving `to` partly
// written, at the first block that holds another value. One pass that checks as it packs,
// without branches or calls, so that it costs what the byte copy alone costs.
bool PackBytes(const fpbuffer& layer, uint8_t* to) {
  const int64_t n = layer.n;
  constexpr int64_t kBlock = int64_t(1) << 16;
  const int64_t perPlane = (n + kBlock - 1) / kBlock;
  std::atomic<bool> other{false};
  ParallelBlocks(perPlane * layer.channels, 1, [&](int64_t b0, int64_t b1) {
    for (int64_t b = b0; b < b1 && !other.load(std::memory_order_relaxed); ++b) {
      const int c = int(b / perPlane);
      const int64_t i0 = (b % perPlane) * kBlock, i1 = std::min(n, i0 + kBlock);
      // Apart, so that the loop runs on vectors (a byte store might otherwise alias the
      // samples).
      const float* __restrict x = layer.plane[c].x;
      uint8_t* __restrict out = to + size_t(c) * size_t(n);
      uint32_t bad = 0;
      for (int64_t i = i0; i < i1; ++i) {
        // The candidate byte from the low bits of v + 2^23 (the nearest whole number for
        // v in [0, 2^23), something below 512 otherwise), then kept only when that number
        // is v bit for bit (which also turns away -0 and NaN): integer work and one
        // conversion of a small integer, no branch.
        const uint32_t bits = std::bit_cast<uint32_t>(x[i]);
        const uint32_t k = (std::bit_cast<uint32_t>(x[i] + 0x1p23f) - 0x4B000000u) & 0x1FFu;
        bad |= uint32_t(std::bit_cast<uint32_t>(float(int32_t(k))) != bits) | uint32_t(k > 255);
        out[i] = uint8_t(k);
      }
      if (bad) other.store(true, std::memory_order_relaxed);
    }
  });
  return !other.load();
}

// The image of the current layer as it was before a command, kept in memory when there is
// room for a copy, else in a scratch file; without either the command runs unguarded. A
// command that keeps the image itself when it does not complete, or that cannot fail or be
// cancelled once it writes (RestorePoint::None), needs neither.
class LayerSnapshot {
 public:
  LayerSnapshot(fpbuffer& layer, bool keptByCommand) : layer_(layer), kept_(keptByCommand) {
    const uint64_t bytes = uint64_t(layer.n) * 4 * uint64_t(layer.channels);
    if (layer.n == 0) return;
    if (kept_) {
      // Nothing will be left to look at afterwards.
      heldNonFinite_ = CountNonFinite(layer) > 0;
      return;
    }
    try {
      // A picture of whole bytes is kept as bytes: a quarter of the copy, which on a large
      // picture was the largest block a window filter's command held.
      if (MemoryAllows(bytes + bytes / 4)) {
        const size_t packed = size_t(layer.n) * size_t(layer.channels);
        bytes_.reset(new uint8_t[packed]);
        PreferHugePagesOf(bytes_.get(), packed);
        if (PackBytes(layer, bytes_.get())) {
          width_ = layer.width;
          height_ = layer.height;
          code_ = layer.code;
          channels_ = layer.channels;
          if (layer.mask.present()) mask_ = layer.mask;
          return;
        }
        bytes_.reset();
      }
      if (MemoryAllows(2 * bytes)) {
        // The planes are copied on every thread: on one, a large layer's copy into fresh
        // pages took longer than many commands themselves.
        copy_.emplace();
        copy_->dimunset(layer.width, layer.height, layer.code);
        for (int i = 0; i < copy_->channels; ++i) {
          CopyPlaneParallel(layer.plane[i], copy_->plane[i]);
        }
        copy_->syncviews();
        if (layer.mask.present()) copy_->mask = layer.mask;
        return;
      }
    } catch (const std::bad_alloc&) {
      copy_.reset();
      bytes_.reset();
    }
    inFile_ = !layer.write(kFile, true);
    // A file is read back only to restore, and without one nothing is kept: whether the
    // image was all numbers is learnt now.
    heldNonFinite_ = CountNonFinite(layer) > 0;
  }
  ~LayerSnapshot() {
    if (inFile_) fpbuffer::removefile(kFile);
  }
  // Puts the image back; false when there was nothing to put back.
  bool restore() {
    if (kept_) return true;
    if (copy_) {
      layer_.swapwith(*copy_);
      return true;
    }
    if (bytes_) {
      try {
        // The mask first: it is the one step here that can fail, and it fails before a
        // sample is written.
        bitmask mask;
        if (mask_.present()) mask = mask_;
        // Back into the layer's own planes when the command left them the picture's
        // shape: a whole fresh picture faulted page by page, which on 48 MP kept a user
        // who pressed Escape waiting longer than the command's work had. Otherwise into
        // new planes made as the copy above is made, swapped in the same way.
        fpbuffer fresh;
        fpbuffer* into = &layer_;
        if (!OwnPlanesOfShape(layer_)) {
          fresh.dimunset(width_, height_, code_);
          into = &fresh;
        }
        const int64_t n = into->n;
        for (int c = 0; c < into->channels; ++c) {
          const uint8_t* from = bytes_.get() + size_t(c) * size_t(n);
          float* to = into->plane[c].x;
          ParallelBlocks(n, BlockFor(1), [&](int64_t i0, int64_t i1) {
            for (int64_t i = i0; i < i1; ++i) to[i] = float(from[i]);
          });
        }
        std::swap(into->mask, mask);
        if (into == &fresh) {
          fresh.syncviews();
          layer_.swapwith(fresh);
        }
        return true;
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    if (inFile_) return !layer_.read(kFile, true);
    return false;
  }
  // Whether a copy was kept (in memory or in the file) that restore can put back.
  bool held() const { return copy_ || bytes_ || inFile_; }
  // Whether the image before the command held samples that are not numbers: known from the
  // start unless a copy is in memory, which is looked at only when asked.
  bool knownNonFinite() const { return heldNonFinite_; }
  bool heldNonFinite() const { return copy_ ? CountNonFinite(*copy_) > 0 : heldNonFinite_; }

 private:
  static constexpr const char* kFile = "before.fdib";
  // Whether the layer holds planes of its own of the kept picture's size, colour space and
  // channels, which a restore can write over.
  bool OwnPlanesOfShape(const fpbuffer& layer) const {
    if (layer.width != width_ || layer.height != height_ || layer.code != code_) return false;
    if (layer.channels != channels_) return false;
    for (int c = 0; c < layer.channels; ++c) {
      const matrix& p = layer.plane[c];
      if (p.isview() || p.x == nullptr || p.nx != width_ || p.ny != height_) return false;
    }
    return true;
  }
  fpbuffer& layer_;
  bool kept_;
  std::optional<fpbuffer> copy_;
  // The picture of whole bytes, plane after plane, with what the copy would have held.
  std::unique_ptr<uint8_t[]> bytes_;
  int width_ = 0, height_ = 0, channels_ = 0;
  CSpaceCode code_ = 0;
  bitmask mask_;
  bool inFile_ = false;
  bool heldNonFinite_ = false;
};

// The command a message names, "The command" and its menu caption in quotes (without the
// accelerator mark), else its name.
std::string CommandNamed(int id) {
  const CommandDescriptor* d = CommandDescriptorOf(id);
  const char* text = d && d->caption ? d->caption : CommandIdName(id);
  std::string name;
  for (const char* c = text; c && *c; ++c) {
    if (*c != '&') name += *c;
  }
  return name.empty() ? "The command" : "The command \"" + name + "\"";
}

}  // namespace

void ReportCommandFailure(int id) {
  try {
    throw;
  } catch (const Cancelled&) {
  } catch (const TextException& e) {
    ShowRefusal(e);
  } catch (const OutOfMemory&) {
    // The allocation that failed has said so.
  } catch (const std::bad_alloc&) {
    ShowMessage("Out of Memory");
  } catch (const std::exception& e) {
    ShowMessage(Format("%s stopped: %s.", CommandNamed(id).c_str(), e.what()));
  } catch (...) {
    ShowMessage(CommandNamed(id) + " stopped on an unknown error.");
  }
}

namespace {
// A result that is not all numbers, from an image that was, is undone with a message naming
// the command; where no copy was kept the samples are made finite instead. True when the
// result stands. One pass over a finite result, none where the command reported what it
// wrote (and one over the image before it where no copy in memory was kept).
void ShowNonFiniteUndone(int command) {
  ShowMessage(CommandNamed(command) +
              " gave samples that are not finite numbers (NaN or infinity): the image is "
              "left as it was.");
}

bool CheckFinite(fpbuffer& result, LayerSnapshot& before, int command,
                 const NonFiniteReport& report) {
  if (before.knownNonFinite() || report.written(result) == 0) return true;
  if (before.heldNonFinite()) return true;  // not the command's doing
  if (before.held() && before.restore()) {
    ShowNonFiniteUndone(command);
    return false;
  }
  const int64_t replaced = MakeFinite(result);
  ShowMessage(
      Format("%s gave %lld samples that are not finite numbers (NaN or infinity): they "
             "have been replaced by 0 or by the largest or smallest finite sample of "
             "their plane.",
             CommandNamed(command).c_str(), static_cast<long long>(replaced)));
  return true;
}

// Copies the settings a step keeps into the step being recorded, or a played step's
// snapshot back into the record (checked like a file read, since program files come from
// disk). The bytes sit at the same place in the step as in their block.
void ReplayCopy(const StepSnapshotRange& range) {
  CommandFlags& f = Flags();
  Settings& s = LiveSettings();
  RecordedProgram& program = LiveBlock<RecordedProgram>();
  if (range.length == 0 || range.begin >= sizeof(StepParams)) return;
  const size_t bytes = std::min<size_t>(range.length, sizeof(StepParams) - range.begin);
  uint8_t* settings = reinterpret_cast<uint8_t*>(&s) + range.blockOffset + range.begin;
  if (f.Recording) {
    if (program.stepCount >= 0 && program.stepCount < RecordedProgram::kSlots) {
      std::memcpy(program.steps[program.stepCount].bytes + range.begin, settings, bytes);
    }
  } else if (f.Playing) {
    if (f.PlayStep >= 0 && f.PlayStep < RecordedProgram::kSlots) {
      std::memcpy(settings, program.steps[f.PlayStep].bytes + range.begin, bytes);
      const uint32_t begin = range.blockOffset + range.begin;
      ValidateFields(s, begin, begin + uint32_t(bytes));
    }
  }
}
}  // namespace

bool CImageView::PrepareOperation(int id, const std::function<bool()>& dialogs, int row) {
  CommandFlags& f = Flags();
  const CommandDescriptor* d = CommandDescriptorOf(id);
  if (f.F2Active || f.F3Active) {
    if (d) ReplayCopy(d->snapshot);
  } else {
    // The list ends at its first default id, which is no page.
    for (size_t i = 0; d && i < d->pages.size() && d->pages[i] != PageId(); ++i) {
      const int focus = i == 0 ? row : 1;
      if (Dialog2(LiveSettings()).RunPage(d->pages[i], focus, 0) != DialogResult::Ok) return false;
    }
    if (dialogs && !dialogs()) return false;
  }
  if (f.CtrlHeld) {
    SelectOperation(id, true);
    return false;
  }
  return true;
}

bool CImageView::RunFloatOperation(int id, const std::function<void(fpbuffer&)>& algorithm,
                                   int row) {
  if (!PrepareOperation(id, nullptr, row)) return false;
  return RunOnFloat(algorithm);
}

bool CImageView::RunOnFloat(const std::function<void(fpbuffer&)>& algorithm, bool monitor,
                            bool keepsImage) {
  // A mouse crop runs here outside any command: the road ends with this function.
  const CommandMemory memory;
  bool completed = false;
  bool cancelled = false, refused = false;
  bool outOfMemory = false;
  {
    ProcessTimer timer(startClock, monitor ? this : nullptr);
    std::optional<LayerSnapshot> before;
    // A command that cannot fail once it writes needs no copy: on a large picture the copy
    // was the largest single allocation of a blur and a fair part of its time.
    const CommandEntry* entry = FindCommand(dispatching);
    const bool keptByCommand = keepsImage || (entry && entry->restore == RestorePoint::None);
    try {
      before.emplace(currentLayer(), keptByCommand);
      const NonFiniteReport report;
      {
        struct Watch {
          Watch() {
            if (algorithmWatch) algorithmWatch(true);
          }
          ~Watch() {
            if (algorithmWatch) algorithmWatch(false);
          }
        } watch;
        // Escape is heard where the picture can be put back: by the window's copy, or by
        // a command that keeps the image itself (keepsImage: it works on copies, or keeps
        // what it changes, and opens a quiet scope where it writes with nothing kept). A
        // command without a copy writes with nothing to stop it but its own ticks, unless
        // it opens a hearing where it keeps what it changes (KeptPlanes).
        const WorkHearing hearing(!keptByCommand || keepsImage);
        algorithm(currentLayer());
      }
      completed = CheckFinite(currentLayer(), *before, dispatching, report);
    } catch (const Cancelled&) {
      cancelled = true;
      if (before) before->restore();
    } catch (const NonFiniteUndone&) {
      // The command put its planes back itself.
      ShowNonFiniteUndone(dispatching);
    } catch (const TextException& e) {
      if (before) before->restore();
      RefuseStep(e);
      refused = true;
    } catch (const std::bad_alloc&) {
      outOfMemory = !(before && before->restore());
      if (!outOfMemory) ShowMessage("Try using \"Destroy Floating Point Buffer\" option!");
    } catch (...) {
      // A system or library error (a thread, a file system call) ends the command like a
      // refusal: the image as it was and one message.
      if (before) before->restore();
      ReportCommandFailure(dispatching);
    }
  }
  // A completed run is Done once the refresh below reports its completion: a result left
  // without a bitmap (the memory did not allow one) is not reported, and not counted done.
  // Every road that does not complete but the cancel keys and a refusal fails the step.
  if (cancelled) {
    MarkStepCancelled();
  } else if (!completed && !refused) {
    MarkStepFailed();
  }
  if (outOfMemory) {
    HandleOutOfMemory();
    return false;
  }
  // The image is shown again as it was; only a finished command reports its time and sound.
  RefreshDisplay(true, completed);
  return completed;
}
