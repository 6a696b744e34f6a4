// The commands that keep no restore copy (RestorePoint::None on their binding row) rely on
// one property: once they write into the picture they can no longer fail or be cancelled.
// This test watches every such command of the table while its algorithm runs: each
// allocation (this program's operator new, and the memory check of large planes) and each
// cancel poll compares both layers with the picture they held before, and none may come
// after the first write. A failure injected at the last of them, just before the first
// write, must then find both layers exactly as they were.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <thread>
#include <tuple>

#include "app/imageview.h"
#include "fake_host.h"
#include "params/blocks/blur.h"
#include "params/commandids/blur.h"
#include "params/commands.h"
#include "platform/parallel.h"
#include "support/outcome.h"
#include "support/zep_test.h"

namespace {
struct Watch {
  CImageView* view = nullptr;
  fpbuffer before[2];
  std::thread::id thread;
  bool running = false;        // an algorithm of the command is running
  bool ran = false;            // one has run
  bool inside = false;         // a check is running: its own calls are not events
  int events = 0;              // allocations and polls before the first write
  int total = 0;               // all of them
  int failAt = 0;              // the event (1 = the first) that fails; 0: none
  const char* late = nullptr;  // the first event after a write
};
Watch watch;

bool SameLayer(const fpbuffer& a, const fpbuffer& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.code != b.code) {
    return false;
  }
  for (int c = 0; c < a.channels; ++c) {
    if (a.plane[c].n != b.plane[c].n) return false;
    if (std::memcmp(a.plane[c].x, b.plane[c].x, size_t(a.plane[c].n) * sizeof(float)) != 0)
      return false;
  }
  return true;
}

bool LayersAsBefore() {
  return SameLayer(watch.view->layers[0], watch.before[0]) &&
         SameLayer(watch.view->layers[1], watch.before[1]);
}

// An allocation or a poll of the command's algorithm; true when it is to fail. Allocates
// nothing itself.
bool Event(const char* what) {
  Watch& w = watch;
  if (!w.running || w.inside || std::this_thread::get_id() != w.thread) return false;
  w.inside = true;
  if (!w.late && !LayersAsBefore()) w.late = what;
  if (!w.late) ++w.events;
  const bool fail = ++w.total == w.failAt;
  w.inside = false;
  return fail;
}

void* Allocate(std::size_t bytes) {
  if (Event("an allocation")) throw std::bad_alloc();
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t bytes, std::align_val_t align) {
  if (Event("an allocation")) throw std::bad_alloc();
  const std::size_t a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (bytes + a - 1) / a * a + (bytes ? 0 : a))) return p;
  throw std::bad_alloc();
}

class WatchingPlatform : public FakePlatform {
 public:
  bool CancelRequested() override {
    return Event("a cancel poll") || FakePlatform::CancelRequested();
  }
  // Large planes ask for the memory first: a refusal there is their allocation failing.
  MemoryFigures Memory() override {
    MemoryFigures m = memory;
    if (Event("a memory check")) m.availPhys = m.availPageFile = m.availVirtual = 0;
    return m;
  }
};

// Answers every message box: a failing command says so, in its own words.
class AnsweringUi : public ScriptedUi {
 public:
  DialogResult MessageBox(std::string_view text, std::string_view, MessageStyle) override {
    said.emplace_back(text);
    return DialogResult::Ok;
  }
  std::vector<std::string> said;
};
}  // namespace

// The program's allocations go through the watch; outside a watched algorithm they are
// plain malloc and free.
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, a);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, a);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {
class RestorePointTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    // One thread runs the blocks in order, so a buffer a later block allocates comes after
    // an earlier block's writes; the picture is large enough for several blocks.
    SetParallelThreads(1);
    CImageView::algorithmWatch = [](bool running) {
      watch.running = running;
      if (running) watch.ran = true;
    };
    MakePictures(600, 500);
  }
  // Two different pictures, with values below 0 and above 255 too.
  void MakePictures(int w, int h) {
    for (int l = 0; l < 2; ++l) {
      fpbuffer& p = picture[l];
      p.dim(w, h, 0x17);
      uint32_t state = 12345u + uint32_t(l);
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < p.n; ++i) {
          state = state * 1664525u + 1013904223u;
          p.plane[c].x[i] = float(state >> 8) / float(1u << 24) * 320.0f - 30.0f;
        }
      }
    }
  }
  void TearDown() override {
    CImageView::algorithmWatch = nullptr;
    watch = Watch();
    SetParallelThreads(0);
    ZepTest::TearDown();
  }

  // Both layers back to the pictures, then the command as F2 runs it at its defaults
  // (changed by `settings`), watched; the event failAt fails. How its step ended.
  StepOutcome Run(CImageView& v, int id, int failAt,
                  const std::function<void(CImageView&)>& settings = nullptr) {
    v.current = 0;
    for (int l = 0; l < 2; ++l) v.layers[l].copy(picture[l]);
    for (int l = 0; l < 2; ++l) v.bitmaps[l] = DisplayBitmap(picture[l].width, picture[l].height);
    v.selection = bitmask();
    // A click and a current point apart, for the commands that work between the two.
    v.clickPoint = {10, 20};
    v.currentPoint = {13, 25};
    SetLiveDefaults();
    SetAutoQuery(false);
    SetConditional(false);
    if (settings) settings(v);
    Flags() = CommandFlags();
    Flags().F2Active = true;
    watch = Watch();
    watch.view = &v;
    watch.thread = std::this_thread::get_id();
    watch.failAt = failAt;
    for (int l = 0; l < 2; ++l) watch.before[l].copy(picture[l]);
    const StepOutcome outcome = v.Dispatch(id);
    watch.running = false;
    return outcome;
  }

  // A failure at each allocation and poll in turn of a run of the command leaves both
  // layers as they were.
  void EveryFailureKeepsThePicture(CImageView& v, int id, int events,
                                   const std::function<void(CImageView&)>& settings = nullptr) {
    for (int k = 1; k <= events; ++k) {
      EXPECT_TRUE(Unfinished(Run(v, id, k, settings))) << "failed at event " << k;
      EXPECT_TRUE(LayersAsBefore()) << "failed at event " << k;
    }
  }

  fpbuffer picture[2];
};
}  // namespace

