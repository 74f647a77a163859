// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "image/palette.h"
#include "image/raster_image.h"
#include "support/pixels_over.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>

namespace pdgconv {
namespace {

using Bgr = std::array<std::uint8_t, 3>;

// The depth is set while the image is still empty, so there are no pixels to convert; Resize then
// lays out white rows at that depth.
RasterImage Make(PixelDepth depth, int width, int height)
{
    RasterImage image;
    image.SetDepth(depth);
    image.Resize(width, height);
    return image;
}

// The offset 3 * x holds for 24-bit rows alone, and the depth is not checked here. The bytes come
// back in stored order: blue, green, red.
Bgr Pixel24(const RasterImage& image, int x, int y)
{
    const auto row = image.Row(y);
    return {row[std::size_t(3 * x)], row[std::size_t(3 * x + 1)], row[std::size_t(3 * x + 2)]};
}

void SetPixel24(RasterImage& image, int x, int y, Bgr c)
{
    auto row = image.Row(y);
    std::copy(c.begin(), c.end(), row.begin() + 3 * x);
}

// The highest bit of a byte is its leftmost pixel. For x = 10 this takes byte 1 and shifts it
// right by 5.
int Bit(const RasterImage& image, int x, int y) { return (image.Row(y)[std::size_t(x / 8)] >> (7 - x % 8)) & 1; }

void SetBit(RasterImage& image, int x, int y, int on)
{
    auto& byte = image.Row(y)[std::size_t(x / 8)];
    // One bit of the byte changes and its seven neighbours stay. For x = 10 the mask is 0x80 >> 2
    // = 0x20.
    byte = std::uint8_t(on ? byte | (0x80 >> (x % 8)) : byte & ~(0x80 >> (x % 8)));
}

RasterImage Pattern24(int width, int height)
{
    RasterImage image = Make(PixelDepth::Depth24Bit, width, height);
    // The channels grow at different rates along x and y and wrap at 256, so a shifted row or
    // swapped channel shows up. Pixel (1, 0) is 7, 3, 1 and pixel (0, 1) is 1, 5, 11.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetPixel24(image, x, y, {std::uint8_t(x * 7 + y), std::uint8_t(x * 3 + y * 5), std::uint8_t(x + y * 11)});
    return image;
}

TEST(RasterImage, NewImageIsEmptyWithoutDepth)
{
    RasterImage image;
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    // Depth is an optional, so an image with no depth yet can be told from one of any depth.
    EXPECT_FALSE(image.Depth().has_value());
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_TRUE(image.Pixels().empty());
    EXPECT_TRUE(image.ColorTable().empty());
}

// A size and depth with the layout expected of it. The stride is the row's bytes rounded up to a
// multiple of four: three 24-bit pixels take 9 bytes and get 12.
struct ResizeCase {
    PixelDepth depth;
    int width;
    int height;
    std::size_t stride;
    std::vector<std::uint8_t> row; // every row, padding included
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case as, say, 24-bit 3x2
// rather than as raw bytes.
void PrintTo(const ResizeCase& c, std::ostream* os)
{
    *os << BitsPerPixel(c.depth) << "-bit " << c.width << "x" << c.height;
}

class ResizeTest : public testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeTest, MakesWhiteRowsWithZeroPadding)
{
    const ResizeCase& c = GetParam();
    RasterImage image = Make(c.depth, c.width, c.height);
    EXPECT_EQ(image.RowStride(), c.stride);
    ASSERT_EQ(image.Pixels().size(), c.stride * std::size_t(c.height));
    for (int y = 0; y < c.height; ++y) {
        const auto row = image.Row(y);
        // The whole row is compared, so a padding byte that is not zero fails as surely as a pixel
        // that is not white.
        EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.end()), c.row) << "row " << y;
    }
}

// The monochrome widths stand about a 32-bit edge: 32 pixels fill four bytes exactly, while the
// 33rd starts a fifth byte, where it is the single bit 0x80, and takes the stride to 8.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ResizeTest,
    testing::Values(ResizeCase{PixelDepth::Depth24Bit, 3, 2, 12, {255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0}},
                    ResizeCase{PixelDepth::DepthMonochrome, 33, 1, 8, {255, 255, 255, 255, 0x80, 0, 0, 0}},
                    ResizeCase{PixelDepth::DepthMonochrome, 32, 2, 4, {255, 255, 255, 255}},
                    ResizeCase{PixelDepth::DepthMonochrome, 1, 1, 4, {0x80, 0, 0, 0}},
                    ResizeCase{PixelDepth::Depth256Color, 5, 1, 8, {215, 215, 215, 215, 215, 0, 0, 0}}),
    [](const auto& info) {
        // GoogleTest takes letters, digits and underscores in these names, and they must differ
        // from one another; the first case becomes bits24_3x2.
        return "bits" + std::to_string(BitsPerPixel(info.param.depth)) + "_" + std::to_string(info.param.width) + "x" +
               std::to_string(info.param.height);
    });

