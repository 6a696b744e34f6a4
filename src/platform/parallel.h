#pragma once
// The one helper for the heavy loops: the blocks of a loop run on a fixed pool of worker
// threads, the calling thread working too. A thread out of work looks for more for a
// fraction of a millisecond before it sleeps, so the loops of one command that follow one
// another find the workers awake.
//
// Block boundaries are given by the loop (count and block size), never by the number of
// threads, and every block writes only its own outputs, so a loop gives the same bytes with
// 1 thread and with 64. A reduction keeps one partial result per block and combines them in
// block order after the loop.
//
// Progress and cancel stay on the calling thread. A body that calls the helper again (from
// any thread) runs its inner loop inline, without ticks: the outer loop owns the bar.
#include <cstddef>
#include <cstdint>
#include <functional>

// The body of a loop: the items [begin, end) of one block.
using BlockBody = std::function<void(int64_t begin, int64_t end)>;

// The number of threads the loops run on: the one set by SetParallelThreads, else
// ZEP_THREADS from the environment when it holds a count, else every hardware thread.
int ParallelThreads();
// Sets the count for the rest of the process (1 runs every loop inline on the calling
// thread); 0 goes back to ZEP_THREADS or the hardware.
void SetParallelThreads(int count);
// The count a ZEP_THREADS value asks for: a whole number from 1 to 1024, else 0 (none).
int ParseThreadCount(const char* text);

// memcpy and fill on the parallel helper for large arrays (small ones stay plain calls);
// heard by their bytes, a float's worth (4 bytes) a unit.
// A fresh plane's first write is where the kernel clears its pages; on one thread that is
// most of a second for a few hundred megabytes of a large picture's planes.
void ParallelCopyBytes(void* dst, const void* src, size_t bytes);
void ParallelFill(float* dst, int64_t count, float value);
void ParallelZero(void* dst, size_t bytes);

// Items per block for loops whose items cost about `itemCost` units (samples, taps x
// samples): blocks of some 260 thousand units, at least one item. Depends on the work only.
int64_t BlockFor(int64_t itemCost);

// Runs body over the items [0, count) in blocks [0, block), [block, 2 block), ... and
// returns when all have run. An exception thrown by a block stops the loop (no block
// starts after it) and is rethrown here once every worker has stopped; when several blocks
// that ran threw, the one of the lowest block.
void ParallelBlocks(int64_t count, int64_t block, const BlockBody& body);

// The same with progress ticks, issued on the calling thread as blocks complete and each
// polling the cancel keys: one per item, or `ticks` in all spread evenly over the blocks
// when that is not negative (a loop whose ticks count other units than its blocks). True
// when the user cancelled: the blocks running then finish, no other starts, and the
// outputs of the blocks not run are left as they were. With one thread the ticks of a
// block come before it, as a plain loop would issue them.
bool ParallelBlocksTicking(int64_t count, int64_t block, const BlockBody& body, int64_t ticks = -1);
// The same for loops of very many cheap ticks: the ticks of each block are issued together
// through StepProgressBy, the cancel keys polled once for them (the calling thread issues
// them by the count of blocks finished, so the polls are the same however the blocks ran).
// The count and the bar end as ParallelBlocksTicking leaves them.
bool ParallelBlocksTickingInBatches(int64_t count, int64_t block, const BlockBody& body,
                                    int64_t ticks = -1);

// Escape while a command runs. The command's road opens a WorkHearing where it can put the
// picture back; inside it every block of the loops above, and every copy, fill and clear
// below, reports its work when it ends (a block of BlockFor's size counts as a block's
// work, and a block that reported work of its own, by a loop inside it, adds nothing), and
// the thread that runs the command polls the cancel keys once for every WorkPollUnits()
// units reported: in its own blocks and, while it waits for the workers, as their blocks
// report (they wake it). The number of polls thus follows the work alone, not the clock,
// the thread count or the order the blocks ran in, so a test that counts them counts the
// same on any machine. A cancel heard there throws Cancelled; a worker whose loop has
// stopped (a cancel, or another block's exception) leaves its block at its next report.
// The blocks left unrun keep their outputs as they were; the road restores the picture.
// Outside a hearing (the paint tool, a write that must not stop half-way, a restore) no
// work is reported and nothing polls but the ticks.
class WorkHearing {
 public:
  // Heard or not for the length of the scope; the state before comes back at its end.
  explicit WorkHearing(bool heard);
  ~WorkHearing();
  WorkHearing(const WorkHearing&) = delete;
  WorkHearing& operator=(const WorkHearing&) = delete;

 private:
  bool saved_;
};
// Whether this thread's work is heard now.
bool WorkHeard();

namespace parallel_detail {
// The reports made on this thread so far; the work of a block that made none since `seen`.
int64_t ReportsMade();
void ReportBlock(int64_t seen, int64_t units);
}  // namespace parallel_detail

// A loop that must run in order on the calling thread (each item needs the one before), in
// blocks of BlockFor(itemCost) items, each block's work reported as a loop of the helper
// reports it. Items of about `itemCost` units. Allocates nothing.
template <class Body>
void SerialBlocks(int64_t count, int64_t itemCost, const Body& body) {
  itemCost = itemCost < 1 ? 1 : itemCost;
  const int64_t block = BlockFor(itemCost);
  for (int64_t begin = 0; begin < count; begin += block) {
    const int64_t end = count - begin < block ? count : begin + block;
    const int64_t seen = parallel_detail::ReportsMade();
    body(begin, end);
    parallel_detail::ReportBlock(seen, (end - begin) * itemCost);
  }
}

// The work between two polls on the command's thread; SetWorkPollUnits sets it for the rest
// of the process (a count of 1 or more), 0 going back to some milliseconds' work.
int64_t WorkPollUnits();
void SetWorkPollUnits(int64_t units);
