#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/progress.h"
#include "platform/workers.h"
#include "support/zep_test.h"

namespace {
class ParallelTest : public ZepTest {
 protected:
  void TearDown() override {
    SetParallelThreads(0);
    ZepTest::TearDown();
  }
};

using Blocks = std::set<std::pair<int64_t, int64_t>>;

Blocks BlocksRun(int threads, int64_t count, int64_t block) {
  SetParallelThreads(threads);
  std::mutex m;
  Blocks seen;
  std::vector<std::atomic<int>> visits(size_t(std::max<int64_t>(count, 0)));
  ParallelBlocks(count, block, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) ++visits[size_t(i)];
    std::lock_guard<std::mutex> lock(m);
    seen.insert({begin, end});
  });
  for (const auto& v : visits) EXPECT_EQ(v.load(), 1);
  return seen;
}

void Pause() { std::this_thread::sleep_for(std::chrono::microseconds(300)); }

// `units` of work done in a serial loop of one item.
void Work(int64_t units) {
  SerialBlocks(1, units, [](int64_t, int64_t) {});
}
}  // namespace

TEST_F(ParallelTest, BlocksDependOnTheWorkAloneAndCoverEveryItemOnce) {
  struct Case {
    int64_t count, block;
  };
  for (const Case c :
       {Case{0, 4}, Case{1, 4}, Case{7, 1}, Case{1000, 64}, Case{1001, 7}, Case{5, 0}}) {
    const Blocks one = BlocksRun(1, c.count, c.block);
    int64_t items = 0;
    for (const auto& [b, e] : one) items += e - b;
    EXPECT_EQ(items, c.count);
    for (int threads : {2, 3, 8}) {
      EXPECT_EQ(BlocksRun(threads, c.count, c.block), one)
          << c.count << " items in blocks of " << c.block << " on " << threads << " threads";
    }
  }
}

TEST_F(ParallelTest, ThreadCountComesFromTheSettingThenTheEnvironment) {
  struct Case {
    const char* text;
    int count;
  };
  for (const Case c : {Case{"8", 8}, Case{"1", 1}, Case{"1024", 1024}, Case{"0", 0},
                       Case{"1025", 0}, Case{"-2", 0}, Case{"4x", 0}, Case{" 4", 0}, Case{"", 0},
                       Case{"abc", 0}, Case{nullptr, 0}}) {
    EXPECT_EQ(ParseThreadCount(c.text), c.count) << (c.text ? c.text : "(unset)");
  }
  const char* old = std::getenv("ZEP_THREADS");
  const std::string kept = old ? old : "";
  setenv("ZEP_THREADS", "3", 1);
  SetParallelThreads(0);
  EXPECT_EQ(ParallelThreads(), 3);
  SetParallelThreads(5);
  EXPECT_EQ(ParallelThreads(), 5);
  // The loops run on at most that many threads; with one, on the calling thread alone.
  for (int threads : {1, 3}) {
    SetParallelThreads(threads);
    std::mutex m;
    std::set<std::thread::id> ids;
    ParallelBlocks(64, 1, [&](int64_t, int64_t) {
      Pause();
      std::lock_guard<std::mutex> lock(m);
      ids.insert(std::this_thread::get_id());
    });
    EXPECT_LE(int(ids.size()), threads);
    if (threads == 1) {
      EXPECT_EQ(*ids.begin(), std::this_thread::get_id());
    }
  }
  if (old) {
    setenv("ZEP_THREADS", kept.c_str(), 1);
  } else {
    unsetenv("ZEP_THREADS");
  }
}

// The two ticking loops: ticks one at a time, and in batches with a poll each.
using TickingLoopFn = bool (*)(int64_t, int64_t, const BlockBody&, int64_t);
constexpr TickingLoopFn kTickingLoops[] = {ParallelBlocksTicking, ParallelBlocksTickingInBatches};