TEST(RasterImage, ResizeToZeroHeightIsEmptyButKeepsTheWidth)
{
    RasterImage image;
    // No depth is set before this call: with no rows there are no pixels to lay out, yet the width
    // is recorded.
    image.Resize(40, 0);
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_TRUE(image.Pixels().empty());
}

TEST(RasterImage, ResizeToTheSameSizeKeepsThePixels)
{
    RasterImage image = Pattern24(4, 3);
    const std::vector<std::uint8_t> before(image.Pixels().begin(), image.Pixels().end());
    // The pattern is not white, so a resize that laid out fresh rows would be seen in the
    // comparison.
    image.Resize(4, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(image.Pixels().begin(), image.Pixels().end()), before);
}

TEST(RasterImage, FailedResizeLeavesTheImageAsItWas)
{
    RasterImage image = Pattern24(4, 3);
    const std::vector<std::uint8_t> before(image.Pixels().begin(), image.Pixels().end());
    // The exception is caught by hand because its message is checked as well; EXPECT_THROW would
    // look at its type alone.
    try {
        image.Resize(INT_MAX, INT_MAX);
        FAIL() << "a page of 2^62 pixels was allocated";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Out of system resources");
    }
    EXPECT_THROW(image.Resize(-1, 3), Error);
    // These checks follow both failed calls, so neither the size too large to allocate nor the
    // negative width may have changed the dimensions or the bytes.
    EXPECT_EQ(image.Width(), 4);
    EXPECT_EQ(image.Height(), 3);
    EXPECT_EQ(std::vector<std::uint8_t>(image.Pixels().begin(), image.Pixels().end()), before);
}

TEST(RasterImage, SetDepthOfAnEmptyImageIsUsedByResize)
{
    RasterImage image;
    image.SetDepth(PixelDepth::DepthMonochrome);
    // The depth is held although there are no pixels yet, and the resize below takes it up: eight
    // white pixels fill one byte with 0xFF, and the table has two colours.
    EXPECT_EQ(image.Depth(), PixelDepth::DepthMonochrome);
    EXPECT_TRUE(image.Pixels().empty());
    image.Resize(8, 1);
    EXPECT_EQ(image.Row(0)[0], 0xFF);
    EXPECT_EQ(image.ColorTable().size(), 2u);
}

TEST(RasterImage, SetDepthToTheOwnDepthChangesNoByte)
{
    for (PixelDepth depth : {PixelDepth::DepthMonochrome, PixelDepth::Depth256Color, PixelDepth::Depth24Bit}) {
        RasterImage image = Pattern24(13, 5);
        // The first SetDepth may convert the pattern, so the bytes and the table are recorded
        // after it; the second call, to the depth the image then has, is the one under test.
        image.SetDepth(depth);
        const std::vector<std::uint8_t> pixels(image.Pixels().begin(), image.Pixels().end());
        const std::vector<ColorEntry> table(image.ColorTable().begin(), image.ColorTable().end());
        image.SetDepth(depth);
        EXPECT_EQ(std::vector<std::uint8_t>(image.Pixels().begin(), image.Pixels().end()), pixels);
        EXPECT_EQ(std::vector<ColorEntry>(image.ColorTable().begin(), image.ColorTable().end()), table);
    }
}

TEST(RasterImage, To256ColoursMapsEachPixelToItsNearestEntry)
{
    RasterImage image = Pattern24(10, 3);
    const auto& palette = Palette256();
    // Colours of the palette itself must come back as exactly that colour.
    for (int i = 0; i < 10; ++i) {
        // Columns 0 to 9 of the top row take the entries 0, 25, 50 and so on up to 225. Bgr wants
        // blue first, hence the order of the channels.
        const ColorEntry& c = palette[std::size_t(i * 25)];
        SetPixel24(image, i, 0, {c.blue, c.green, c.red});
    }
    // SetDepth converts in place, so the 24-bit colours have to be copied first to work out the
    // expected indexes from them.
    const RasterImage original = image;
    image.SetDepth(PixelDepth::Depth256Color);
    ASSERT_EQ(image.Depth(), PixelDepth::Depth256Color);
    EXPECT_EQ(image.RowStride(), 12u);
    ASSERT_EQ(image.ColorTable().size(), 256u);
    EXPECT_TRUE(std::equal(image.ColorTable().begin(), image.ColorTable().end(), palette.begin()));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 10; ++x) {
            const Bgr c = Pixel24(original, x, y);
            const std::uint8_t index = image.Row(y)[std::size_t(x)];
            // The palette function takes red first while Bgr holds blue first, so the channels are
            // passed from the back.
            EXPECT_EQ(index, NearestPaletteIndex(c[2], c[1], c[0]));
            if (y == 0) {
                EXPECT_EQ(palette[index], palette[std::size_t(x * 25)]) << "column " << x;
            }
        }
        // Ten pixels of one byte leave two bytes of padding in the stride of 12.
        EXPECT_EQ(image.Row(y)[10], 0);
        EXPECT_EQ(image.Row(y)[11], 0);
    }
}

