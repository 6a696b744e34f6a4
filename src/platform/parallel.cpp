#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/progress.h"
#include "platform/workers.h"

namespace {
constexpr int kMaxThreads = 1024;
constexpr int64_t kBlockWork = 1 << 18;
// The work of WorkPoll between two polls on the command's thread: some milliseconds.
constexpr int64_t kPollWork = int64_t(1) << 18;
std::atomic<int64_t> chosenPollWork{0};
// How long the command's thread sleeps for the workers before it looks again anyway.
constexpr auto kWaitLimit = std::chrono::milliseconds(20);

// How long a thread that has run out of work keeps looking before it sleeps: a worker for
// the next loop, the calling thread for the blocks still running. Waking a sleeping thread
// can take longer than a block (a few hundred microseconds on a virtual machine whose idle
// processors halt), and a command runs its loops back to back, so the threads of one
// command stay awake across its loops while an idle pool still sleeps.
constexpr auto kSpin = std::chrono::microseconds(300);

// Waits until ready() holds or kSpin has passed; true when it holds.
template <class Ready>
bool SpinUntil(const Ready& ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return ready();
  }
}

// True on the workers, and on a calling thread while its loop runs: a loop started there
// runs inline.
thread_local bool insideLoop = false;
// True on the pool's workers: WorkPoll there never polls the cancel keys.
thread_local bool onWorker = false;
// The work reported on this thread and not yet polled for.
thread_local int64_t unpolledWork = 0;
// Whether this thread's work is heard (a command's, where its road can put the picture
// back); a worker takes its loop's.
thread_local bool hearing = false;
// Reports and loops started on this thread: a block that made some itself (by a loop or a
// copy inside it) adds none of its own, so no work is counted twice.
thread_local int64_t reports = 0;

// Thrown by WorkPoll on a worker whose loop has stopped: the block ends without a result of
// its own, and the loop reports what stopped it.
struct LoopStopped {};

std::atomic<int> chosenThreads{0};

int DefaultThreads() {
  static const int count = [] {
    const int asked = ParseThreadCount(std::getenv("ZEP_THREADS"));
    if (asked > 0) return asked;
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : int(std::min<unsigned>(hardware, kMaxThreads));
  }();
  return count;
}

// A block of a loop of the helper, reporting its share of a block's work (BlockFor sizes
// the blocks) when it reported nothing itself.
void RunBlock(const BlockBody& body, int64_t begin, int64_t end, int64_t block) {
  const int64_t seen = reports;
  body(begin, end);
  parallel_detail::ReportBlock(seen, (end - begin) * kBlockWork / block);
}

// One loop being run.
struct Job {
  int64_t count = 0, block = 0, blocks = 0;
  const BlockBody* body = nullptr;
  std::atomic<int64_t> next{0};   // the next block to start
  std::atomic<bool> stop{false};  // a cancel or an exception: start no more blocks
  int64_t ticks = -1;             // ticks in all, or -1 for one per item
  bool batched = false;           // the ticks of a block issued together, one poll for them
  // Items of the finished blocks and their number, counted without the pool's lock: blocks
  // of a few microseconds each would otherwise queue on it.
  std::atomic<int64_t> doneItems{0};
  std::atomic<int64_t> doneBlocks{0};

  // The ticks due once `blocks` blocks holding `items` items have finished.
  int64_t TicksDue(int64_t finished, int64_t items) const {
    return ticks < 0 ? items : finished * ticks / blocks;
  }
  int64_t TicksDueNow() const { return TicksDue(doneBlocks.load(), doneItems.load()); }
  // The ticks due once the first `finished` blocks have (batches go by blocks, so that
  // their number, and the polls, do not depend on which blocks finished first).
  int64_t BatchTicksDue(int64_t finished) const {
    return TicksDue(finished, std::min(count, finished * block));
  }
  std::exception_ptr error;  // the exception of the lowest block that threw
  int64_t errorBlock = INT64_MAX;