TEST_F(ParallelTest, TicksAreOnePerItemWithAnyThreadCount) {
  std::vector<int> drawn;
  for (TickingLoopFn ticking : kTickingLoops) {
    for (int threads : {1, 8}) {
      SetParallelThreads(threads);
      ui.progressDrawn.clear();
      StartProgress(301);
      std::atomic<int64_t> items{0};
      EXPECT_FALSE(ticking(
          301, 16, [&](int64_t b, int64_t e) { items += e - b; }, -1));
      EXPECT_EQ(items.load(), 301);
      EXPECT_EQ(Progress().count, 301) << threads << " threads";
      if (drawn.empty()) {
        drawn = ui.progressDrawn;
      } else {
        EXPECT_EQ(ui.progressDrawn, drawn);
      }
      // Ticks of other units spread over the blocks, fewer or more than the items.
      for (int64_t ticks : {3, 1000}) {
        StartProgress(float(ticks));
        EXPECT_FALSE(ticking(
            301, 16, [](int64_t, int64_t) {}, ticks));
        EXPECT_EQ(Progress().count, ticks) << threads << " threads";
      }
    }
  }
}

TEST_F(ParallelTest, CancelAtTheFirstTickStopsStartingBlocks) {
  for (TickingLoopFn ticking : kTickingLoops) {
    for (int threads : {1, 8}) {
      SetParallelThreads(threads);
      platform.CancelAtPoll(1);
      StartProgress(1000);
      std::atomic<int> started{0}, running{0};
      EXPECT_TRUE(ticking(
          1000, 1,
          [&](int64_t, int64_t) {
            ++started;
            ++running;
            Pause();
            --running;
          },
          -1));
      EXPECT_EQ(running.load(), 0);  // every block that started has finished
      EXPECT_LT(started.load(), 1000);
      if (threads == 1) {
        EXPECT_EQ(started.load(), 0);  // the tick comes before the block
      }
      EXPECT_EQ(Progress().count, 0);
      EXPECT_TRUE(Progress().suspended);
    }
  }
}

TEST_F(ParallelTest, AnExceptionOfOneBlockReachesTheCallerAfterEveryBlockStopped) {
  for (int threads : {1, 2, 8}) {
    SetParallelThreads(threads);
    std::atomic<int> running{0}, started{0};
    auto body = [&](int64_t begin, int64_t) {
      ++started;
      ++running;
      Pause();
      --running;
      if (begin == 5) throw std::runtime_error("block five");
    };
    try {
      ParallelBlocks(400, 1, body);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "block five");
    }
    EXPECT_EQ(running.load(), 0) << threads << " threads";
    EXPECT_LT(started.load(), 400);
    // Memory exhausted keeps its type, and the pool still serves the next loop.
    EXPECT_THROW(ParallelBlocksTicking(50, 1,
                                       [](int64_t b, int64_t) {
                                         if (b == 30) throw std::bad_alloc();
                                       }),
                 std::bad_alloc);
    std::atomic<int64_t> sum{0};
    ParallelBlocks(100, 3, [&](int64_t b, int64_t e) {
      for (int64_t i = b; i < e; ++i) sum += i;
    });
    EXPECT_EQ(sum.load(), 4950);
  }
}

// Blocks that never end by themselves but report their work end at the cancel keys with any
// thread count: the calling thread polls in its own blocks and while it waits for the
// workers', and a worker leaves its block once the loop has stopped. Another block's
// exception stops the workers the same way and is what the caller gets.
TEST_F(ParallelTest, ReportedWorkEndsEndlessBlocksAtTheCancelKeys) {
  const WorkHearing hearing(true);
  SetWorkPollUnits(100);
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    SetParallelThreads(threads);
    for (const int at : {1, 5}) {
      platform.CancelAtPoll(at);
      std::atomic<int> running{0};
      EXPECT_THROW(ParallelBlocks(64, 1,
                                  [&](int64_t, int64_t) {
                                    ++running;
                                    struct Leave {
                                      std::atomic<int>& n;
                                      ~Leave() { --n; }
                                    } leave{running};
                                    for (;;) Work(10);
                                  }),
                   Cancelled);
      EXPECT_EQ(platform.polls, at);
      EXPECT_EQ(running.load(), 0);
    }
    platform.CancelAtPoll(0);
    EXPECT_THROW(ParallelBlocks(64, 1,
                                [](int64_t b, int64_t) {
                                  if (b == 0) throw std::bad_alloc();
                                  for (;;) {
                                    Work(1);
                                    std::this_thread::yield();
                                  }
                                }),
                 std::bad_alloc);
  }
  SetWorkPollUnits(0);
}