TEST(RasterImage, ConversionsAcrossDepthsKeepBlackAndWhite)
{
    // The black pixels sit at a row's first bit and at column 8, the first bit of the second byte,
    // so that both bytes of a row are used.
    RasterImage mono = Make(PixelDepth::DepthMonochrome, 9, 2);
    SetBit(mono, 0, 0, 0);
    SetBit(mono, 8, 1, 0);
    RasterImage colour = mono;
    colour.SetDepth(PixelDepth::Depth24Bit);
    EXPECT_EQ(Pixel24(colour, 0, 0), (Bgr{0, 0, 0}));
    EXPECT_EQ(Pixel24(colour, 1, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(Pixel24(colour, 8, 1), (Bgr{0, 0, 0}));
    // Blue is one level short of white. With no white rule given, that is enough to turn the pixel
    // black below.
    SetPixel24(colour, 4, 0, {254, 255, 255});
    colour.SetDepth(PixelDepth::DepthMonochrome);
    EXPECT_EQ(Bit(colour, 0, 0), 0);
    EXPECT_EQ(Bit(colour, 1, 0), 1);
    EXPECT_EQ(Bit(colour, 4, 0), 0);
    EXPECT_EQ(Bit(colour, 8, 1), 0);
    // Nine pixels use one bit of the second byte; 0x7F covers the seven bits that are left over.
    EXPECT_EQ(colour.Row(0)[1] & 0x7F, 0) << "bits after the last pixel stay zero";
}

// The window's road with a threshold: a colour page made black and white
// as it is saved. A threshold keeps white every pixel whose gray level
// reaches it; without one only pure white stays white.
TEST(RasterImage, ToMonochromeByAThresholdKeepsWhiteTheLevelsThatReachIt)
{
    const std::uint8_t levels[] = {0, 127, 128, 250, 254, 255};
    RasterImage strip = Make(PixelDepth::Depth24Bit, 8, 1);
    for (int x = 0; x < 6; ++x)
        SetPixel24(strip, x, 0, {levels[x], levels[x], levels[x]});
    SetPixel24(strip, 6, 0, {255, 255, 254}); // gray level 255, not pure white
    SetPixel24(strip, 7, 0, {0, 0, 1});       // gray level 0
    const struct {
        const char* name;
        // An empty rule keeps pure white alone, and a number is the lowest gray level that stays
        // white.
        WhiteRule rule;
        // The bit expected in each column, 1 for white. Column 6 tells pure white from a threshold
        // of 255: its gray level reaches 255, but its red is 254. Column 7, at level 0, is black
        // even for a threshold of 1.
        std::array<int, 8> white;
    } cases[] = {
        {"pure white", {}, {0, 0, 0, 0, 0, 1, 0, 0}},
        {"1", {1}, {0, 1, 1, 1, 1, 1, 1, 0}},
        {"128", {128}, {0, 0, 1, 1, 1, 1, 1, 0}},
        {"255", {255}, {0, 0, 0, 0, 0, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        RasterImage converted = strip;
        // The conversion overwrites the pixels, so each case works on its own copy of the strip.
        converted.SetDepth(PixelDepth::DepthMonochrome, c.rule);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(Bit(converted, x, 0), c.white[std::size_t(x)]) << c.name << ", column " << x;
    }
    // Rows long enough for the vectorised kernel, with a tail of single bits.
    RasterImage wide = Make(PixelDepth::Depth24Bit, 203, 2);
    // The products wrap at 256 and give the channels unlike courses, so the gray levels vary along
    // the row. A row of 203 pixels packs into 25 whole bytes and 3 single bits.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 203; ++x)
            SetPixel24(wide, x, y, {std::uint8_t(x * 37 + y), std::uint8_t(x * 11), std::uint8_t(255 - x)});
    for (const std::uint8_t threshold : {1, 100, 200, 255}) {
        RasterImage converted = wide;
        converted.SetDepth(PixelDepth::DepthMonochrome, {threshold});
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 203; ++x) {
                const Bgr c = Pixel24(wide, x, y);
                // The expected bit is worked out pixel by pixel from GrayLevel, so it does not
                // depend on how the row conversion groups its pixels. A level equal to the
                // threshold counts as white.
                ASSERT_EQ(Bit(converted, x, y), GrayLevel(c[2], c[1], c[0]) >= threshold ? 1 : 0)
                    << "threshold " << int(threshold) << " at " << x << "," << y;
            }
    }
}

TEST(RasterImage, CopyIsIndependent)
{
    RasterImage image = Pattern24(5, 2);
    RasterImage copy = image;
    // The pattern's first pixel is 0, 0, 0, so this write makes a difference; if the two images
    // shared their pixels, the original would show it too.
    SetPixel24(copy, 0, 0, {1, 2, 3});
    EXPECT_NE(Pixel24(image, 0, 0), Pixel24(copy, 0, 0));
    EXPECT_EQ(copy.Width(), 5);
    EXPECT_EQ(copy.Depth(), PixelDepth::Depth24Bit);
}

TEST(RasterImage, RowZeroIsTheTopRowAndStoredLast)
{
    RasterImage image = Make(PixelDepth::Depth24Bit, 2, 3);
    SetPixel24(image, 0, 0, {9, 9, 9});
    // Rows are stored from the bottom up. Two pixels give a stride of 8, so in an image of three
    // rows the top row starts at byte 16. Row numbers end at 2, and asking for row 3 throws.
    EXPECT_EQ(image.Pixels()[2 * image.RowStride()], 9);
    EXPECT_THROW(image.Row(3), Error);
}

// DrawImage: the white threshold and the other depth pairs.
TEST(DrawImage, ColourStripOnMonochromePageKeepsOnlyExactWhite)
{
    RasterImage strip = Make(PixelDepth::Depth24Bit, 6, 1);
    // Beside white itself there are colours one level short of it in a single channel, so a test
    // that looked at fewer than three channels would let one through.
    const Bgr colours[] = {{255, 255, 255}, {254, 255, 255}, {255, 254, 255}, {255, 255, 254}, {0, 0, 0}, {128, 128, 128}};
    for (int x = 0; x < 6; ++x)
        SetPixel24(strip, x, 0, colours[x]);
    RasterImage page = Make(PixelDepth::DepthMonochrome, 6, 1);
    page.DrawImage(0, 0, strip);
    EXPECT_EQ(Bit(page, 0, 0), 1);
    for (int x = 1; x < 6; ++x)
        EXPECT_EQ(Bit(page, x, 0), 0) << "column " << x;
}

// Rows long enough for the vectorised kernels, at offsets that leave a
// head and a tail of single bits.
TEST(DrawImage, WideColourStripOnMonochromePageKeepsOnlyExactWhite)
{
    RasterImage strip = Make(PixelDepth::Depth24Bit, 203, 2);
    // About a fifth of the pixels are recoloured, some of them to white again. In row 0, column 0
    // gets red 254, column 5 gets blue 254, and column 10 gets 255 in all channels and has to stay
    // white.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 203; ++x)
            if ((x * 7 + y) % 5 == 0)
                SetPixel24(strip, x, y, {std::uint8_t(255 - x % 2), 255, std::uint8_t(255 - (x % 3 == 0))});
    // Offset 5 starts inside a byte, with a head of 3 bits, and ends on a byte's edge at 208.
    // Offsets 0 and 64 start on an edge and leave a tail of 3 bits, ending at 203 and 267.
    for (int offset : {0, 5, 64}) {
        RasterImage page = Make(PixelDepth::DepthMonochrome, 300, 2);
        page.DrawImage(offset, 0, strip);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 300; ++x) {
                const bool inside = x >= offset && x < offset + 203;
                // Columns the strip does not reach keep the white that Make gave the page.
                const Bgr c = inside ? Pixel24(strip, x - offset, y) : Bgr{255, 255, 255};
                ASSERT_EQ(Bit(page, x, y), (c == Bgr{255, 255, 255}) ? 1 : 0) << "offset " << offset << " at " << x << "," << y;
            }
    }
}

TEST(DrawImage, MonochromeStripOnColourPage)
{
    RasterImage strip = Make(PixelDepth::DepthMonochrome, 3, 1);
    SetBit(strip, 1, 0, 0);
    RasterImage page = Pattern24(4, 1);
    // White bits of the strip are drawn too, not treated as see-through: columns 1 and 3 lose the
    // pattern and become white, and the black bit lands at column 1 + 1 = 2.
    page.DrawImage(1, 0, strip);
    EXPECT_EQ(Pixel24(page, 0, 0), Pixel24(Pattern24(4, 1), 0, 0));
    EXPECT_EQ(Pixel24(page, 1, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(Pixel24(page, 2, 0), (Bgr{0, 0, 0}));
    EXPECT_EQ(Pixel24(page, 3, 0), (Bgr{255, 255, 255}));
}

TEST(DrawImage, StripAtItsPlaceChangesOnlyTheColumnsItCovers)
{
    RasterImage page = Make(PixelDepth::Depth24Bit, 120, 2);
    RasterImage strip = Make(PixelDepth::Depth24Bit, 40, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x)
            SetPixel24(strip, x, y, {1, 2, 3});
    // The strip is cut on two sides: 20 of its 40 columns fit between 100 and the page's width of
    // 120, and two of its three rows fit the height.
    page.DrawImage(100, 0, strip);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 120; ++x)
            EXPECT_EQ(Pixel24(page, x, y), x >= 100 ? (Bgr{1, 2, 3}) : (Bgr{255, 255, 255})) << x << "," << y;
    RasterImage padded = Make(PixelDepth::Depth24Bit, 121, 1); // rows of 363 bytes and one of padding
    padded.DrawImage(100, 0, strip);
    EXPECT_EQ(Pixel24(padded, 120, 0), (Bgr{1, 2, 3}));
    EXPECT_EQ(padded.Row(0)[363], 0) << "padding untouched";
}

TEST(DrawImage, MonochromeBitsAtAnyOffset)
{
    RasterImage strip = Make(PixelDepth::DepthMonochrome, 21, 2);
    // Black bits are set in the strip's lower row alone; the upper one stays white, so rows drawn
    // in the wrong order would be noticed.
    for (int x = 0; x < 21; ++x)
        SetBit(strip, x, 1, x % 3 == 0 ? 0 : 1);
    // Offsets 0 and 8 lie on a byte's edge, and 3 makes the bits shift across bytes. At 29 the
    // strip would end at column 50, so its last five columns are cut off by the page's width of
    // 45.
    for (int offset : {0, 3, 8, 29}) {
        RasterImage page = Make(PixelDepth::DepthMonochrome, 45, 3);
        page.DrawImage(offset, 1, strip);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 45; ++x) {
                // The strip is drawn from page row 1 down, so its row 1, the one with black bits,
                // lands on page row 2.
                const bool inside = y == 2 && x >= offset && x < offset + 21;
                const int expected = inside ? ((x - offset) % 3 == 0 ? 0 : 1) : 1;
                ASSERT_EQ(Bit(page, x, y), expected) << "offset " << offset << " at " << x << "," << y;
            }
        // 45 pixels are five bytes and five bits, which leaves the low three bits of byte 5
        // unused.
        EXPECT_EQ(page.Row(2)[5] & 0x07, 0) << "bits after the last pixel stay zero";
    }
}

TEST(DrawImage, PartsOutsideThePageAreDropped)
{
    RasterImage strip = Pattern24(4, 4);
    RasterImage page = Make(PixelDepth::Depth24Bit, 3, 3);
    // Page pixel (x, y) takes strip pixel (x + 2, y + 1). The four columns of the strip then end
    // at page column 1, and column 2 stays white.
    page.DrawImage(-2, -1, strip);
    EXPECT_EQ(Pixel24(page, 0, 0), Pixel24(strip, 2, 1));
    EXPECT_EQ(Pixel24(page, 1, 2), Pixel24(strip, 3, 3));
    EXPECT_EQ(Pixel24(page, 2, 0), (Bgr{255, 255, 255}));
    // The right edge of a strip placed here would be INT_MAX + 4, more than an int can hold.
    page.DrawImage(INT_MAX, 0, strip); // nothing lands, nothing wraps
    page.DrawImage(0, INT_MIN, strip);
    EXPECT_EQ(Pixel24(page, 2, 2), (Bgr{255, 255, 255}));
}

TEST(DrawImage, EmptyStripOrEmptyPageChangesNothing)
{
    RasterImage page = Pattern24(3, 2);
    const std::vector<std::uint8_t> before(page.Pixels().begin(), page.Pixels().end());
    page.DrawImage(0, 0, RasterImage());
    // This strip is empty in another way than the default image above: it has a depth and a
    // height, but no width.
    RasterImage emptyStrip;
    emptyStrip.SetDepth(PixelDepth::Depth24Bit);
    emptyStrip.Resize(0, 5);
    page.DrawImage(0, 0, emptyStrip);
    EXPECT_EQ(std::vector<std::uint8_t>(page.Pixels().begin(), page.Pixels().end()), before);
    RasterImage emptyPage;
    emptyPage.DrawImage(0, 0, page);
    EXPECT_TRUE(emptyPage.IsEmpty());
}

// Bits are taken by non-const reference, so a test has to name its vector and cannot pass a
// temporary. With no table given the colour list is empty, which suits 24 and 32 bits; Load
// refuses an 8-bit bitmap made so.
PagePixels Bitmap(int width, int height, int bpp, std::vector<std::uint8_t>& bits, std::size_t stride,
                  const std::vector<ColorEntry>& table = {})
{
    return test::PixelsOver(width, height, bpp, bits, stride, table);
}

const ColorEntry kBlack{0, 0, 0, 0};
const ColorEntry kWhite{255, 255, 255, 0};

TEST(Load, WithoutABitmapFailsAndKeepsTheImage)
{
    RasterImage image = Pattern24(2, 2);
    try {
        image.Load(nullptr);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Unsupported clipboard format");
    }
    // A failed load must not have cleared or resized the image first, so both the size and a pixel
    // of the old pattern are looked at.
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(Pixel24(image, 1, 1), Pixel24(Pattern24(2, 2), 1, 1));
}

TEST(Load, TwoColourBitmapBecomesMonochromeInEitherTableOrder)
{
    // Rows are given from the top down here. The second byte of each row is padding that the
    // stride of 2 has to step over.
    std::vector<std::uint8_t> bits = {0b10100000, 0xAB, 0b01000000, 0xCD}; // 3 wide, 2 high, 2 bytes a row
    RasterImage image;
    auto bitmap = Bitmap(3, 2, 1, bits, 2, {kBlack, kWhite});
    image.Load(&bitmap);
    ASSERT_EQ(image.Depth(), PixelDepth::DepthMonochrome);
    EXPECT_EQ(Bit(image, 0, 0), 1);
    EXPECT_EQ(Bit(image, 1, 0), 0);
    EXPECT_EQ(Bit(image, 2, 0), 1);
    EXPECT_EQ(Bit(image, 1, 1), 1);
    // Three pixels use the top three bits, and 0x1F covers the other five.
    EXPECT_EQ(image.Row(0)[0] & 0x1F, 0) << "bits after the last pixel are cleared";

    // The bitmap's bits are the same, but their meaning is turned round. In the image a set bit
    // still means white, so the loaded bits are the inverse of those before.
    bitmap.SetColorTable(test::TableOf({kWhite, kBlack})); // set bits are black
    image.Load(&bitmap);
    ASSERT_EQ(image.Depth(), PixelDepth::DepthMonochrome);
    EXPECT_EQ(Bit(image, 0, 0), 0);
    EXPECT_EQ(Bit(image, 1, 0), 1);
    EXPECT_EQ(Bit(image, 0, 1), 1);
    EXPECT_EQ(Bit(image, 1, 1), 0);
}

TEST(Load, OtherBitmapsBecome24BitWithTheirColours)
{
    std::vector<std::uint8_t> bits1 = {0b01000000};
    // One bit per pixel is not enough for a monochrome page: these two colours are not black and
    // white, so the bitmap goes to 24 bits. A ColorEntry lists blue first, as Bgr does, which
    // makes entry 0 red and entry 1 blue.
    auto oneBit = Bitmap(2, 1, 1, bits1, 1, {ColorEntry{0, 0, 255, 0}, ColorEntry{255, 0, 0, 0}});
    RasterImage image;
    image.Load(&oneBit);
    ASSERT_EQ(image.Depth(), PixelDepth::Depth24Bit);
    EXPECT_EQ(Pixel24(image, 0, 0), (Bgr{0, 0, 255}));
    EXPECT_EQ(Pixel24(image, 1, 0), (Bgr{255, 0, 0}));

    // The fourth byte of each pixel, 99 here, is dropped. With a stride of 8 the second row starts
    // at the value 7.
    std::vector<std::uint8_t> bits32 = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99};
    auto thirtyTwo = Bitmap(2, 2, 32, bits32, 8);
    image.Load(&thirtyTwo);
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(Pixel24(image, 1, 0), (Bgr{4, 5, 6}));
    EXPECT_EQ(Pixel24(image, 0, 1), (Bgr{7, 8, 9}));

    // Two pixels take six bytes, and the last two zeros are padding.
    std::vector<std::uint8_t> bits24 = {1, 2, 3, 4, 5, 6, 0, 0};
    auto twentyFour = Bitmap(2, 1, 24, bits24, 8);
    image.Load(&twentyFour);
    EXPECT_EQ(Pixel24(image, 1, 0), (Bgr{4, 5, 6}));

    // Indexes 1 and 0 are in the table of two colours, and 5 is past its end.
    std::vector<std::uint8_t> bits8 = {1, 0, 5};
    auto eight = Bitmap(3, 1, 8, bits8, 3, {kBlack, ColorEntry{10, 20, 30, 0}});
    image.Load(&eight);
    EXPECT_EQ(Pixel24(image, 0, 0), (Bgr{10, 20, 30}));
    EXPECT_EQ(Pixel24(image, 1, 0), (Bgr{0, 0, 0}));
    EXPECT_EQ(Pixel24(image, 2, 0), (Bgr{0, 0, 0})) << "an index beyond the table reads as black";
}

TEST(Load, WideRowsOfGrayAndThirtyTwoBits)
{
    constexpr int kWidth = 101;
    std::vector<ColorEntry> ramp;
    // Entry v is the gray v, so a loaded pixel has its index in all three channels.
    for (int v = 0; v < 256; ++v)
        ramp.push_back(ColorEntry{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 0});
    // Gray rows have 104 bytes for 101 pixels, so three bytes of each must be skipped; rows of 32
    // bits have no padding.
    std::vector<std::uint8_t> gray(2 * 104), bgrx(2 * 4 * kWidth);
    for (int i = 0; i < int(gray.size()); ++i)
        gray[std::size_t(i)] = std::uint8_t(i * 37);
    for (int i = 0; i < int(bgrx.size()); ++i)
        bgrx[std::size_t(i)] = std::uint8_t(i * 11);
    auto grayBitmap = Bitmap(kWidth, 2, 8, gray, 104, ramp);
    auto wideBitmap = Bitmap(kWidth, 2, 32, bgrx, 4 * kWidth);
    RasterImage fromGray, fromWide;
    fromGray.Load(&grayBitmap);
    fromWide.Load(&wideBitmap);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t v = gray[std::size_t(y * 104 + x)];
            ASSERT_EQ(Pixel24(fromGray, x, y), (Bgr{v, v, v})) << x << "," << y;
            // Blue, green and red are compared, and the fourth byte is passed over.
            const std::uint8_t* p = &bgrx[std::size_t(y * 4 * kWidth + 4 * x)];
            ASSERT_EQ(Pixel24(fromWide, x, y), (Bgr{p[0], p[1], p[2]})) << x << "," << y;
        }
        // 101 pixels fill bytes 0 to 302 of the 24-bit row, and byte 303 rounds the stride up to
        // 304.
        EXPECT_EQ(fromGray.Row(y)[303], 0) << "padding";
    }
}