  // The work the loop's blocks told WorkPoll of, on any thread, beside what the calling
  // thread had not polled for when the loop began; the calling thread polls once for each
  // WorkPollUnits() of it. The number of polls is thus a function of the work alone, the
  // same with any thread count and any order of the blocks, as it is without a pool.
  int64_t workUnit = 1;
  int64_t workCarried = 0;
  bool heard = false;  // the calling thread's hearing, for the workers
  std::atomic<int64_t> work{0};
  int64_t workPolls = 0;  // the calling thread's alone
  int64_t WorkPollsDue() const { return (workCarried + work.load()) / workUnit; }
  // Polls for the work done so far; throws Cancelled.
  void PollForWork() {
    for (const int64_t due = WorkPollsDue(); workPolls < due;) {
      ++workPolls;
      PollBetweenPasses();
    }
  }
};

// The loop whose block this thread runs (the calling thread's own, or a worker's).
thread_local Job* currentJob = nullptr;

// Sets the thread's loop for a scope.
class JobScope {
 public:
  explicit JobScope(Job* job) : saved_(currentJob) { currentJob = job; }
  ~JobScope() { currentJob = saved_; }
  JobScope(const JobScope&) = delete;
  JobScope& operator=(const JobScope&) = delete;

 private:
  Job* saved_;
};

class Pool {
 public:
  ~Pool() { Resize(0); }

