// SPDX-License-Identifier: GPL-3.0-or-later
// How pdgconv-cli shows names, and how many workers it starts.

#include "cli/display.h"
#include "cli/resources.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace pdgconv::cli {
namespace {

TEST(Display, TerminalSeesNoControlCharacters)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain/000001.pdg", "plain/000001.pdg"},
        {"a\nb", "a\\nb"},
        {"clear\033[2J\033[H", "clear\\033[2J\\033[H"},
        {"bell\a tab\t cr\r del\x7f", "bell\\007 tab\\t cr\\r del\\177"},
        {"back\\slash", "back\\\\slash"},
        {"Seite äöü 页", "Seite äöü 页"},                 // valid UTF-8 is shown as it is
        {"bad \xff\xfe end", "bad \\377\\376 end"},       // bytes that are no UTF-8
        {"csi \xc2\x9b" "2J", "csi \\302\\2332J"},        // a C1 control, as UTF-8
        {"cut \xe4\xb8", "cut \\344\\270"},               // a sequence cut short
        {"overlong \xc0\xaf", "overlong \\300\\257"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(ForTerminal(text), shown) << text;
}

TEST(Resources, WorkersFitTheMemory)
{
    const std::int64_t gib = std::int64_t(1) << 30;
    EXPECT_EQ(WorkersThatFit(8, 2 * gib, 20 * gib), 8);
    EXPECT_EQ(WorkersThatFit(1024, 2 * gib, 20 * gib), 10);
    EXPECT_EQ(WorkersThatFit(4, 2 * gib, gib), 1) << "one at least, however little is free";
    EXPECT_EQ(WorkersThatFit(4, 2 * gib, -1), 4) << "unknown memory: no cap";
    EXPECT_GT(AvailableMemory(), 0);
}

TEST(Resources, ProcessorsAreThoseThisProcessMayRunOn)
{
    const std::string counted = test::RunInChild([] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            return std::string("cannot set affinity");
        return std::to_string(UsableProcessors());
    });
    EXPECT_EQ(counted, "1");
    EXPECT_GE(UsableProcessors(), 1);
}

} // namespace
} // namespace pdgconv::cli