TEST(Load, ZeroSizedBitmapGivesAnEmptyImage)
{
    std::vector<std::uint8_t> none;
    auto bitmap = Bitmap(0, 7, 24, none, 0);
    RasterImage image = Pattern24(2, 2);
    // Unlike a null pointer, a bitmap with no width is taken without an error, and it replaces the
    // image that was there.
    image.Load(&bitmap);
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_TRUE(image.Pixels().empty());
}

TEST(Load, PixelsItDoesNotTakeFailAndKeepTheImage)
{
    std::vector<std::uint8_t> bits(16);
    const PagePixels bad[] = {
        PagePixels(2, 1, PixelLayout::Bgra32, 8, bits.data(), nullptr), // transparency is laid on white before
        PagePixels(2, 1, PixelLayout::Rgba32, 8, bits.data(), nullptr),
        Bitmap(2, 1, 1, bits, 1, {kBlack}), // a 1-bit page needs two colours
        Bitmap(2, 1, 8, bits, 4),           // an 8-bit one a colour table
    };
    RasterImage image = Pattern24(2, 2);
    // One image meets all the bad bitmaps in turn, so a failure that changed its width would show
    // at once.
    for (const auto& b : bad) {
        EXPECT_THROW(image.Load(&b), Error);
        EXPECT_EQ(image.Width(), 2);
    }
}