  // Runs the job on the workers and the calling thread; returns true when cancelled.
  bool Run(Job& job, bool ticking) {
    std::lock_guard<std::mutex> one(run_);  // one loop at a time from different threads
    Resize(ParallelThreads() - 1);
    // Set before the job is published: a worker's first block polls by them.
    job.workUnit = WorkPollUnits();
    // A quiet loop (a restore, a copy kept for one) polls for nothing, not even for the
    // work a heard loop before it left unpolled: a cancel there would stop it half-way.
    job.workCarried = hearing ? unpolledWork : 0;
    job.heard = hearing;
    {
      std::lock_guard<std::mutex> lock(m_);
      job_ = &job;
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    insideLoop = true;
    const JobScope scope(&job);
    int64_t ticked = 0, tickedBlocks = 0;
    bool cancelled = false;
    // Ticks for the items finished so far; false on a cancel, or when a tick threw (the
    // exception then waits for the workers like one of a block).
    auto tick = [&](int64_t done) {
      if (!ticking) return true;
      try {
        for (const int64_t finished = job.doneBlocks.load();
             job.batched && tickedBlocks < finished;) {
          const int64_t due = job.BatchTicksDue(++tickedBlocks);
          if (StepProgressBy(due - ticked)) return false;
          ticked = std::max(ticked, due);
        }
        for (; !job.batched && ticked < done; ++ticked) {
          if (StepProgress()) return false;
        }
      } catch (...) {
        std::lock_guard<std::mutex> lock(m_);
        job.errorBlock = -1;
        job.error = std::current_exception();
        return false;
      }
      return true;
    };
    // Ticks due on the calling thread, batches counted by the blocks finished.
    auto ticksDue = [&] {
      return job.batched ? job.BatchTicksDue(job.doneBlocks.load()) : job.TicksDueNow();
    };
    for (;;) {
      if (!tick(ticksDue())) {
        cancelled = true;
        job.stop = true;
        break;
      }
      if (!RunOneBlock(job)) break;
    }
    // The rest of the blocks run on the workers: tick as they finish, then wait for all.
    std::unique_lock<std::mutex> lock(m_);
    job_ = nullptr;
    for (;;) {
      const int64_t done = ticksDue();
      const bool idle = busy_ == 0;
      // A stopped loop (a block threw, a cancel heard inside a block) has no more ticks or
      // polls due: its outcome is known, and another would poll the keys again.
      if (ticking && !cancelled && !job.stop.load() && done > ticked) {
        lock.unlock();
        if (!tick(done)) {
          cancelled = true;
          job.stop = true;
        }
        lock.lock();
        continue;
      }
      if (job.heard && !cancelled && !job.stop.load() && job.WorkPollsDue() > job.workPolls) {
        lock.unlock();
        std::exception_ptr stopped;
        try {
          job.PollForWork();
        } catch (...) {
          stopped = std::current_exception();
        }
        lock.lock();
        if (stopped) {
          job.errorBlock = -1;
          job.error = stopped;
          job.stop = true;
        }
        continue;
      }
      if (idle) break;
      // The last blocks end soon: look for a while before sleeping until one does, or until
      // a block has done the work of a poll.
      const uint64_t seen = finishes_.load();
      lock.unlock();
      const bool moved = SpinUntil([&] { return finishes_.load() != seen; });
      lock.lock();
      if (moved) continue;
      // Set before the count is read again: a block finishing after that read sees it and
      // wakes this thread (both sequentially consistent, so one of the two sees the other).
      waiting_ = true;
      if (finishes_.load() == seen) finished_.wait_for(lock, kWaitLimit);
      waiting_ = false;
    }
    lock.unlock();
    insideLoop = false;
    // What a heard loop did not poll for yet is carried to the next; a loop that stopped
    // (a cancel, an exception) ends its road, and leaves nothing due.
    if (job.heard) {
      unpolledWork = job.error || cancelled
                         ? 0
                         : std::max<int64_t>(
                               0, job.workCarried + job.work.load() - job.workPolls * job.workUnit);
    }
    if (job.error) std::rethrow_exception(job.error);
    return cancelled;
  }

  // Wakes the calling thread of the running loop: a block has done the work of a poll.
  void Nudge() {
    finishes_.fetch_add(1);
    if (waiting_) {
      { std::lock_guard<std::mutex> lock(m_); }
      finished_.notify_all();
    }
  }

  // Sets how workers are started; the running ones stop, the next loop starts its own.
  void SetFactory(WorkerFactory factory) {
    std::lock_guard<std::mutex> one(run_);
    Resize(0);
    factory_ = std::move(factory);
  }

 private:
  // Runs the next block of the job; false when there is none (or the job stopped).
  bool RunOneBlock(Job& job) {
    if (job.stop.load(std::memory_order_relaxed)) return false;
    const int64_t b = job.next.fetch_add(1);
    if (b >= job.blocks) return false;
    const int64_t begin = b * job.block, end = std::min(job.count, begin + job.block);
    try {
      RunBlock(*job.body, begin, end, job.block);
    } catch (const LoopStopped&) {
      // Stopped by what another block threw, or by a cancel: that is the loop's outcome.
      {
        std::lock_guard<std::mutex> lock(m_);
        finishes_.fetch_add(1, std::memory_order_release);
      }
      finished_.notify_all();
      return false;
    } catch (...) {
      std::lock_guard<std::mutex> lock(m_);
      if (b < job.errorBlock) {
        job.errorBlock = b;
        job.error = std::current_exception();
      }
      job.stop = true;
      finishes_.fetch_add(1, std::memory_order_release);
      finished_.notify_all();
      return false;
    }
    job.doneItems += end - begin;
    ++job.doneBlocks;
    finishes_.fetch_add(1);
    // Only a calling thread sleeping until the loop ends needs to hear of it; taking the
    // lock first, it is either in its wait or has not yet read the count again.
    if (waiting_) {
      { std::lock_guard<std::mutex> lock(m_); }
      finished_.notify_all();
    }
    return true;
  }

  void Work() {
    insideLoop = true;
    onWorker = true;
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      // The next loop of a command usually follows at once: look for it before sleeping.
      lock.unlock();
      SpinUntil([&] {
        return generation_.load(std::memory_order_acquire) != seen ||
               quitting_.load(std::memory_order_relaxed);
      });
      lock.lock();
      wake_.wait(lock, [&] { return quit_ || (job_ && generation_ != seen); });
      if (quit_) return;
      seen = generation_;
      Job& job = *job_;
      ++busy_;
      lock.unlock();
      {
        const JobScope scope(&job);
        const WorkHearing heard(job.heard);
        while (RunOneBlock(job)) {
        }
      }
      lock.lock();
      --busy_;
      finishes_.fetch_add(1, std::memory_order_release);
      finished_.notify_all();
    }
  }