// What a test counts is the same on any machine: the polls of loops whose blocks report
// their work, and of loops that tick in batches, follow the work alone, whatever the thread
// count and whichever blocks a loaded machine runs first or last (here blocks of different
// lengths, some sleeping); and Escape from any of those polls ends the run at that very poll.
TEST_F(ParallelTest, PollsFollowTheWorkAloneWhateverTheThreadsAndTheirOrder) {
  // A command's loops: work before them that has not yet made a poll, a loop reporting
  // uneven work, a loop ticking in batches, and one ticking per item; true when cancelled.
  const WorkHearing hearing(true);
  auto command = [](int round) {
    SetWorkPollUnits(100);  // nothing carried from the run before
    Work(70);
    auto uneven = [round](int64_t begin, int64_t end) {
      for (int64_t b = begin; b < end; ++b) {
        if ((b + round) % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (int k = 0; k < 3; ++k) Work(b % 7 * 13 + 1);
      }
    };
    ParallelBlocks(64, 1, uneven);
    StartProgress(90);
    if (ParallelBlocksTickingInBatches(45, 2, uneven, 90)) return true;
    if (ParallelBlocksTicking(9, 4, uneven)) return true;
    return false;
  };
  SetParallelThreads(1);
  platform.CancelAtPoll(0);
  EXPECT_FALSE(command(0));
  const int polls = platform.polls;
  // The work (64 blocks of 3 * (b % 7 * 13 + 1) and as much again in the two ticking loops,
  // 70 before) makes about 90 polls, the batches 23 and the items 9 more.
  EXPECT_GT(polls, 100);
  for (const int threads : {2, 8}) {
    SetParallelThreads(threads);
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(testing::Message() << threads << " threads, round " << round);
      platform.CancelAtPoll(0);
      EXPECT_FALSE(command(round));
      EXPECT_EQ(platform.polls, polls);
    }
    for (const int at : {1, 2, polls / 3, polls / 2, polls - 1, polls}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, Escape from poll " << at);
      platform.CancelAtPoll(at);
      bool cancelled = false;
      try {
        cancelled = command(at);
      } catch (const Cancelled&) {
        cancelled = true;
      }
      EXPECT_TRUE(cancelled);
      EXPECT_EQ(platform.polls, at);
    }
  }
  platform.CancelAtPoll(0);
  SetWorkPollUnits(0);
}

TEST_F(ParallelTest, ALoopInsideABlockRunsInlineWithoutTicks) {
  SetParallelThreads(4);
  StartProgress(40);
  std::atomic<int> mismatched{0}, inner{0};
  EXPECT_FALSE(ParallelBlocksTicking(8, 1, [&](int64_t, int64_t) {
    const std::thread::id outer = std::this_thread::get_id();
    EXPECT_FALSE(ParallelBlocksTicking(5, 1, [&](int64_t, int64_t) {
      if (std::this_thread::get_id() != outer) ++mismatched;
      ++inner;
    }));
  }));
  EXPECT_EQ(mismatched.load(), 0);
  EXPECT_EQ(inner.load(), 40);
  EXPECT_EQ(Progress().count, 8);  // the outer loop's ticks alone
}

// Loops that follow one another at once find the workers still looking for work from the
// last one; loops started from two threads at a time, and thread counts changed between
// loops, meet workers in every state. Each loop must still run every block once and
// return only when all are done.
TEST_F(ParallelTest, LoopsBackToBackFromTwoThreadsRunEveryBlockOnce) {
  auto loops = [](int rounds, int firstThreads, std::atomic<int>& failures) {
    for (int r = 0; r < rounds; ++r) {
      if (firstThreads > 0 && r % 50 == 0) SetParallelThreads(firstThreads + r / 50 % 3);
      const int64_t count = 1 + r % 37;
      std::vector<int> visits(size_t(count), 0);
      ParallelBlocks(count, 1 + r % 3, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) ++visits[size_t(i)];
      });
      // Read right after the loop returns, with no lock: every block has finished.
      for (int v : visits) {
        if (v != 1) ++failures;
      }
    }
  };
  std::atomic<int> failures{0};
  SetParallelThreads(4);
  loops(300, 2, failures);
  std::thread other([&] { loops(300, 0, failures); });
  loops(300, 3, failures);
  other.join();
  EXPECT_EQ(failures.load(), 0);
}