// A page of any depth takes a bitmap's pixels straight, with the
// pixels the bitmap loaded as a strip and drawn would give: every depth, a
// palette shorter than its indices, near-whites, offsets off a byte's edge
// and parts outside the page.
TEST(DrawPixels, GivesThePageTheStripWouldGive)
{
    constexpr int kWidth = 45, kHeight = 4;
    std::vector<ColorEntry> ramp, shortTable = {kBlack, kWhite, ColorEntry{255, 255, 254, 0}};
    // White may stand at more than one index, or at none: noWhite comes nearest with a colour
    // whose green is 254, which still counts as black on a monochrome page.
    const std::vector<ColorEntry> twoWhites = {kWhite, kBlack, kWhite}, noWhite = {kBlack, ColorEntry{255, 254, 255, 0}};
    for (int v = 0; v < 256; ++v)
        ramp.push_back(ColorEntry{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 0});
    // Mostly white, with every fifth byte a level near or far from it.
    std::vector<std::uint8_t> bits(std::size_t(kHeight) * 4 * 48);
    // Byte 5 becomes 255, byte 10 becomes 253, byte 11 becomes 2, and most others are 0xFF. To the
    // 8-bit bitmaps with short tables, values up to 2 may be indexes in the table, while those
    // from 250 on are past its end and read as black.
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = i % 5 == 0 ? std::uint8_t(250 + i % 7) : i % 11 == 0 ? std::uint8_t(i % 3) : i % 13 == 0 ? 2 : 0xFF;
    const PagePixels bitmaps[] = {
        Bitmap(kWidth, kHeight, 8, bits, 48, ramp),
        Bitmap(kWidth, kHeight, 8, bits, 48, shortTable),
        Bitmap(kWidth, kHeight, 8, bits, 48, twoWhites),
        Bitmap(kWidth, kHeight, 8, bits, 48, noWhite),
        Bitmap(kWidth, kHeight, 24, bits, 3 * 48),
        Bitmap(kWidth, kHeight, 32, bits, 4 * 48),
        Bitmap(kWidth, kHeight, 1, bits, 8, {kWhite, kBlack}),
    };
    // The page is 100 by 6. Place 90, -1 cuts the bitmap at the right and the top, -5 cuts inside
    // a byte and -16 at a byte's edge, and at 200 nothing lands on the page.
    const std::pair<int, int> places[] = {{0, 0}, {3, 0}, {32, 1}, {90, -1}, {-5, 2}, {-16, 1}, {200, 0}};
    for (const PixelDepth depth : {PixelDepth::DepthMonochrome, PixelDepth::Depth256Color, PixelDepth::Depth24Bit}) {
        for (std::size_t k = 0; k < std::size(bitmaps); ++k) {
            for (const auto& [x, y] : places) {
                SCOPED_TRACE("bitmap " + std::to_string(k) + " at " + std::to_string(x) + "," + std::to_string(y));
                RasterImage direct = Make(depth, 100, 6);
                // The page starts with content of its own, so a pixel wrongly left alone, or
                // wrongly written, differs from what is expected.
                if (depth == PixelDepth::Depth24Bit)
                    for (int r = 0; r < 6; ++r)
                        for (int c = 0; c < 100; ++c)
                            SetPixel24(direct, c, r, {std::uint8_t(c), std::uint8_t(r * 9), 77});
                if (depth == PixelDepth::Depth256Color)
                    for (int r = 0; r < 6; ++r)
                        for (int c = 0; c < 100; ++c)
                            direct.Row(r)[std::size_t(c)] = std::uint8_t(c * 7 + r);
                if (depth == PixelDepth::DepthMonochrome)
                    for (int r = 0; r < 6; ++r)
                        for (int c = 0; c < 100; ++c)
                            SetBit(direct, c, r, (c + r) % 3 == 0); // what the bitmap covers must be overwritten
                // The copy is made before either drawing, so both roads start from the same page.
                RasterImage drawn = direct, strip, unused;
                // This road goes through a strip, which Load makes monochrome or 24-bit and
                // DrawImage then converts to the page's depth; DrawPixels has to arrive at the
                // same bytes without that detour being visible.
                strip.Load(&bitmaps[k]);
                drawn.DrawImage(x, y, strip);
                direct.DrawPixels(x, y, &bitmaps[k], unused);
                ASSERT_EQ(direct.Pixels().size(), drawn.Pixels().size());
                // All stored bytes are compared, including padding and the pixels around the
                // bitmap.
                EXPECT_TRUE(std::equal(direct.Pixels().begin(), direct.Pixels().end(), drawn.Pixels().begin()));
                // And the pixels themselves where the bitmap is: white or not,
                // the palette entry nearest its colour, or its colour; the
                // rest as it was.
                const PagePixels& b = bitmaps[k];
                // From here the expected colour is read from the bitmap itself, so a mistake
                // shared by both roads would still be found.
                const int bpp = BitsPerPixel(b.Layout());
                for (int r = 0; r < 6; ++r)
                    for (int c = 0; c < 100; ++c) {
                        // Page position to bitmap position: with x = -5, page column 0 shows
                        // bitmap column 5.
                        const int bx = c - x, by = r - y;
                        if (bx < 0 || bx >= b.Width() || by < 0 || by >= b.Height())
                            continue; // left as it was: the strip road's bytes, compared above
                        const std::uint8_t* row = b.Row(by);
                        Bgr colour{};
                        if (bpp == 1 || bpp == 8) {
                            // An index is one bit, leftmost pixel in the highest bit, or a whole
                            // byte.
                            const std::size_t index = bpp == 1 ? (row[bx / 8] >> (7 - bx % 8)) & 1 : row[bx];
                            // An index past the table's end stands for black, as it does in Load.
                            const Argb e = index < b.ColorTable().size() ? b.ColorTable()[index] : Rgb(0, 0, 0);
                            colour = {std::uint8_t(BlueOf(e)), std::uint8_t(GreenOf(e)), std::uint8_t(RedOf(e))};
                        } else {
                            // A pixel is three or four bytes wide; of four, the last is not looked
                            // at.
                            const std::uint8_t* p = row + bx * (bpp / 8);
                            colour = {p[0], p[1], p[2]};
                        }
                        switch (depth) {
                        case PixelDepth::DepthMonochrome:
                            ASSERT_EQ(Bit(direct, c, r), (colour == Bgr{255, 255, 255})) << c << "," << r;
                            break;
                        case PixelDepth::Depth256Color:
                            ASSERT_EQ(direct.Row(r)[std::size_t(c)], NearestPaletteIndex(colour[2], colour[1], colour[0]))
                                << c << "," << r;
                            break;
                        case PixelDepth::Depth24Bit: ASSERT_EQ(Pixel24(direct, c, r), (colour)) << c << "," << r; break;
                        }
                    }
            }
        }
    }
}

