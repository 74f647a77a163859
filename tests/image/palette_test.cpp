// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/palette.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <tuple>

namespace pdgconv {
namespace {

int Distance(const ColorEntry& c, int r, int g, int b)
{
    // The root is left out, since squares put distances in the same order. The largest value,
    // black against white, is 3 * 255 * 255 = 195075.
    return (c.red - r) * (c.red - r) + (c.green - g) * (c.green - g) + (c.blue - b) * (c.blue - b);
}

TEST(Palette, HoldsBlackWhiteAnd256DistinctColours)
{
    const auto& palette = Palette256();
    std::set<std::tuple<int, int, int>> colours;
    for (const ColorEntry& c : palette) {
        EXPECT_EQ(c.reserved, 0);
        colours.emplace(c.red, c.green, c.blue);
    }
    // The set drops repeated colours, so a size of 256 means that no two of the entries are alike.
    EXPECT_EQ(colours.size(), 256u);
    EXPECT_TRUE(colours.count({0, 0, 0}));
    EXPECT_TRUE(colours.count({255, 255, 255}));
}

TEST(Palette, EveryEntryMapsToItself)
{
    const auto& palette = Palette256();
    for (int i = 0; i < 256; ++i) {
        const ColorEntry& c = palette[std::size_t(i)];
        // Demanding the index itself, not just an equal colour, is sound because the entries are
        // distinct: distance 0 belongs to one entry alone.
        EXPECT_EQ(NearestPaletteIndex(c.red, c.green, c.blue), i) << "entry " << i;
    }
}

// The row mapping (the vectorised path) and the one-pixel mapping against a
// search over all 256 entries: a grid through the whole cube, and every
// colour near the gray diagonal, where the cube and the grays compete.
TEST(Palette, NearestEntryMatchesAFullSearch)
{
    std::vector<std::uint8_t> bgr;
    auto add = [&](int r, int g, int b) {
        bgr.push_back(std::uint8_t(b));
        bgr.push_back(std::uint8_t(g));
        bgr.push_back(std::uint8_t(r));
    };
    // The steps give 52 reds, 86 greens and 37 blues, 165464 colours in all. Red and green reach
    // 255, blue stops at 252.
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 7)
                add(r, g, b);
    for (int v = 0; v < 256; ++v)
        for (int dg = -12; dg <= 12; ++dg)
            for (int db = -12; db <= 12; ++db)
                if (v + dg >= 0 && v + dg < 256 && v + db >= 0 && v + db < 256)
                    add(v, v + dg, v + db);
    const int count = int(bgr.size() / 3);
    // The extra byte holds a mark that the mapping has to leave alone.
    std::vector<std::uint8_t> indexes(std::size_t(count) + 1, 0xEE);
    MapBgrRowToPalette(bgr.data(), indexes.data(), count);
    EXPECT_EQ(indexes.back(), 0xEE) << "wrote past the row";

    const auto& palette = Palette256();
    for (int i = 0; i < count; ++i) {
        const int b = bgr[std::size_t(3 * i)], g = bgr[std::size_t(3 * i + 1)], r = bgr[std::size_t(3 * i + 2)];
        int best = 1 << 30;
        for (const ColorEntry& c : palette)
            best = std::min(best, Distance(c, r, g, b));
        const std::uint8_t index = indexes[std::size_t(i)];
        // Distances are compared, not indexes, because two entries may lie equally near a colour
        // and the search does not say which one wins. The check after it then holds both mappings
        // to the same choice.
        ASSERT_EQ(Distance(palette[index], r, g, b), best) << "colour " << r << "," << g << "," << b;
        ASSERT_EQ(NearestPaletteIndex(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)), index);
    }
}

TEST(Palette, EveryGrayMapsToTheNearestGray)
{
    const auto& palette = Palette256();
    for (int v = 0; v < 256; ++v) {
        const ColorEntry& c = palette[NearestPaletteIndex(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v))];
        EXPECT_EQ(c.red, c.green);
        EXPECT_EQ(c.green, c.blue);
        // The nearest gray may differ from the level asked for by up to three steps, but it has to
        // be a gray, with its three channels equal.
        EXPECT_LE(std::abs(c.red - v), 3) << "gray " << v;
    }
}

TEST(Palette, RowMappingReadsBlueGreenRed)
{
    // Three pixels of three bytes: pure red, pure blue, and red 99 with green 200 and blue 12.
    // Read in the opposite order, the first two would change places.
    const std::uint8_t bgr[] = {0, 0, 255, 255, 0, 0, 12, 200, 99};
    std::uint8_t indexes[3] = {};
    MapBgrRowToPalette(bgr, indexes, 3);
    EXPECT_EQ(indexes[0], NearestPaletteIndex(255, 0, 0));
    EXPECT_EQ(indexes[1], NearestPaletteIndex(0, 0, 255));
    EXPECT_EQ(indexes[2], NearestPaletteIndex(99, 200, 12));
}

} // namespace
} // namespace pdgconv
