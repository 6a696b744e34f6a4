#pragma once
// The timing and the report lines of the benchmarks that run beside a peer tool in one
// program. Every measurement carries its own figures: the wall time, the user and the
// system CPU apart (system time is mostly the kernel clearing fresh pages) and the peak
// resident memory while it ran; a row prints those of its own work, whenever it is printed,
// beside the fresh-memory probe's figure to read them against.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// What one stretch of work took. Times in milliseconds, memory in megabytes; wall 0 is a
// measurement not taken (a peer that is missing or failed).
struct Times {
  double wall = 0, user = 0, system = 0, cpu = 0;  // cpu = user + system
  // The peak resident size while the work ran, and how far it rose over what was resident
  // when it began (for a command: its own process's peak, all of it new; -1 where it could
  // not be measured).
  double peak = 0, rise = 0;
};

// Whose CPU a measurement counts: the process's (every thread's), or the calling thread's
// alone, the steadier figure where the call runs on that one thread.
enum class CpuOf { kProcess, kThread };

namespace peerline {
inline double Ms(const timeval& t) { return 1e3 * double(t.tv_sec) + 1e-3 * double(t.tv_usec); }

// VmRSS or VmHWM of this process from /proc/self/status, in MB; 0 when unreadable.
inline double StatusMB(const char* field) {
  double mb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, field, n) == 0) {
        mb = std::strtod(line + n + 1, nullptr) * 1024 / 1e6;  // kB
        break;
      }
    }
    std::fclose(f);
  }
  return mb;
}

// Sets the process's peak resident size back to what is resident now, so that the peak
// read after the work is the work's; where the kernel refuses, the peak stays the
// process's so far, which can only overstate.
inline void ResetPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
}  // namespace peerline

// The wall, user and system time and the peak memory of one run of work.
inline Times Timed(const std::function<void()>& work, CpuOf who = CpuOf::kProcess) {
  peerline::ResetPeak();
  const double before = peerline::StatusMB("VmRSS:");
  const int scope = who == CpuOf::kThread ? RUSAGE_THREAD : RUSAGE_SELF;
  rusage u0{}, u1{};
  getrusage(scope, &u0);
  const auto t0 = std::chrono::steady_clock::now();
  work();
  const auto t1 = std::chrono::steady_clock::now();
  getrusage(scope, &u1);
  Times t;
  t.wall = std::chrono::duration<double, std::milli>(t1 - t0).count();
  t.user = peerline::Ms(u1.ru_utime) - peerline::Ms(u0.ru_utime);
  t.system = peerline::Ms(u1.ru_stime) - peerline::Ms(u0.ru_stime);
  t.cpu = t.user + t.system;
  t.peak = peerline::StatusMB("VmHWM:");
  t.rise = std::max(0.0, t.peak - before);
  return t;
}

// The best of several measurements of the same work: the shortest wall time, the CPU
// figures of the run that took the least CPU (on a busy machine the steadier), and the
// largest peak (what the work needs).
inline void KeepBest(Times& best, const Times& t) {
  if (best.wall <= 0) {
    best = t;
    return;
  }
  best.wall = std::min(best.wall, t.wall);
  if (t.cpu < best.cpu) {
    best.user = t.user;
    best.system = t.system;
    best.cpu = t.cpu;
  }
  best.peak = std::max(best.peak, t.peak);
  best.rise = std::max(best.rise, t.rise);
}

// The best of `runs` runs of work; prepare runs untimed before each.
inline Times Best(int runs, const std::function<void()>& prepare, const std::function<void()>& work,
                  CpuOf who = CpuOf::kProcess) {
  Times best;
  for (int r = 0; r < runs; ++r) {
    prepare();
    KeepBest(best, Timed(work, who));
  }
  return best;
}

// A shell command run as a process of its own; ok says whether it exited with 0. Its CPU
// is the kernel's account of it (its waited-for children included). Its peak resident size
// comes from GNU time (Debian package time), which starts it from a small process of its
// own: a process started straight from this one would count this one's size at its start
// as its peak. Without GNU time the peak is not measured (-1).
inline Times Command(const std::string& command, bool* ok = nullptr) {
  char peakFile[] = "/tmp/zep-bench-peak-XXXXXX";
  const int fd = mkstemp(peakFile);
  if (fd >= 0) close(fd);
  const bool gnuTime = fd >= 0 && access("/usr/bin/time", X_OK) == 0;
  std::vector<const char*> argv;
  if (gnuTime) argv = {"time", "-f", "%M", "-o", peakFile};
  for (const char* a : {"sh", "-c", command.c_str()}) argv.push_back(a);
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  rusage u{};
  const auto t0 = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, gnuTime ? "/usr/bin/time" : "/bin/sh", nullptr, nullptr,
                  const_cast<char* const*>(argv.data()), environ) == 0) {
    while (wait4(pid, &status, 0, &u) < 0 && errno == EINTR) {
    }
  }
  const auto t1 = std::chrono::steady_clock::now();
  if (ok) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  Times t;
  t.wall = std::chrono::duration<double, std::milli>(t1 - t0).count();
  t.user = peerline::Ms(u.ru_utime);
  t.system = peerline::Ms(u.ru_stime);
  t.cpu = t.user + t.system;
  t.peak = t.rise = -1;
  if (fd >= 0) {
    // The last line: GNU time puts a line about a failed exit before it.
    if (FILE* f = std::fopen(peakFile, "r")) {
      char line[256];
      double kb = -1;
      while (std::fgets(line, sizeof line, f)) std::sscanf(line, "%lf", &kb);
      if (kb >= 0) t.peak = t.rise = kb * 1024 / 1e6;
      std::fclose(f);
    }
    unlink(peakFile);
  }
  return t;
}