// Gives the text of an Error the action throws, or a fixed text if it returns normally, so a call
// that fails to throw shows up as a wrong message. Exceptions of other types pass through.
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

TEST(DrawPixels, FailsAsLoadingTheStripWouldAndKeepsThePage)
{
    std::vector<std::uint8_t> bits(16);
    const PagePixels bad[] = {
        PagePixels(2, 1, PixelLayout::Bgra32, 8, bits.data(), nullptr), // transparency is laid on white before
        Bitmap(2, 1, 1, bits, 1, {kBlack}),                              // a 1-bit page needs two colours
        Bitmap(2, 1, 8, bits, 4),                                        // an 8-bit one a colour table
    };
    RasterImage page = Make(PixelDepth::DepthMonochrome, 8, 2);
    // One black pixel keeps the page from being all white, so a page cleared by a failed call
    // would differ from the bytes recorded next.
    SetBit(page, 1, 1, 0);
    const std::vector<std::uint8_t> before(page.Pixels().begin(), page.Pixels().end());
    RasterImage strip;
    for (const auto& b : bad)
        EXPECT_EQ(MessageOf([&] { page.DrawPixels(0, 0, &b, strip); }), "Unsupported clipboard format");
    // A null bitmap gives the same message as one of an unsuitable kind, and the page is compared
    // after all four failures.
    EXPECT_EQ(MessageOf([&] { page.DrawPixels(0, 0, nullptr, strip); }), "Unsupported clipboard format");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), page.Pixels().begin()));
}

} // namespace
} // namespace pdgconv
