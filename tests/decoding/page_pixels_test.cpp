// SPDX-License-Identifier: GPL-3.0-or-later
// The decoded page's own pixel type: turning and mirroring at every depth,
// and what counts as the same pixels.

#include "decoding/decoding_steps.h"
#include "image/page_pixels.h"

#include <gtest/gtest.h>

#include <random>

namespace pdgconv {
namespace {

// A page whose pixel (x, y) is `level(x, y)`, in `layout`: each level as a
// bit, a level, an index into a gray table, or a colour of three.
template <typename Level>
PagePixels Page(int width, int height, PixelLayout layout, Level level)
{
    PagePixels page = PagePixels::New(width, height, layout);
    page.Fill(0xA5); // what a row holds past its pixels is no pixel
    if (layout == PixelLayout::Mono)
        page.SetColorTable({kBlack, kWhite});
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = page.Row(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t v = level(x, y);
            switch (layout) {
            case PixelLayout::Mono:
                row[x >> 3] = std::uint8_t(v ? row[x >> 3] | 0x80 >> (x & 7) : row[x >> 3] & ~(0x80 >> (x & 7)));
                break;
            case PixelLayout::Bgr24: row[3 * x] = v, row[3 * x + 1] = std::uint8_t(v ^ 1), row[3 * x + 2] = std::uint8_t(v ^ 2); break;
            case PixelLayout::Bgrx32: row[4 * x] = v, row[4 * x + 1] = std::uint8_t(v ^ 1), row[4 * x + 2] = std::uint8_t(v ^ 2); break;
            default: row[x] = v; break;
            }
        }
    }
    return page;
}

// The level of (x, y) in a page Page() made.
std::uint8_t LevelAt(const PagePixels& page, int x, int y)
{
    const std::uint8_t* row = page.Row(y);
    switch (page.Layout()) {
    case PixelLayout::Mono: return row[x >> 3] & (0x80 >> (x & 7)) ? 255 : 0;
    case PixelLayout::Bgr24: return row[3 * x];
    case PixelLayout::Bgrx32: return row[4 * x];
    default: return row[x];
    }
}

// Where the stored pixel (x, y) of a w x h page lies once upright, for each
// orientation as TIFF numbers them.
std::pair<int, int> Upright(int orientation, int x, int y, int w, int h)
{
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {h - 1 - y, x};
    case 7: return {h - 1 - y, w - 1 - x};
    case 8: return {y, w - 1 - x};
    default: return {x, y};
    }
}

TEST(PagePixels, EveryOrientationComesUprightAtEveryDepth)
{
    std::mt19937 random(7);
    const int w = 13, h = 6; // neither on a byte's edge at 1 bit
    std::vector<std::uint8_t> levels(std::size_t(w * h));
    for (std::uint8_t& v : levels)
        v = random() % 2 ? 255 : std::uint8_t(random() % 255);
    const auto stored = [&](int x, int y) { return levels[std::size_t(y * w + x)]; };
    for (const PixelLayout layout : {PixelLayout::Mono, PixelLayout::Gray8, PixelLayout::Bgr24, PixelLayout::Bgrx32})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE("layout " + std::to_string(int(layout)) + ", orientation " + std::to_string(orientation));
            const PagePixels page = detail::Oriented(Page(w, h, layout, stored), orientation);
            const bool turned = orientation >= 5;
            ASSERT_EQ(page.Width(), turned ? h : w);
            ASSERT_EQ(page.Height(), turned ? w : h);
            EXPECT_EQ(page.Layout(), layout);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const auto [ux, uy] = Upright(orientation, x, y, w, h);
                    const std::uint8_t want = layout == PixelLayout::Mono ? (stored(x, y) ? 255 : 0) : stored(x, y);
                    ASSERT_EQ(LevelAt(page, ux, uy), want) << "stored " << x << "," << y;
                }
        }
}

TEST(PagePixels, TheSamePixelsWhateverLiesPastThem)
{
    const auto level = [](int x, int y) { return std::uint8_t((x * 7 + y) % 2 ? 255 : 0); };
    for (const PixelLayout layout : {PixelLayout::Mono, PixelLayout::Gray8, PixelLayout::Bgrx32}) {
        SCOPED_TRACE(int(layout));
        PagePixels a = Page(13, 3, layout, level), b = Page(13, 3, layout, level);
        // Past the last pixel, and the unused byte of a 32-bit pixel.
        b.Row(1)[b.Stride() - 1] ^= 0xFF;
        if (layout == PixelLayout::Mono)
            b.Row(2)[1] ^= 0x07;
        if (layout == PixelLayout::Bgrx32)
            b.Row(0)[3] ^= 0xFF;
        EXPECT_TRUE(a == b);
        // One pixel that differs does count.
        b.Row(2)[layout == PixelLayout::Bgrx32 ? 4 * 12 : layout == PixelLayout::Mono ? 1 : 12] ^= 0x08;
        EXPECT_FALSE(a == b);
    }
}

} // namespace
} // namespace pdgconv
