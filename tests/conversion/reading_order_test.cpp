// SPDX-License-Identifier: GPL-3.0-or-later
// The order a PDG book's pages are read in: its parts in order, by their
// names' prefixes, natural order within each.

#include "conversion/reading_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pdgconv {
namespace {

// The names in reading order, from names given in any order.
std::vector<std::string> Read(std::vector<std::string> names, std::vector<BookPart>* parts = nullptr)
{
    std::shuffle(names.begin(), names.end(), std::mt19937(11));
    const std::vector<std::string_view> views(names.begin(), names.end());
    const ReadingOrder reading = ReadingOrderOf(views);
    std::vector<std::string> read;
    for (const std::size_t i : reading.order)
        read.push_back(names[i]);
    if (parts)
        *parts = reading.parts;
    return read;
}

TEST(ReadingOrder, PutsABooksPartsInTheOrderTheyAreRead)
{
    const std::vector<std::string> book = {
        "cov001.pdg", "bok001.pdg", "leg001.pdg", "FOW001.pdg", "fow002.pdg", "!00001.pdg", "!00002.pdg",
        "1.pdg",      "2.pdg",      "10.pdg",     "000011.pdg", "notes.pdg",  "att001.pdg", "bac001.pdg",
        "cov002.pdg",
    };
    std::vector<BookPart> parts;
    EXPECT_EQ(Read(book, &parts), book);
    using P = BookPart;
    EXPECT_EQ(parts, (std::vector<P>{P::Cover, P::TitlePage, P::Copyright, P::Preface, P::Preface, P::Contents,
                                     P::Contents, P::Body, P::Body, P::Body, P::Body, P::Other, P::Appendix,
                                     P::BackCover, P::BackCover}));
}

// Within a part: natural order of the names without their extension and
// without regard to case; numbered pages alone come out in natural order.
TEST(ReadingOrder, WithinAPartIsNaturalOrderOfTheNames)
{
    EXPECT_EQ(Read({"1.pdg", "1.5.pdg", "a1.pdg", "A1.pdg", "a2.pdg", "A10.pdg"}),
              (std::vector<std::string>{"1.pdg", "1.5.pdg", "A1.pdg", "a1.pdg", "a2.pdg", "A10.pdg"}));
    std::vector<std::string> numbered;
    for (int i = 1; i <= 120; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%06d.pdg", i);
        numbered.push_back(name);
    }
    EXPECT_EQ(Read(numbered), numbered);
    EXPECT_EQ(Read({"cov002.pdg", "cov001.pdg"}), (std::vector<std::string>{"cov001.pdg", "cov002.pdg"}))
        << "the first cover page opens the book, the other closes it";
}

} // namespace
} // namespace pdgconv