// The best of `runs` runs of a command; a measurement not taken (wall 0) when one fails.
inline Times BestCommand(int runs, const std::string& command) {
  Times best;
  for (int r = 0; r < runs; ++r) {
    bool ok = false;
    const Times t = Command(command, &ok);
    if (!ok) return {};
    KeepBest(best, t);
  }
  return best;
}

namespace peerline {
// a's times plus `sign` times b's, with the larger peak and rise.
inline Times Add(const Times& a, const Times& b, double sign) {
  Times t = a;
  t.wall += sign * b.wall;
  t.user += sign * b.user;
  t.system += sign * b.system;
  t.cpu += sign * b.cpu;
  t.peak = std::max(a.peak, b.peak);
  t.rise = std::max(a.rise, b.rise);
  return t;
}
}  // namespace peerline

// The figures of work less those of a part of it measured alone (a peer's reading and
// writing of its files): the times subtracted, the larger peak kept.
inline Times Less(const Times& work, const Times& part) { return peerline::Add(work, part, -1); }

// The figures of two parts of one job measured apart: the times added, the larger peak.
inline Times Plus(const Times& a, const Times& b) { return peerline::Add(a, b, 1); }

// A measurement's times multiplied by factor (a share of it: one iteration of many), the
// peak kept.
inline Times Scaled(Times t, double factor) {
  t.wall *= factor;
  t.user *= factor;
  t.system *= factor;
  t.cpu *= factor;
  return t;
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

// A measurement's own figures beside its wall time, as a row prints them.
inline std::string Figures(const Times& t) {
  if (t.wall <= 0) return "not run";
  char text[160];
  if (t.peak < 0) {
    std::snprintf(text, sizeof text, "user %.1f ms system %.1f ms peak not measured", t.user,
                  t.system);
  } else {
    std::snprintf(text, sizeof text, "user %.1f ms system %.1f ms peak %.0f MB (+%.0f)", t.user,
                  t.system, t.peak, t.rise);
  }
  return text;
}

// A measurement named as a row's figures name it.
struct Named {
  const char* name;
  Times times;
};

// The line under a row: the figures of each measurement that was taken, then the
// fresh-memory probe's figure on the row's thread count.
inline void RowFigures(int threads, std::initializer_list<Named> measured) {
  std::string text;
  for (const Named& m : measured) {
    if (m.times.wall > 0) text += std::string(m.name) + " " + Figures(m.times) + "; ";
  }
  std::printf("%-26s   %sfresh memory %.3f ms/MB\n", "", text.c_str(), FreshMsPerMB(threads));
}

// The common line: ours, named ZEP, and a peer's when it ran.
inline void RowFigures(int threads, const Times& ours, const char* peer = "",
                       const Times& theirs = {}) {
  RowFigures(threads, {{"ZEP", ours}, {peer, theirs}});
}

// What a row compares: the wall times (the whole road, or a call where the time a user
// waits is the point) or the CPU times (a call alone, where a peer's fresh result array
// would otherwise flatter us, or a busy machine makes the wall time unsteady).
enum class By { kWall, kCpu };

// The comparison of a row: ours, the peer's (when it ran) and the ratio ours / peer (below
// 1 we are faster), by wall or by CPU time.
inline void Compare(const char* name, int threads, const Times& ours, const char* peer,
                    const Times& theirs, By by) {
  const bool cpu = by == By::kCpu;
  const double a = cpu ? ours.cpu : ours.wall, b = cpu ? theirs.cpu : theirs.wall;
  const char* what = cpu ? "CPU" : "ZEP";
  if (theirs.wall > 0) {
    std::printf("%-26s threads %2d  %s %9.1f ms   %-22s %9.1f ms   ratio %5.2f\n", name, threads,
                what, a, peer, b, a / b);
  } else {
    std::printf("%-26s threads %2d  %s %9.1f ms\n", name, threads, what, a);
  }
}

// A row: its comparison, then the figures of both.
inline void Line(const char* name, int threads, const Times& ours, const char* peer,
                 const Times& theirs, By by = By::kWall) {
  Compare(name, threads, ours, peer, theirs, by);
  RowFigures(threads, ours, peer, theirs);
}

// A measurement a peer script printed as "[NAME ]times WALL USER SYSTEM PEAK RISE"
// (milliseconds and megabytes: bench/rowfigures.py's machine()), its name, if any, into
// name; false when the line is not one.
inline bool ReadTimes(const char* line, Times& t, std::string* name = nullptr) {
  const char* at = std::strncmp(line, "times ", 6) == 0 ? line : std::strstr(line, " times ");
  if (at == nullptr) return false;
  if (at != line) ++at;
  Times read;
  if (std::sscanf(at, "times %lf %lf %lf %lf %lf", &read.wall, &read.user, &read.system, &read.peak,
                  &read.rise) != 5) {
    return false;
  }
  read.cpu = read.user + read.system;
  t = read;
  if (name) name->assign(line, size_t(std::max<std::ptrdiff_t>(0, at - line - 1)));
  return true;
}