  // Brings the pool to `workers` threads (the caller holds run_ or is the destructor).
  void Resize(int workers) {
    if (int(threads_.size()) == workers) return;
    if (int(threads_.size()) > workers) {
      {
        std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
        quitting_ = true;
      }
      wake_.notify_all();
      for (std::thread& t : threads_) t.join();
      threads_.clear();
      quit_ = false;
      quitting_ = false;
    }
    // A new worker waits for the next loop like the others, so the pool can grow while
    // they sleep.
    try {
      threads_.reserve(size_t(workers));
      while (int(threads_.size()) < workers) {
        std::function<void()> work = [this] { Work(); };
        threads_.push_back(factory_ ? factory_(std::move(work)) : std::thread(std::move(work)));
      }
    } catch (...) {
      // The system refused a thread (a process, pid or address-space limit): the loops run
      // on the threads there are, the calling thread alone at worst, with the same bytes
      // since blocks never depend on the thread count. The next loop asks again.
    }
  }

  std::mutex run_;
  std::mutex m_;
  std::condition_variable wake_, finished_;
  std::vector<std::thread> threads_;
  WorkerFactory factory_;  // empty: std::thread
  Job* job_ = nullptr;
  // Changed under m_, read also by spinning threads without it.
  std::atomic<uint64_t> generation_{0};
  std::atomic<uint64_t> finishes_{0};  // blocks finished and workers leaving a loop
  std::atomic<bool> quitting_{false};  // quit_ for the spinning workers
  int busy_ = 0;
  bool quit_ = false;
  std::atomic<bool> waiting_{false};  // the calling thread sleeps on finished_ (set under m_)
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

bool Loop(int64_t count, int64_t block, const BlockBody& body, bool ticking, int64_t ticks,
          bool batched = false) {
  if (count <= 0) return false;
  block = std::max<int64_t>(1, block);
  const int64_t blocks = (count - 1) / block + 1;
  // A block around this loop reports nothing of its own, wherever the loop's blocks run.
  ++reports;
  if (insideLoop) {
    for (int64_t begin = 0; begin < count; begin += block)
      RunBlock(body, begin, std::min(count, begin + block), block);
    return false;
  }
  Job job;
  job.count = count;
  job.block = block;
  job.blocks = blocks;
  job.body = &body;
  job.ticks = ticks;
  job.batched = batched;
  if (blocks == 1 || ParallelThreads() == 1) {
    // Inline, as a plain loop: the ticks of a block before it.
    insideLoop = true;
    struct Leave {
      ~Leave() { insideLoop = false; }
    } leave;
    for (int64_t b = 0; b < blocks; ++b) {
      const int64_t begin = b * block, end = std::min(count, begin + block);
      if (ticking) {
        const int64_t due = job.TicksDue(b + 1, end) - job.TicksDue(b, begin);
        if (batched && StepProgressBy(due)) return true;
        for (int64_t i = 0; !batched && i < due; ++i) {
          if (StepProgress()) return true;
        }
      }
      RunBlock(body, begin, end, block);
    }
    return false;
  }
  return ThePool().Run(job, ticking);
}
}  // namespace

void SetWorkerFactory(WorkerFactory factory) { ThePool().SetFactory(std::move(factory)); }

int ParseThreadCount(const char* text) {
  if (!text) return 0;
  const char* end = text + std::strlen(text);
  int value = 0;
  const auto [p, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || p != end || value < 1 || value > kMaxThreads) return 0;
  return value;
}

int ParallelThreads() {
  const int chosen = chosenThreads.load(std::memory_order_relaxed);
  return chosen > 0 ? chosen : DefaultThreads();
}

void SetParallelThreads(int count) {
  chosenThreads.store(std::clamp(count, 0, kMaxThreads), std::memory_order_relaxed);
}