// A process or pid limit makes the system refuse a thread: the loop runs on the workers it
// has, the calling thread alone at worst, gives the bytes of one thread and the pool asks
// again at the next loop.
TEST_F(ParallelTest, AWorkerTheSystemRefusesLeavesTheLoopOnTheThreadsThereAre) {
  // Each item depends on its block's start, so blocks run twice or out of place show.
  auto run = [](int64_t count, std::set<std::thread::id>* threads) {
    std::vector<uint64_t> out(static_cast<size_t>(count));
    std::mutex m;
    ParallelBlocks(count, 7, [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; ++i)
        out[size_t(i)] = uint64_t(i * 2654435761u) ^ uint64_t(begin);
      Pause();
      std::lock_guard<std::mutex> lock(m);
      if (threads) threads->insert(std::this_thread::get_id());
    });
    return out;
  };
  SetParallelThreads(1);
  const std::vector<uint64_t> one = run(500, nullptr);
  for (int refused : {1, 2}) {
    SCOPED_TRACE(refused);
    int asked = 0;
    SetWorkerFactory([&asked, refused](std::function<void()> work) {
      if (++asked >= refused) throw std::system_error(EAGAIN, std::generic_category());
      return std::thread(std::move(work));
    });
    SetParallelThreads(4);
    std::set<std::thread::id> threads;
    EXPECT_EQ(run(500, &threads), one);
    EXPECT_LE(int(threads.size()), refused);  // the workers made and the calling thread
    EXPECT_EQ(asked, refused);
    // Refused again at the next loop, which asks for the missing workers once more.
    EXPECT_EQ(run(500, nullptr), one);
    EXPECT_EQ(asked, refused + 1);
    // The ticking loop ends its bar as on any number of threads.
    StartProgress(500);
    EXPECT_FALSE(ParallelBlocksTicking(500, 7, [](int64_t, int64_t) {}));
    EXPECT_EQ(Progress().count, 500);
  }
  SetWorkerFactory(nullptr);
  std::set<std::thread::id> threads;
  EXPECT_EQ(run(500, &threads), one);
  EXPECT_GT(threads.size(), 1u);  // the default starts the workers again
}

TEST_F(ParallelTest, CopiesFillsAndClearsMatchThePlainCallsAtEverySize) {
  // Sizes about the point where the threads take over, with guard bytes either side that
  // no block may touch.
  constexpr size_t kGuard = 64;
  const size_t mib = size_t(1) << 20;
  for (const int threads : {1, 8}) {
    SetParallelThreads(threads);
    for (const size_t bytes :
         {size_t(0), size_t(4), 4 * mib - 4, 4 * mib, 4 * mib + 4100, 9 * mib + 12}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << bytes << " bytes");
      const size_t total = bytes + 2 * kGuard;
      std::vector<unsigned char> source(total), target(total, 0xA5);
      for (size_t i = 0; i < total; ++i) source[i] = static_cast<unsigned char>(i * 131 + 7);
      ParallelCopyBytes(target.data() + kGuard, source.data() + kGuard, bytes);
      for (size_t i = 0; i < total; ++i) {
        const bool inside = i >= kGuard && i < kGuard + bytes;
        if (target[i] != (inside ? source[i] : 0xA5)) {
          ADD_FAILURE() << "copy differs at byte " << i;
          break;
        }
      }
      ParallelZero(target.data() + kGuard, bytes);
      EXPECT_EQ(std::count(target.begin() + kGuard, target.end() - kGuard, 0), ptrdiff_t(bytes));
      EXPECT_EQ(target[kGuard - 1], 0xA5);
      EXPECT_EQ(target[kGuard + bytes], 0xA5);

      const int64_t count = int64_t(bytes / sizeof(float));
      std::vector<float> floats(size_t(count) + 2, -1.0f);
      ParallelFill(floats.data() + 1, count, 0.25f);
      EXPECT_EQ(std::count(floats.begin() + 1, floats.end() - 1, 0.25f), ptrdiff_t(count));
      EXPECT_EQ(floats.front(), -1.0f);
      EXPECT_EQ(floats.back(), -1.0f);
    }
  }
}

