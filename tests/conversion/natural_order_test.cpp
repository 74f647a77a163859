// SPDX-License-Identifier: GPL-3.0-or-later
// The order a book's pages are read in: numbers as numbers.

#include "conversion/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace pdgconv {
namespace {

TEST(NaturalOrder, PutsPagesInTheOrderAReaderReadsThem)
{
    const std::vector<std::string> ordered = {
        "",          "0.pdg",      "1.pdg",      "2.pdg",     "02.pdg",    "10.pdg",     "000010.pdg",
        "99.pdg",    "100.pdg",    "a.pdg",      "a1.pdg",    "a2.pdg",    "a2b.pdg",    "a10.pdg",
        "cov.pdg",   "cov001.pdg", "cov002.pdg", "page 9",    "page 10",   "\xB7\xE2.pdg", "\xC3\xE6.pdg",
    };
    for (std::size_t i = 0; i < ordered.size(); ++i)
        for (std::size_t j = 0; j < ordered.size(); ++j)
            EXPECT_EQ(NaturallyBefore(ordered[i], ordered[j]), i < j) << "'" << ordered[i] << "' and '" << ordered[j] << "'";
    // Numbers past any machine word are still numbers.
    EXPECT_TRUE(NaturallyBefore("p99999999999999999999999", "p100000000000000000000000"));
    // A sort by it gives the order back from any shuffle.
    std::vector<std::string> shuffled = ordered;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::sort(shuffled.begin(), shuffled.end(), [](const std::string& a, const std::string& b) { return NaturallyBefore(a, b); });
    EXPECT_EQ(shuffled, ordered);
}

} // namespace
} // namespace pdgconv
