// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/page_memory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace pdgconv {
namespace {

// The VmFlags of the mapping that holds `address`, from /proc/self/smaps.
std::string FlagsOfMappingAt(std::uintptr_t address)
{
    // The kernel lists a mapping as a header line with its address range, then its attribute
    // lines, so inside remembers whether the latest header's range held the address until the
    // VmFlags line comes.
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        // A header has its first space before its first colon, which stands in the device number;
        // an attribute line such as Size: has the colon first and fails here.
        if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            inside = from <= address && address < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

TEST(PageBlock, ALargeBlockIsBackedByHugePagesWhollyInsideIt)
{
    // Where the system has no huge pages for such memory, the advice is refused.
    void* probe = ::mmap(nullptr, 4 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool advisable = ::madvise(probe, 4 << 20, MADV_HUGEPAGE) == 0;
    ::munmap(probe, 4 << 20);
    if (!advisable)
        GTEST_SKIP() << "no huge pages for anonymous memory here";

    constexpr std::size_t kBytes = 9 << 20;
    const std::unique_ptr<void, decltype(&std::free)> block(AllocatePageBlock(kBytes), &std::free);
    ASSERT_NE(block, nullptr);
    std::memset(block.get(), 0xA5, kBytes); // all of it ours to write
    constexpr std::uintptr_t kHuge = 2 << 20;
    const auto begin = std::uintptr_t(block.get());
    // Both ends are rounded inward, to huge pages that lie whole in the block. With begin at 3 MiB
    // the block ends at 12 MiB, firstHuge is 4 MiB and lastHuge 10 MiB; the probes fall at 4 MiB,
    // 6 MiB + 4096 and the byte before 12 MiB.
    const std::uintptr_t firstHuge = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t lastHuge = ((begin + kBytes) & ~(kHuge - 1)) - kHuge;
    for (const std::uintptr_t at : {firstHuge, firstHuge + kHuge + 4096, lastHuge + kHuge - 1})
        EXPECT_NE(FlagsOfMappingAt(at).find(" hg"), std::string::npos) << std::hex << at;
}

} // namespace
} // namespace pdgconv