namespace {
void ReportWork(int64_t units) {
  ++reports;
  if (!hearing) return;
  units = std::max<int64_t>(0, units);
  if (Job* job = currentJob) {
    if (job->stop.load(std::memory_order_relaxed)) throw LoopStopped{};
    const int64_t before = job->workCarried + job->work.fetch_add(units);
    if (!onWorker) {
      job->PollForWork();
    } else if (before / job->workUnit != (before + units) / job->workUnit) {
      ThePool().Nudge();
    }
    return;
  }
  if (onWorker) return;
  for (unpolledWork += units; unpolledWork >= WorkPollUnits();) {
    unpolledWork -= WorkPollUnits();
    PollBetweenPasses();
  }
}
}  // namespace

WorkHearing::WorkHearing(bool heard) : saved_(hearing) { hearing = heard; }
WorkHearing::~WorkHearing() { hearing = saved_; }

bool WorkHeard() { return hearing; }

int64_t parallel_detail::ReportsMade() { return reports; }

void parallel_detail::ReportBlock(int64_t seen, int64_t units) {
  if (hearing && reports == seen) ReportWork(units);
}

int64_t WorkPollUnits() {
  const int64_t chosen = chosenPollWork.load(std::memory_order_relaxed);
  return chosen > 0 ? chosen : kPollWork;
}

void SetWorkPollUnits(int64_t units) {
  chosenPollWork.store(std::max<int64_t>(0, units), std::memory_order_relaxed);
  unpolledWork = 0;
}

int64_t BlockFor(int64_t itemCost) {
  return std::max<int64_t>(1, kBlockWork / std::max<int64_t>(1, itemCost));
}

void ParallelBlocks(int64_t count, int64_t block, const BlockBody& body) {
  Loop(count, block, body, false, -1);
}

bool ParallelBlocksTicking(int64_t count, int64_t block, const BlockBody& body, int64_t ticks) {
  return Loop(count, block, body, true, ticks);
}

bool ParallelBlocksTickingInBatches(int64_t count, int64_t block, const BlockBody& body,
                                    int64_t ticks) {
  return Loop(count, block, body, true, ticks, true);
}

namespace {
// Blocks of a megabyte; below a few of them the helper would cost more than it saves.
constexpr int64_t kCopyBlock = int64_t(1) << 20;
constexpr size_t kParallelCopyBytes = size_t(4) << 20;
}  // namespace

void ParallelCopyBytes(void* dst, const void* src, size_t bytes) {
  if (bytes < kParallelCopyBytes) {
    if (bytes > 0) std::memcpy(dst, src, bytes);
    if (hearing && bytes > 0) ReportWork(int64_t(bytes / sizeof(float)));
    return;
  }
  char* d = static_cast<char*>(dst);
  const char* s = static_cast<const char*>(src);
  ParallelBlocks(int64_t(bytes), kCopyBlock,
                 [&](int64_t b0, int64_t b1) { std::memcpy(d + b0, s + b0, size_t(b1 - b0)); });
}

void ParallelFill(float* dst, int64_t count, float value) {
  if (count <= 0) return;
  if (size_t(count) * sizeof(float) < kParallelCopyBytes) {
    std::fill(dst, dst + count, value);
    if (hearing) ReportWork(count);
    return;
  }
  ParallelBlocks(count, kCopyBlock / int64_t(sizeof(float)),
                 [&](int64_t i0, int64_t i1) { std::fill(dst + i0, dst + i1, value); });
}

void ParallelZero(void* dst, size_t bytes) {
  if (bytes < kParallelCopyBytes) {
    if (bytes > 0) std::memset(dst, 0, bytes);
    if (hearing && bytes > 0) ReportWork(int64_t(bytes / sizeof(float)));
    return;
  }
  char* d = static_cast<char*>(dst);
  ParallelBlocks(int64_t(bytes), kCopyBlock,
                 [&](int64_t b0, int64_t b1) { std::memset(d + b0, 0, size_t(b1 - b0)); });
}
