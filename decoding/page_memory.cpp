#include "page_memory.h"

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pdgconv {

void KeepPageMemoryForReuse(bool writerThread)
{
#if defined(__GLIBC__)
    // Blocks below this come from the heap and are reused, not mapped afresh.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // Free memory at the top of the heap is kept up to this much.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // The decoding thread allocates what the main thread frees: one arena
    // lets each page reuse the last one's memory.
    mallopt(M_ARENA_MAX, writerThread ? 2 : 1);
#else
    (void)writerThread;
#endif
}

} // namespace pdgconv
