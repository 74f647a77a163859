#pragma once

namespace pdgconv {

// Keeps the large blocks a page needs (the decoded page, the page image, the
// strips) for the next page instead of returning them to the system: fresh
// pages of memory cost more to touch than decoding a page does on some
// machines. Call once, first thing in main.
void KeepPageMemoryForReuse();

} // namespace pdgconv
