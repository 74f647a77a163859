// SPDX-License-Identifier: GPL-3.0-or-later
// The one step between a decoded page and a writer: the cheapest form the
// writer takes, with the pixels composing the page at that form gives.

#include "base/error.h"
#include "conversion/page_preparation.h"
#include "image/page_composition.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace pdgconv {
namespace {

// Makes a page of noise. The seed is fixed, so two calls with the same layout and table give the
// same page, which lets a test prepare one and compose the other.
PagePixels Decoded(PixelLayout layout, std::vector<Argb> table = {})
{
    // The height is over one band, so reading by bands has to cross into a second one. The width
    // of 301 leaves a 1-bit row with 5 bits in its last byte.
    PagePixels page = PagePixels::New(301, kBandRows + 40, layout);
    std::mt19937 random(5);
    // The whole stride is filled, so any padding holds noise too and would show if it were taken
    // for pixels.
    for (int y = 0; y < page.Height(); ++y)
        for (std::size_t i = 0; i < page.Stride(); ++i)
            page.Row(y)[i] = std::uint8_t(random());
    page.SetColorTable(std::move(table));
    return page;
}

// The page's rows, top first, without their padding.
std::vector<std::uint8_t> RowsOf(const PreparedPage& page)
{
    // Rounded up to whole bytes: 301 pixels take 38 bytes at 1 bit and 903 at 24 bits.
    const std::size_t rowBytes = (std::size_t(page.Width()) * std::size_t(BitsPerPixel(page.Form())) + 7) / 8;
    std::vector<std::uint8_t> bytes;
    // The rows come in bands, each with its own count, and are joined here into one run that can
    // be compared with a composed page.
    page.ReadRows(RowOrder::TopFirst, [&](const RowBand& rows) {
        for (std::int32_t i = 0; i < rows.count; ++i)
            bytes.insert(bytes.end(), rows.Row(i), rows.Row(i) + rowBytes);
    });
    return bytes;
}

// The same bytes from a composed page. It must have a depth, since the optional is read without a
// check.
std::vector<std::uint8_t> RowsOf(const RasterImage& page)
{
    const std::size_t rowBytes = (std::size_t(page.Width()) * std::size_t(BitsPerPixel(*page.Depth())) + 7) / 8;
    std::vector<std::uint8_t> bytes;
    for (std::int32_t y = 0; y < page.Height(); ++y)
        bytes.insert(bytes.end(), page.Row(y).begin(), page.Row(y).begin() + std::ptrdiff_t(rowBytes));
    return bytes;
}

// Entry v is gray level v, so an indexed page with this table has its gray values as its indices.
// All 256 entries are needed because the noise uses any byte as an index.
std::vector<Argb> Grays()
{
    std::vector<Argb> ramp;
    for (int v = 0; v < 256; ++v)
        ramp.push_back(Rgb(v, v, v));
    return ramp;
}

// No entry is gray: v and 255 - v are never equal for a whole v, so such a page cannot pass as a
// gray one.
std::vector<Argb> Colours()
{
    std::vector<Argb> table;
    for (int v = 0; v < 256; ++v)
        table.push_back(Rgb(v, 255 - v, v / 2));
    return table;
}

// Each case pairs a page layout with the forms a writer takes, then checks both the form chosen
// and the pixels.
TEST(PreparePage, GivesTheCheapestFormTheWriterTakes)
{
    // With three forms to choose from, the results below depend on the page: gray stays at 8 bits,
    // and a colour palette goes to 24 rather than 32.
    const PageIntake jpeg{{PageForm::Gray8, PageForm::Colour24, PageForm::Colour32}, {}};
    const PageIntake bmp256{{PageForm::Palette256}, {}}, bmp24{{PageForm::Colour24}, {}};
    const PageIntake mono{{PageForm::Monochrome}, {}};
    const struct {
        const char* name;
        PixelLayout layout;
        std::vector<Argb> table;
        PageIntake intake;
        PageForm form;
    } cases[] = {
        {"gray to a gray writer", PixelLayout::Gray8, {}, jpeg, PageForm::Gray8},
        {"gray table to a gray writer", PixelLayout::Indexed8, Grays(), jpeg, PageForm::Gray8},
        {"bilevel to a gray writer", PixelLayout::Mono, {kWhite, kBlack}, jpeg, PageForm::Gray8},
        {"24 bits as they are", PixelLayout::Bgr24, {}, jpeg, PageForm::Colour24},
        {"32 bits as they are", PixelLayout::Bgrx32, {}, jpeg, PageForm::Colour32},
        {"a palette composed at 24 bits", PixelLayout::Indexed8, Colours(), jpeg, PageForm::Colour24},
        {"gray to 256 colours", PixelLayout::Gray8, {}, bmp256, PageForm::Palette256},
        {"24 bits to 256 colours", PixelLayout::Bgr24, {}, bmp256, PageForm::Palette256},
        {"32 bits to 24", PixelLayout::Bgrx32, {}, bmp24, PageForm::Colour24},
        {"gray to 24 bits", PixelLayout::Gray8, {}, bmp24, PageForm::Colour24},
        {"colour to black and white", PixelLayout::Bgr24, {}, mono, PageForm::Monochrome},
        {"bilevel to black and white", PixelLayout::Mono, {kWhite, kBlack}, mono, PageForm::Monochrome},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PreparedPage page = PreparePage(Decoded(c.layout, c.table), c.intake);
        EXPECT_EQ(page.Form(), c.form);
        // A wrong size ends the test before the rows are compared.
        ASSERT_EQ(page.Width(), 301);
        ASSERT_EQ(page.Height(), kBandRows + 40);
        // Whatever holds the rows, they are the page composed at that form.
        if (const std::optional<PixelDepth> depth = DepthOf(c.form)) {
            // The page is made anew for the composing side, and a form that has no matching depth
            // is checked by its form and size only.
            EXPECT_EQ(RowsOf(page), RowsOf(ComposePage(Decoded(c.layout, c.table), *depth)));
        }
    }
}

TEST(PreparePage, MakesBlackAndWhiteByTheWritersThreshold)
{
    const PageIntake level{{PageForm::Monochrome}, {WhiteThreshold::Kind::Level, 100}};
    RasterImage colour = ComposePage(Decoded(PixelLayout::Bgr24), PixelDepth::Depth24Bit);
    // A copy, because SetDepth changes the image in place and the colour page is still needed for
    // the last check.
    RasterImage expected = colour;
    expected.SetDepth(PixelDepth::DepthMonochrome, {100});
    // From the decoded page (the command line's road) and from the composed
    // colour page (the window's), the same black and white.
    EXPECT_EQ(RowsOf(PreparePage(Decoded(PixelLayout::Bgr24), level)), RowsOf(expected));
    // The colour page is given away here, so this must stay its last use.
    EXPECT_EQ(RowsOf(PreparePage(std::move(colour), level)), RowsOf(expected));
}

// A bilevel page needs no gray levels for a threshold: any level gives
// the black and white the levels would, in either order of its colours.
TEST(PreparePage, APageOfBlackAndWhiteIsTheSameByAnyLevel)
{
    // The two tables give the same bits opposite meanings, so a shortcut that copied bits without
    // looking at the table would fail for one of them.
    for (const std::vector<Argb>& table : {std::vector<Argb>{kBlack, kWhite}, std::vector<Argb>{kWhite, kBlack}}) {
        // Black is 0 and white is 255, so levels near both ends and in the middle all fall between
        // them.
        for (const int level : {1, 128, 254}) {
            SCOPED_TRACE(level);
            // The expected page goes through 24 bits first, so the threshold is really applied to
            // pixel values.
            RasterImage expected = ComposePage(Decoded(PixelLayout::Mono, table), PixelDepth::Depth24Bit);
            expected.SetDepth(PixelDepth::DepthMonochrome, {std::uint8_t(level)});
            const PageIntake intake{{PageForm::Monochrome}, {WhiteThreshold::Kind::Level, std::uint8_t(level)}};
            EXPECT_EQ(RowsOf(PreparePage(Decoded(PixelLayout::Mono, table), intake)), RowsOf(expected));
        }
    }
}

// A 24-bit page is not widened to 32 bits to suit a writer, and an intake that lists no forms
// fails as well; both throw an Error.
TEST(PreparePage, FailsWhereTheWriterTakesNoFormThePageCanBeIn)
{
    EXPECT_THROW(PreparePage(Decoded(PixelLayout::Bgr24), PageIntake{{PageForm::Colour32}, {}}), Error);
    EXPECT_THROW(PreparePage(Decoded(PixelLayout::Bgr24), PageIntake{}), Error);
}

} // namespace
} // namespace pdgconv