TEST_F(ParallelTest, AHeardLoopPollsForItsWorkAndStopsBetweenBlocks) {
  // 3000 items of 700 units in blocks of BlockFor(700): 21 polls of 100,000 units, whatever
  // the threads.
  const WorkHearing hearing(true);
  SetWorkPollUnits(100000);
  for (const int threads : {1, 2, 8}) {
    SetParallelThreads(threads);
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::vector<int> visits(3000, 0);
    const auto body = [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; ++i) ++visits[size_t(i)];
    };
    platform.CancelAtPoll(0);
    SetWorkPollUnits(100000);
    ParallelBlocks(3000, BlockFor(700), body);
    EXPECT_EQ(platform.polls, 21);
    EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), 3000);

    // Escape at the fifth poll: the loop ends there and no item runs twice. On one thread
    // that is after the second block of 374 items (2.6 polls' work each).
    std::fill(visits.begin(), visits.end(), 0);
    platform.CancelAtPoll(5);
    SetWorkPollUnits(100000);
    EXPECT_THROW(ParallelBlocks(3000, BlockFor(700), body), Cancelled);
    EXPECT_EQ(platform.polls, 5);
    EXPECT_EQ(std::count(visits.begin(), visits.end(), 2), 0);
    if (threads == 1) EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), 2 * 374);
  }
  platform.CancelAtPoll(0);
  SetWorkPollUnits(0);
}

// Outside a hearing nothing polls but the ticks: the paint tool's loops, copies and serial
// loops run to their end. Inside one, a quiet scope (a restore) is as outside, and the
// hearing comes back after it.
TEST_F(ParallelTest, OnlyAHearingPollsAndAQuietScopeInsideItDoesNot) {
  SetWorkPollUnits(1000);
  const auto work = [] {
    ParallelBlocks(100, 1, [](int64_t, int64_t) {});
    std::vector<float> a(300000, 1.0f), b(300000);
    ParallelCopyBytes(b.data(), a.data(), a.size() * sizeof(float));
    ParallelFill(b.data(), int64_t(b.size()), 2.0f);
    SerialBlocks(40, 5000, [](int64_t, int64_t) {});
  };
  for (const int threads : {1, 8}) {
    SetParallelThreads(threads);
    SCOPED_TRACE(testing::Message() << threads << " threads");
    platform.CancelAtPoll(0);
    SetWorkPollUnits(1000);
    EXPECT_FALSE(WorkHeard());
    work();
    EXPECT_EQ(platform.polls, 0);
    {
      const WorkHearing hearing(true);
      EXPECT_TRUE(WorkHeard());
      {
        const WorkHearing quiet(false);
        EXPECT_FALSE(WorkHeard());
        work();
        EXPECT_EQ(platform.polls, 0);
      }
      EXPECT_TRUE(WorkHeard());
      SetWorkPollUnits(1000);
      work();
      // 100 blocks of a block's work, two passes over 300,000 floats and 40 items of 5000.
      EXPECT_EQ(platform.polls, (100 * BlockFor(1) + 600000 + 200000) / 1000);
    }
    EXPECT_FALSE(WorkHeard());
  }
  SetWorkPollUnits(0);
}

// A block whose work is reported by the loops inside it (a serial loop, an inner loop of
// the helper, a copy) adds nothing of its own, so the work is counted once and the polls
// are the same at any thread count; a block that reports nothing counts its share.
TEST_F(ParallelTest, ABlockThatReportsItsOwnWorkIsCountedOnce) {
  const WorkHearing hearing(true);
  const auto run = [this](int threads) {
    SetParallelThreads(threads);
    SetWorkPollUnits(1000);
    platform.CancelAtPoll(0);
    std::vector<float> a(64 * 2000, 1.0f), b(64 * 2000);
    ParallelBlocks(64, 1, [&](int64_t i, int64_t) {
      if (i % 4 == 0) SerialBlocks(10, 300, [](int64_t, int64_t) {});
      if (i % 4 == 1) ParallelBlocks(3, 1, [](int64_t, int64_t) {});
      if (i % 4 == 2) ParallelCopyBytes(b.data() + i * 2000, a.data() + i * 2000, 2000 * 4);
    });
    return platform.polls;
  };
  // 16 blocks of 3000 units by serial loops, 16 of three blocks' work by inner loops, 16
  // copies of 2000 floats and 16 blocks reporting a whole block's work each.
  const int polls = run(1);
  EXPECT_EQ(polls, (16 * 3000 + 16 * 3 * BlockFor(1) + 16 * 2000 + 16 * BlockFor(1)) / 1000);
  for (const int threads : {2, 8}) EXPECT_EQ(run(threads), polls) << threads << " threads";
  SetWorkPollUnits(0);
}
