// zep-fitsdecode MEMORY SECONDS FILE: opens and decodes the first image of the FITS file
// FILE for the program, which runs it in a process of its own because the library's set-up
// of tile-compressed images crashes on hostile headers and its tile decoders on damaged
// tiles. Before it opens the file it limits itself: no core file, and what opening needs
// (512 MB of address space beyond what it holds at start, 10 seconds of processor time,
// which cover the headers and the table's rows it holds); once the image's size is known,
// what decoding it needs. MEMORY bytes and SECONDS are the ceilings of both, and the limits it
// inherits are the ceilings of all: it only ever lowers a limit. The image goes to standard
// output in the form ReadFits checks; a decoder that cannot set itself up sends its reason
// instead (WriteDecoderFailure).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "fileio/fitsdecoder.h"

namespace {
bool ParseCount(const char* text, uint64_t& value) {
  const char* end = text + std::strlen(text);
  const auto [rest, error] = std::from_chars(text, end, value);
  return error == std::errc() && rest == end && rest != text;
}

// A figure of this process's memory (VmSize: its address space, VmData: its private
// writable part) in bytes; 0 when unknown. Measured rather than assumed, as a sanitizer
// build reserves terabytes at start.
uint64_t Held(const std::string& figure) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    uint64_t kb = 0;
    if (line.rfind(figure + ":", 0) == 0) {
      const size_t at = line.find_first_not_of(" \t", figure.size() + 1);
      const size_t stop = line.find(' ', at);
      if (at != std::string::npos &&
          std::from_chars(line.data() + at, line.data() + std::min(stop, line.size()), kb).ec ==
              std::errc()) {
        return kb * 1024u;
      }
    }
  }
  return 0;
}

// The ceilings, and what this process held at start, of the address space and the data.
uint64_t memoryCeiling = 0, secondsCeiling = 0;
uint64_t held[2] = {0, 0};
constexpr int kMemoryLimits[2] = {RLIMIT_AS, RLIMIT_DATA};

// Why the last limit could not be set, for the program's message.
std::string limitFailure;

// Lowers a limit to soft and hard, each no higher than the hard limit this process already
// has: an unprivileged process cannot raise its hard limits, and the user's own (ulimit -v,
// -d, -t) may well be lower than ours. The soft limit may rise up to that hard one.
bool Limit(int resource, const char* what, uint64_t soft, uint64_t hard) {
  rlimit now{};
  if (getrlimit(resource, &now) == 0) {
    // RLIM_INFINITY is the largest value, so no limit stays none.
    const rlim_t top = std::min<rlim_t>(rlim_t(hard), now.rlim_max);
    const rlimit r{std::min<rlim_t>(rlim_t(soft), top), top};
    if (setrlimit(resource, &r) == 0) return true;
  }
  limitFailure = std::string("it cannot limit its ") + what + ": " + std::strerror(errno);
  return false;
}

// Sets the limits of a job of memory bytes and seconds, within the ceilings. The data
// limit also holds where a sanitizer's allocator maps memory into space it reserved at
// start, which the address space limit does not see.
bool LimitTo(uint64_t memory, uint64_t seconds) {
  const auto beyond = [](uint64_t start, uint64_t bytes) {
    return bytes > UINT64_MAX / 2 - start ? UINT64_MAX / 2 : start + bytes;
  };
  static const char* const kWhat[2] = {"address space", "data"};
  for (int k = 0; k < 2; ++k) {
    if (!Limit(kMemoryLimits[k], kWhat[k], beyond(held[k], std::min(memory, memoryCeiling)),
               beyond(held[k], memoryCeiling))) {
      return false;
    }
  }
  return Limit(RLIMIT_CPU, "processor time", std::min(seconds, secondsCeiling), secondsCeiling + 1);
}

// What opening a file needs, and what decoding an image of samples needs besides: the
// library holds a tile, at most the image, in buffers of up to 8 bytes a sample, and a
// million samples a second is far below any decoder's speed, sanitizers included.
constexpr uint64_t kOpeningMemory = uint64_t(512) << 20, kOpeningSeconds = 10;

uint64_t Sum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Should the limits not rise, decoding fails on them, and the program says so.
void Opened(uint64_t samples) {
  LimitTo(Sum(kOpeningMemory, std::min(samples, UINT64_MAX / 48) * 24u),
          kOpeningSeconds + samples / 1000000u);
}

// Says why this decoder could not set itself up, and ends.
[[noreturn]] void CannotStart(const std::string& reason) {
  WriteDecoderFailure(STDOUT_FILENO, reason);
  _exit(2);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || !ParseCount(argv[1], memoryCeiling) || !ParseCount(argv[2], secondsCeiling) ||
      secondsCeiling == 0 || secondsCeiling > 1000000) {
    CannotStart("its arguments are not MEMORY SECONDS FILE");
  }
  // Ends with the program rather than outliving it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  held[0] = Held("VmSize");
  held[1] = Held("VmData");
  if (held[0] == 0 || held[1] == 0) {
    CannotStart("it cannot read its memory use in /proc/self/status");
  }
  if (!LimitTo(kOpeningMemory, kOpeningSeconds) || !Limit(RLIMIT_CORE, "core files", 0, 0)) {
    CannotStart(limitFailure);
  }
  const bool written = WriteDecodedFits(argv[3], STDOUT_FILENO, Opened);
  // Nothing is torn down: the process ends here, and a sanitizer build's leak check would
  // take the library's leaks on damaged tiles for a failure.
  _exit(written ? 0 : 1);
}
