// The fresh-memory probe: what a megabyte costs the first time a process touches it (the
// kernel clears every page, and a virtual machine's host may have to back it first),
// beside touching it again, and beside memory just given back and asked for again (the
// kernel hands out the same pages, cleared again, before a host that takes free memory
// back from its guests has taken them). Every benchmark row prints its figure, so that a
// row whose system time is high can be read against what fresh memory costs on the
// machine then. Where fresh costs many times reused, the cost is the host's backing of
// the pages, not the clearing, and swings with the host's load. Last, fresh memory in 4 KB
// pages, a fault each, as a process's planes would come without huge pages.
//
//   fresh-memory [MB] [THREADS]
//       prints "fresh F ms/MB again A ms/MB reused R ms/MB small S ms/MB"
//
// MB defaults to 256, THREADS to every hardware thread. The memory is private and
// anonymous, in huge pages where the system gives them (as a process's large planes are)
// but for the last figure's, and each thread touches its own share of it.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {
// The milliseconds of `threads` threads setting their shares of block to value.
double Touch(char* block, size_t bytes, int threads, int value) {
  const size_t share = bytes / size_t(threads);
  std::vector<std::thread> workers;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < threads; ++i) {
    const size_t first = size_t(i) * share;
    const size_t count = i == threads - 1 ? bytes - first : share;
    workers.emplace_back([=] { std::memset(block + first, value, count); });
  }
  for (std::thread& w : workers) w.join();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// A private anonymous block of bytes in huge pages where the system gives them (in 4 KB
// pages where not huge), or null.
char* Map(size_t bytes, bool huge = true) {
  void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    std::perror("fresh-memory: mmap");
    return nullptr;
  }
  madvise(map, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  return static_cast<char*>(map);
}
}  // namespace

int main(int argc, char** argv) {
  const long mb = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 256;
  const long asked = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (mb < 1 || mb > (1 << 20) || asked < 0 || asked > 1024) {
    std::fprintf(stderr, "usage: fresh-memory [MB] [THREADS]\n");
    return 2;
  }
  const int threads =
      asked > 0 ? int(asked) : int(std::max(1u, std::thread::hardware_concurrency()));
  const size_t bytes = size_t(mb) << 20;
  char* block = Map(bytes);
  if (!block) return 1;
  const double fresh = Touch(block, bytes, threads, 1);
  const double again = Touch(block, bytes, threads, 2);
  munmap(block, bytes);
  block = Map(bytes);
  if (!block) return 1;
  const double reused = Touch(block, bytes, threads, 3);
  munmap(block, bytes);
  block = Map(bytes, false);
  if (!block) return 1;
  const double small = Touch(block, bytes, threads, 4);
  munmap(block, bytes);
  std::printf("fresh %.4f ms/MB again %.4f ms/MB reused %.4f ms/MB small %.4f ms/MB\n",
              fresh / double(mb), again / double(mb), reused / double(mb), small / double(mb));
  return 0;
}
