#include "page_block.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace pdgconv {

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
