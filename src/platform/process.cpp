#include "platform/process.h"

#include <malloc.h>

void ApplyProcessPolicy() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 1);
#endif
}
