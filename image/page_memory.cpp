// SPDX-License-Identifier: GPL-3.0-or-later
#include "page_memory.h"

#include <cstdint>
#include <cstdlib> // defines __GLIBC__ where it applies

#include <sys/mman.h>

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

void* AllocatePageBlock(std::size_t bytes) noexcept
{
    void* block = std::malloc(bytes);
#if defined(MADV_HUGEPAGE)
    // Only the huge pages wholly inside the block: a neighbour's memory is
    // none of ours to change. Advice the system refuses changes nothing.
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    if (block && bytes >= 2 * kHuge) {
        const std::uintptr_t begin = (std::uintptr_t(block) + kHuge - 1) & ~(kHuge - 1);
        const std::uintptr_t end = (std::uintptr_t(block) + bytes) & ~(kHuge - 1);
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
    return block;
}

} // namespace pdgconv
