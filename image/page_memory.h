// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace pdgconv {

// Keeps the large blocks a page needs (the decoded page, the page image, the
// strips) for the next page instead of returning them to the system: fresh
// pages of memory cost more to touch than decoding a page does on some
// machines. Call once, first thing in main. `writerThread`: a second thread
// writes the pages the first decodes; its own passing blocks (bands of
// rows) then come from an arena of their own, so that none is laid between
// two pages' blocks to keep the next page out of the last one's place.
void KeepPageMemoryForReuse(bool writerThread = false);

// A block of `bytes` for a page's pixels, from malloc (freed with free), or
// nullptr. A large one is backed by huge pages where the system allows it:
// touching fresh memory a small page at a time costs more than decoding into
// it on some machines, and a batch's first pages pay that in full.
void* AllocatePageBlock(std::size_t bytes) noexcept;

} // namespace pdgconv
