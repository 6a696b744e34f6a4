#pragma once
// Asking for transparent huge pages on a freshly allocated block before its first touch.
#include <cstdint>

#include <sys/mman.h>

// A plane of a few megabytes comes as fresh 4 KB pages, each faulting on its first touch: on
// a virtual machine those faults can cost more than the work that fills the plane, and
// threads filling it at once queue on them. The whole 2 MB pages inside [x, x + n) are
// asked for as huge pages, so they fault once each; the rest of the block is left alone.
// Measured on a loaded virtual machine (bench/first_touch.py): a road's first touch in 4 KB
// pages cost 2.4 times its CPU in huge pages, and the asking met no synchronous compaction.
// What swings there is the host backing pages the guest had handed back to it, which no
// advice changes: memory given back and asked for again at once cost 0.04-0.09 ms/MB where
// fresh memory cost 0.9-2.3.
// PreferHugePagesOf does the same for a block of bytes.
inline void PreferHugePagesOf(const void* block, uint64_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{1} << 21;
  const uintptr_t at = reinterpret_cast<uintptr_t>(block);
  const uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (at + uintptr_t(bytes)) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}
inline void PreferHugePages(const float* x, int64_t n) {
  PreferHugePagesOf(x, uint64_t(n) * sizeof(float));
}
