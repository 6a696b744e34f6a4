// Loaded into zep-run by bench/first_touch.py (LD_PRELOAD), so the same program's road can
// be measured with its large planes in 4 KB pages beside the huge pages it asks for: every
// request for huge pages is turned into a refusal of them, and every other advice passes.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

extern "C" int madvise(void* at, size_t bytes, int advice) {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  if (advice == MADV_HUGEPAGE) advice = MADV_NOHUGEPAGE;
#endif
  return int(syscall(SYS_madvise, at, bytes, advice));
}
