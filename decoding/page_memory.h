#pragma once

namespace pdgconv {

// Keeps the large blocks a page needs (the decoded page, the page image, the
// strips) for the next page instead of returning them to the system: fresh
// pages of memory cost more to touch than decoding a page does on some
// machines. Call once, first thing in main. `writerThread`: a second thread
// writes the pages the first decodes; its own passing blocks (bands of
// rows) then come from an arena of their own, so that none is laid between
// two pages' blocks to keep the next page out of the last one's place.
void KeepPageMemoryForReuse(bool writerThread = false);

} // namespace pdgconv
