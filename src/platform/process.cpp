#include "platform/process.h"

#include <malloc.h>

#include <cstdlib>

void ApplyProcessPolicy() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 1);
  // The allocator maps every block of 128 KB or more, and trims the heap's top above that
  // much, until a mapped block is freed: that raises the first threshold to the block's
  // size and the second to twice it. Until the first large plane went, a library that asks
  // for a few hundred KB and frees them again every call paid a mapping, or a growth and a
  // trim, each time: zlib, once a tile inside the FITS library, made a 640 x 480 compressed
  // save spend 0.2 s in system calls. One mapped block of 1 MB freed now sets them as a
  // first plane would (one of 4 MB kept 2-3 MB more of a small picture's road resident);
  // the allocator still moves them as it does, and the explicit trims give memory back.
  void* volatile primer = std::malloc(size_t(1) << 20);
  std::free(primer);
#endif
}