TEST_F(RestorePointTest, ACommandWithoutACopyNeitherFailsNorPollsOnceItWrites) {
  int flagged = 0;
  for (int id : CImageView::CommandIds()) {
    const CommandEntry* entry = CImageView::FindCommand(id);
    if (!entry->handler || entry->restore != RestorePoint::None) continue;
    ++flagged;
    SCOPED_TRACE(CommandIdName(id));
    FakeHost host;
    CImageView v{&host};
    AnsweringUi answers;
    WatchingPlatform watching;

    const StepOutcome outcome = Run(v, id, 0);
    ASSERT_TRUE(watch.ran) << "the command never reached its algorithm";
    EXPECT_EQ(outcome, StepOutcome::Done);
    EXPECT_EQ(watch.late, nullptr) << watch.late << " after the first write into the picture";
    EXPECT_FALSE(LayersAsBefore()) << "the watch never saw the command write";
    EveryFailureKeepsThePicture(v, id, watch.events);
  }
  EXPECT_GT(flagged, 0);
}

// Where the Gaussian blur or the unsharp mask cannot make all its buffers first (a painted
// selection, a sigma of 0 that leaves the columns alone, a smoother of its own plane), it
// keeps the planes it changes instead. A small picture: these allocate for every block, and
// each of those allocations fails once.
TEST_F(RestorePointTest, CommandsThatAllocateAsTheyGoKeepTheirPlanes) {
  MakePictures(40, 30);
  const auto select = [](CImageView& v) {
    v.selection.dim(40, 30);
    for (int y = 5; y < 20; ++y) {
      for (int x = 10; x < 30; ++x) v.selection.set(x, y, true);
    }
  };
  // The median's filter takes a slower road where its scratch is refused: that command may
  // complete after a failed allocation.
  const std::tuple<CommandId, std::function<void(CImageView&)>, bool> cases[] = {
      {cmd::GaussianBlur, select, false},
      {cmd::GaussianBlur, [](CImageView&) { LiveBlock<BlurParams>().gaussianSy = 0.0f; }, false},
      {cmd::UnsharpMask, select, false},
      {cmd::UnsharpMask, [](CImageView&) { LiveBlock<BlurParams>().unsharpMode = 1; }, true},
  };
  for (const auto& [command, settings, mayComplete] : cases) {
    SCOPED_TRACE(CommandIdName(int(command)));
    FakeHost host;
    CImageView v{&host};
    AnsweringUi answers;
    WatchingPlatform watching;
    const int id = int(command);
    Run(v, id, 0, settings);
    ASSERT_TRUE(watch.ran);
    ASSERT_NE(watch.late, nullptr);  // these do allocate after their first write
    EXPECT_FALSE(LayersAsBefore());
    const int events = watch.total;
    for (int k = 1; k <= events; ++k) {
      const bool unfinished = Unfinished(Run(v, id, k, settings));
      EXPECT_TRUE(mayComplete || unfinished) << "failed at event " << k;
      EXPECT_TRUE(!unfinished || LayersAsBefore()) << "failed at event " << k;
    }
  }
}

// The unsharp mask keeps no copy only where its result cannot overflow. Samples near the
// float limit may: a picture whose result does overflow is put back with the message of a
// result that is not all numbers, and one whose result happens to stay finite (a constant
// plane has no detail to amplify) stands.
TEST_F(RestorePointTest, UnsharpNearTheFloatLimitKeepsThePictureItWouldOverflow) {
  const float big = 1e38f;
  for (const bool flat : {false, true}) {
    SCOPED_TRACE(flat ? "flat" : "alternating");
    MakePictures(40, 30);
    for (int i = 0; i < picture[0].n; ++i) {
      picture[0].plane[1].x[i] = flat || (i + i / 40) % 2 ? big : -big;
    }
    FakeHost host;
    CImageView v{&host};
    AnsweringUi answers;
    WatchingPlatform watching;
    const StepOutcome outcome = Run(v, int(cmd::UnsharpMask), 0, [](CImageView&) {
      // The detail is sharpened up to a threshold taken as a fraction of the nominal
      // range: here none.
      LiveBlock<BlurParams>().unsharpAmount = 5.0f;
      LiveBlock<BlurParams>().unsharpSharpeningThreshold = 1e37f;
    });
    ASSERT_TRUE(watch.ran);
    EXPECT_EQ(outcome, flat ? StepOutcome::Done : StepOutcome::Failed);
    EXPECT_EQ(LayersAsBefore(), !flat);
    if (!flat) {
      ASSERT_EQ(answers.said.size(), 1u);
      EXPECT_NE(answers.said[0].find("not finite numbers (NaN or infinity): the image is left as "
                                     "it was."),
                std::string::npos)
          << answers.said[0];
    }
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < v.layers[0].n; ++i) ASSERT_TRUE(std::isfinite(v.layers[0].plane[c].x[i]));
    }
  }
}
