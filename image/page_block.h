#pragma once

#include <cstddef>

namespace pdgconv {

// A block of `bytes` for a page's pixels, from malloc (freed with free), or
// nullptr. A large one is backed by huge pages where the system allows it:
// touching fresh memory a small page at a time costs more than decoding into
// it on some machines, and a batch's first pages pay that in full.
void* AllocatePageBlock(std::size_t bytes) noexcept;

} // namespace pdgconv
