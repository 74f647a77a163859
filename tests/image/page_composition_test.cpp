// SPDX-License-Identifier: GPL-3.0-or-later
// A page composed a band at a time, as a BMP file's rows are made while they
// are written, against the page composed whole.

#include "image/page_composition.h"
#include "image/raster_image.h"
#include "image/save_file.h"
#include "support/pixels_over.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace pdgconv {
namespace {

TEST(ComposeRows, BandsFromTheBottomUpAreThePageComposedWhole)
{
    std::mt19937 random(5);
    std::vector<ColorEntry> ramp, table;
    for (int i = 0; i < 256; ++i) {
        ramp.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
        table.push_back({std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), 0});
    }
    const std::vector<ColorEntry> two = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    const int width = 37;
    // Heights about a band's edge: one band, a band and a row, several.
    for (const int height : {1, kBandRows - 1, kBandRows, kBandRows + 1, 2 * kBandRows + 77}) {
        std::vector<std::uint8_t> bytes(std::size_t(width * 4 + 3) * std::size_t(height));
        for (auto& b : bytes)
            b = std::uint8_t(random());
        const struct {
            const char* name;
            PagePixels bitmap;
        } layouts[] = {
            {"gray", test::PixelsOver(width, height, 8, bytes, width + 3, ramp)},
            {"palette", test::PixelsOver(width, height, 8, bytes, width, table)},
            {"bilevel", test::PixelsOver(width, height, 1, bytes, 8, two)},
            {"24 bits", test::PixelsOver(width, height, 24, bytes, width * 3 + 1)},
            {"32 bits", test::PixelsOver(width, height, 32, bytes, width * 4)},
        };
        for (const auto& layout : layouts)
            for (const PixelDepth depth : {PixelDepth::Depth24Bit, PixelDepth::Depth256Color}) {
                std::vector<std::uint8_t> banded;
                for (int end = height; end > 0; end -= kBandRows) {
                    const int top = std::max(0, end - kBandRows);
                    const RasterImage rows = ComposeRows(layout.bitmap, top, end - top, depth);
                    banded.insert(banded.end(), rows.Pixels().begin(), rows.Pixels().end());
                }
                const RasterImage whole = ComposePage(layout.bitmap, depth);
                EXPECT_TRUE(std::ranges::equal(banded, whole.Pixels()))
                    << layout.name << ", " << height << " rows, " << BitsPerPixel(depth) << " bits";
            }
    }
}

// The file a page encodes to, written later, is the file SaveBmp writes;
// the page's rows move into it.
TEST(EncodeBmp, GivesTheBytesSaveBmpWrites)
{
    test::TempDir dir;
    for (const PixelDepth depth : {PixelDepth::DepthMonochrome, PixelDepth::Depth256Color, PixelDepth::Depth24Bit}) {
        RasterImage page;
        page.SetDepth(depth);
        page.Resize(45, 7);
        page.Row(3)[0] = 0;
        page.SaveBmp(dir / "saved.bmp");
        EncodedFile file = std::move(page).EncodeBmp();
        EXPECT_TRUE(page.IsEmpty());
        SaveWhole(dir / "encoded.bmp", std::move(file));
        EXPECT_EQ(test::ReadBytes(dir / "encoded.bmp"), test::ReadBytes(dir / "saved.bmp")) << BitsPerPixel(depth);
    }
}

} // namespace
} // namespace pdgconv
