#include "platform/process.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>

#include "platform/parallel.h"

namespace {
// Whether blocks come from the C library's allocator, whose reports these tests read.
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
constexpr bool kSystemAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSystemAllocator = false;
#else
constexpr bool kSystemAllocator = true;
#endif
#else
constexpr bool kSystemAllocator = true;
#endif
}  // namespace

// The pool's workers allocate from the allocator's main heap, which a trim gives back whole:
// a heap of a worker's own kept its top resident after a command, up to tens of megabytes
// a thread. Blocks on two threads at least allocate and free a megabyte each; the
// allocator's report then lists one heap.
TEST(ProcessPolicyTest, WorkerThreadsAllocateFromTheMainHeap) {
  if (!kSystemAllocator) GTEST_SKIP() << "not the system's allocator";
  ApplyProcessPolicy();
  SetParallelThreads(4);
  std::mutex m;
  std::condition_variable arrived;
  std::set<std::thread::id> seen;
  ParallelBlocks(16, 1, [&](int64_t, int64_t) {
    std::vector<char> scratch(1 << 20, 1);
    std::unique_lock<std::mutex> lock(m);
    seen.insert(std::this_thread::get_id());
    arrived.notify_all();
    // The first block waits for a second thread, so that a worker surely allocates.
    arrived.wait_for(lock, std::chrono::seconds(30), [&] { return seen.size() >= 2; });
  });
  SetParallelThreads(0);
  ASSERT_GE(seen.size(), 2u);
  char* text = nullptr;
  size_t size = 0;
  FILE* report = open_memstream(&text, &size);
  ASSERT_NE(report, nullptr);
  malloc_info(0, report);
  std::fclose(report);
  const std::string xml(text, size);
  std::free(text);
  size_t heaps = 0;
  for (size_t at = xml.find("<heap nr="); at != std::string::npos;
       at = xml.find("<heap nr=", at + 1)) {
    ++heaps;
  }
  EXPECT_EQ(heaps, 1u) << xml;
}

// A library that asks for a few hundred KB and frees them again on every call (zlib, once
// a tile, inside the FITS library) is served from the heap, which keeps them for the next
// call, from the start of the process: not by a mapping of their own, nor by growing the
// heap and trimming it again each time.
TEST(ProcessPolicyTest, BlocksOfAFewHundredKilobytesStayInTheHeap) {
  if (!kSystemAllocator) GTEST_SKIP() << "not the system's allocator";
  ApplyProcessPolicy();
  const struct mallinfo2 before = mallinfo2();
  void* volatile block = std::malloc(size_t(300) << 10);
  const struct mallinfo2 held = mallinfo2();
  std::free(block);
  const struct mallinfo2 after = mallinfo2();
  EXPECT_EQ(held.hblks, before.hblks) << "a mapping of its own";
  EXPECT_EQ(after.arena, held.arena) << "the heap trimmed";
}
