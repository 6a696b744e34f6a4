#pragma once
// The timing and the report line of the benchmarks that run beside a peer tool in one
// program: the best of a few runs, and ours, theirs and the ratio on one line.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

// The best wall time of `runs` runs of work, in milliseconds; prepare runs untimed first.
inline double Best(int runs, const std::function<void()>& prepare,
                   const std::function<void()>& work) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    prepare();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

// The best wall time and the best CPU time (from cpuClock, in milliseconds) of `runs` runs
// of work, in milliseconds; prepare runs untimed first. On a busy machine the CPU time is
// the steadier figure.
struct Times {
  double wall = 1e300, cpu = 1e300;
};

// This process's CPU time in milliseconds, every thread's.
inline double ProcessMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return 1e3 * double(t.tv_sec) + 1e-6 * double(t.tv_nsec);
}

// The wall and process CPU milliseconds of one run of work.
inline Times Timed(const std::function<void()>& work) {
  const double cpu0 = ProcessMs();
  const auto t0 = std::chrono::steady_clock::now();
  work();
  const double wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return {wall, ProcessMs() - cpu0};
}

inline Times BestTimes(int runs, const std::function<void()>& prepare,
                       const std::function<void()>& work, double (*cpuClock)()) {
  Times best;
  for (int r = 0; r < runs; ++r) {
    prepare();
    const double c0 = cpuClock();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    const auto t1 = std::chrono::steady_clock::now();
    best.cpu = std::min(best.cpu, cpuClock() - c0);
    best.wall = std::min(best.wall, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

// The fresh-memory probe's figure now: the milliseconds a megabyte of fresh memory costs at
// its first touch on `threads` threads, from the probe program (bench/fresh.cpp), found by
// ZEP_FRESH_MEMORY or beside this program; NaN when it cannot run.
inline double FreshMsPerMB(int threads) {
  std::string probe;
  if (const char* set = std::getenv("ZEP_FRESH_MEMORY")) {
    probe = set;
  } else {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::nan("");
    probe.assign(self, size_t(n));
    probe = probe.substr(0, probe.rfind('/') + 1) + "fresh-memory";
  }
  // Some 64 MB: enough to see the kernel's cost of a page, little beside a row's own.
  const std::string command = "'" + probe + "' 64 " + std::to_string(threads) + " 2>/dev/null";
  double ms = std::nan("");
  if (FILE* p = popen(command.c_str(), "r")) {
    if (std::fscanf(p, "fresh %lf", &ms) != 1) ms = std::nan("");
    if (pclose(p) != 0) ms = std::nan("");
  }
  return ms;
}

// The line under every row: the process's user and system CPU since the row before (ours
// and any peer run inside it; system time is mostly the kernel clearing fresh pages), its
// peak resident size so far, and the fresh-memory probe's figure to read them against.
inline void RowFigures(int threads) {
  static double userBefore = 0, systemBefore = 0;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const double user = 1e3 * double(u.ru_utime.tv_sec) + 1e-3 * double(u.ru_utime.tv_usec);
  const double system = 1e3 * double(u.ru_stime.tv_sec) + 1e-3 * double(u.ru_stime.tv_usec);
  std::printf(
      "%-26s   user %9.1f ms  system %9.1f ms since the row before; peak resident %6.0f "
      "MB; fresh memory %.3f ms/MB\n",
      "", user - userBefore, system - systemBefore, double(u.ru_maxrss) * 1024 / 1e6,
      FreshMsPerMB(threads));
  userBefore = user;
  systemBefore = system;
}

inline void Line(const char* name, int threads, double ours, const char* peer, double theirs) {
  if (theirs > 0) {
    std::printf("%-26s threads %2d  ZEP %9.1f ms   %-22s %9.1f ms   ratio %5.2f\n", name, threads,
                ours, peer, theirs, ours / theirs);
  } else {
    std::printf("%-26s threads %2d  ZEP %9.1f ms\n", name, threads, ours);
  }
  RowFigures(threads);
}
