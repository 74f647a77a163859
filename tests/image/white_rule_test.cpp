// SPDX-License-Identifier: GPL-3.0-or-later
// Gray levels, page histograms and Otsu's threshold, checked against the
// JPEG writer and against computations of their own.

#include "image/jpeg_writer.h"
#include "image/gray_levels.h"
#include "image/page_composition.h"
#include "image/prepared_page.h"
#include "image/save_file.h"
#include "image/white_rule.h"
#include "support/jpeg_reader.h"
#include "support/pixels_over.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace pdgconv {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// A page of 24-bit pixels, top row first, as a decoder hands it over.
struct Page24 {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes; // blue, green, red; rows of width * 3 bytes

    Page24(int w, int h) : width(w), height(h), bytes(std::size_t(w * h * 3), 255) {}
    void Set(int x, int y, Rgb c)
    {
        std::uint8_t* p = &bytes[std::size_t((y * width + x) * 3)];
        p[0] = c[2];
        p[1] = c[1];
        p[2] = c[0];
    }
    PagePixels Bitmap() const { return test::PixelsOver(width, height, 24, bytes, std::size_t(width) * 3); }
};

RasterImage Composed(const Page24& page, PixelDepth depth) { return ComposePage(page.Bitmap(), depth); }

// As the direct road makes a page black and white by a threshold.
RasterImage Thresholded(const Page24& page, std::uint8_t threshold)
{
    return MonochromeOf(GrayLevelsOf(page.Bitmap()), threshold);
}

int Bit(const RasterImage& image, int x, int y) { return (image.Row(y)[std::size_t(x / 8)] >> (7 - x % 8)) & 1; }

// Flat 8 x 8 blocks come through a quality-100 JPEG exactly, so each
// block's sample is the writer's own gray level of its colour.
TEST(GrayWeights, GiveTheGrayTheJpegWriterWrites)
{
    std::vector<Rgb> colours = {{255, 255, 254}, {254, 255, 255}, {255, 254, 255}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0},
                                {0, 0, 4},       {2, 0, 0},       {0, 2, 0},       {128, 127, 129}, {250, 250, 250}};
    std::mt19937 random(3);
    while (colours.size() < 64)
        colours.push_back({std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())});
    Page24 page(8 * int(colours.size()), 8);
    for (std::size_t k = 0; k < colours.size(); ++k)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                page.Set(int(k) * 8 + x, y, colours[k]);
    test::TempDir dir;
    WriteJpegFile(Composed(page, PixelDepth::Depth24Bit), dir / "gray.jpg", 100);
    const test::DecodedJpeg jpeg = test::DecodeJpeg(test::ReadBytes(dir / "gray.jpg"));
    ASSERT_EQ(jpeg.error, "");
    ASSERT_EQ(jpeg.components, 1);
    for (std::size_t k = 0; k < colours.size(); ++k) {
        const auto [r, g, b] = colours[k];
        EXPECT_EQ(GrayLevel(r, g, b), jpeg.samples[k * 8 + 3 + 4 * std::size_t(page.width)])
            << int(r) << "," << int(g) << "," << int(b);
    }
}

TEST(GrayWeights, LeaveEveryGrayAsItIs)
{
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(GrayLevel(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)), v);
}

// Every layout a decoder hands over counts its pixels by their levels, a
// colour table's entries by the entries' levels.
TEST(GrayHistogram, CountsEachLayoutByItsPixelsLevels)
{
    const std::vector<ColorEntry> table = {{0, 0, 0, 0}, {255, 255, 255, 0}, {10, 200, 30, 0}};
    const std::uint8_t indexed[] = {0, 1, 2, 2, 9, 0, 0, 0,  // index 9 is past the table: black
                                    2, 2, 2, 2, 1, 0, 0, 0}; // 5 pixels a row, stride 8
    const std::uint8_t bits[] = {0b10110000, 0xFF, 0, 0, 0b01011111, 0x00, 0, 0}; // 4 pixels a row
    const std::uint8_t bgrx[] = {1, 2, 3, 99, 255, 255, 255, 0, 7, 8, 9, 0};
    GrayHistogram expect8{}, expect1{}, expect32{};
    const std::uint8_t green = GrayLevel(30, 200, 10);
    expect8[0] = 2, expect8[255] = 2, expect8[green] = 6;
    expect1[255] = 3 + 2, expect1[0] = 1 + 2; // only the first four bits of a row count
    expect32[GrayLevel(3, 2, 1)] = 1, expect32[255] = 1, expect32[GrayLevel(9, 8, 7)] = 1;
    struct Case {
        const char* name;
        PagePixels bitmap;
        GrayHistogram expected;
    } cases[] = {
        {"8 bits", test::PixelsOver(5, 2, 8, indexed, 8, table), expect8},
        {"1 bit", test::PixelsOver(4, 2, 1, bits, 4, table), expect1},
        {"32 bits", test::PixelsOver(3, 1, 32, bgrx, 12), expect32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LevelCounts(GrayLevelsOf(c.bitmap)), c.expected) << c.name;

    Page24 page(300, 7); // long rows, for the vectorised kernel
    std::mt19937 random(11);
    GrayHistogram expect24{};
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const Rgb c{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
            page.Set(x, y, c);
            ++expect24[GrayLevel(c[0], c[1], c[2])];
        }
    EXPECT_EQ(LevelCounts(GrayLevelsOf(page.Bitmap())), expect24) << "24 bits";
}

// The direct road judges a page's gray levels; the window's makes the
// composed colour page black and white as it saves it. Both give the same
// bytes for every layout a decoder hands over, at every threshold.
TEST(GrayLevels, InBlackAndWhiteIsWhatTheColourPageGives)
{
    std::mt19937 random(21);
    const int width = 77, height = 5;
    std::vector<std::uint8_t> bytes(std::size_t(width * 4 * height));
    for (auto& b : bytes)
        b = std::uint8_t(random());
    std::vector<ColorEntry> ramp, table;
    for (int i = 0; i < 256; ++i) {
        ramp.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
        if (i < 200) // indices past the table are black
            table.push_back({std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), 0});
    }
    const std::vector<ColorEntry> two = {{40, 90, 200, 0}, {250, 251, 252, 0}};
    const struct {
        const char* name;
        PagePixels bitmap;
    } layouts[] = {
        {"gray", test::PixelsOver(width, height, 8, bytes, width + 3, ramp)},
        {"palette", test::PixelsOver(width, height, 8, bytes, width, table)},
        {"two colours", test::PixelsOver(width, height, 1, bytes, 12, two)},
        {"24 bits", test::PixelsOver(width, height, 24, bytes, width * 3 + 1)},
        {"32 bits", test::PixelsOver(width, height, 32, bytes, width * 4)},
    };
    for (const auto& layout : layouts)
        for (const std::uint8_t threshold : {1, 128, 200, 255}) {
            RasterImage colour;
            colour.Load(&layout.bitmap);
            colour.SetDepth(PixelDepth::DepthMonochrome, {threshold});
            const RasterImage direct = MonochromeOf(GrayLevelsOf(layout.bitmap), threshold);
            EXPECT_TRUE(std::ranges::equal(direct.Pixels(), colour.Pixels())) << layout.name << " at " << int(threshold);
        }
    // By the designed rule a gray page goes straight to black and white.
    RasterImage colour;
    colour.Load(&layouts[0].bitmap);
    colour.SetDepth(PixelDepth::DepthMonochrome);
    EXPECT_TRUE(std::ranges::equal(ComposePage(layouts[0].bitmap, PixelDepth::DepthMonochrome).Pixels(), colour.Pixels()));
}

// A gray page is written to JPEG from its own levels: the same bytes as its
// 24-bit form, for every level and at any quality.
TEST(GrayLevels, GivesTheJpegBytesOfItsColourForm)
{
    std::vector<ColorEntry> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    const int width = 256 + 13, height = 37; // every level, and edges off the 8 x 8 blocks
    std::mt19937 random(17);
    std::vector<std::uint8_t> levels(std::size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            levels[std::size_t(y * width + x)] = std::uint8_t(y < 16 ? x : random());
    // And pages of other gray tables: black and white either way round, and
    // a short table whose missing entries read as black.
    const std::vector<ColorEntry> whiteFirst = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    const std::vector<ColorEntry> fewGrays = {{9, 9, 9, 0}, {200, 200, 200, 0}, {255, 255, 255, 0}};
    const PagePixels pages[] = {
        test::PixelsOver(width, height, 8, levels, width, ramp),
        test::PixelsOver(width, height / 8, 1, levels, width, whiteFirst),
        test::PixelsOver(width, height, 8, levels, width, fewGrays),
    };
    test::TempDir dir;
    for (const PagePixels& gray : pages) {
        ASSERT_TRUE(HoldsOnlyGrays(gray));
        RasterImage colour;
        colour.Load(&gray);
        for (const std::uint8_t quality : {1, 50, 100}) {
            SaveWhole(dir / "gray.jpg", EncodeJpeg(PreparedPage(GrayLevelsOf(gray), PageForm::Gray8), quality));
            WriteJpegFile(colour, dir / "colour.jpg", quality);
            EXPECT_EQ(test::ReadBytes(dir / "gray.jpg"), test::ReadBytes(dir / "colour.jpg"))
                << BitsPerPixel(gray.Layout()) << " bits, quality " << int(quality);
        }
    }
    const std::vector<ColorEntry> tinted = {{0, 0, 0, 0}, {255, 255, 254, 0}};
    EXPECT_FALSE(HoldsOnlyGrays(test::PixelsOver(width, height, 8, levels, width, tinted)));
    EXPECT_FALSE(HoldsOnlyGrays(test::PixelsOver(width, height / 3, 24, levels, width)));
}

// Otsu's method as the textbook states it: the split of the pixels into a
// dark and a light class with the least variance within the classes,
// computed from the pixels themselves.
int OtsuByWithinClassVariance(const std::vector<int>& levels)
{
    double best = 0;
    int bestThreshold = -1;
    for (int threshold = 1; threshold < 256; ++threshold) {
        std::vector<int> dark, light;
        for (int v : levels)
            (v < threshold ? dark : light).push_back(v);
        if (dark.empty() || light.empty())
            continue;
        const auto spread = [](const std::vector<int>& values) {
            double mean = 0;
            for (int v : values)
                mean += v;
            mean /= double(values.size());
            double sum = 0;
            for (int v : values)
                sum += (v - mean) * (v - mean);
            return sum; // the class's weight times its variance, times the pixels
        };
        const double within = spread(dark) + spread(light);
        if (bestThreshold < 0 || within < best - 1e-9 * best) {
            best = within;
            bestThreshold = threshold;
        }
    }
    return bestThreshold;
}

GrayHistogram HistogramOfLevels(const std::vector<int>& levels)
{
    GrayHistogram histogram{};
    for (int v : levels)
        ++histogram[std::size_t(v)];
    return histogram;
}

TEST(Otsu, SplitsABimodalPageWhereTheTextbookDoes)
{
    // Dark text about level 40 and paper about 215, each spread, in unequal shares.
    std::mt19937 random(5);
    std::normal_distribution<double> text(40, 14), paper(215, 9);
    std::vector<int> levels;
    for (int i = 0; i < 4000; ++i)
        levels.push_back(std::clamp(int(std::lround(i % 5 == 0 ? text(random) : paper(random))), 0, 255));
    const int expected = OtsuByWithinClassVariance(levels);
    EXPECT_GT(expected, 60);
    EXPECT_LT(expected, 190);
    EXPECT_EQ(OtsuThreshold(HistogramOfLevels(levels)), expected);
}

TEST(Otsu, TwoLevelsSplitJustAboveTheDarkOne)
{
    const std::vector<int> levels = {30, 30, 30, 200, 200};
    EXPECT_EQ(OtsuThreshold(HistogramOfLevels(levels)), OtsuByWithinClassVariance(levels));
    EXPECT_EQ(OtsuThreshold(HistogramOfLevels(levels)), 31);
}

TEST(Otsu, APageOfOneLevelIsJudgedAgainstTheMiddle)
{
    for (const auto& [level, white] : {std::pair{255, true}, {250, true}, {128, true}, {127, false}, {0, false}}) {
        Page24 page(64, 3);
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                page.Set(x, y, {std::uint8_t(level), std::uint8_t(level), std::uint8_t(level)});
        const std::uint8_t threshold = OtsuThreshold(LevelCounts(GrayLevelsOf(page.Bitmap())));
        const RasterImage mono = Thresholded(page, threshold);
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                ASSERT_EQ(Bit(mono, x, y), white ? 1 : 0) << "level " << level;
    }
    EXPECT_EQ(OtsuThreshold(GrayHistogram{}), 128) << "no pixels";
}

// Scanned-like pages, each of paper with its noise and shading: a blank
// page comes out white, light paper or dark; marks on it and print stay
// black, and the paper round them white.
TEST(Otsu, PaperAloneIsWhiteAndPrintStaysPrint)
{
    const struct {
        const char* name;
        double paper, noise, shading; // the paper's level, its noise's spread, how much darker its far side is
        double inkShare;              // of the pixels, in marks of level `ink`
        int ink;
    } pages[] = {
        {"blank light paper", 238, 4, 0, 0, 0},
        {"blank noisy paper", 232, 9, 0, 0, 0},
        {"blank shaded paper", 240, 3, 24, 0, 0},
        {"blank dark paper", 168, 6, 10, 0, 0},
        {"blank gray paper", 140, 5, 0, 0, 0},
        {"a page number alone", 236, 8, 0, 0.0004, 35},
        {"a few marks", 236, 6, 12, 0.002, 60},
        {"print", 232, 7, 0, 0.12, 30},
        {"faint print", 228, 5, 0, 0.08, 150},
        {"print on dark paper", 165, 6, 8, 0.10, 40},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        Page24 page(400, 300);
        std::mt19937 random(17);
        std::normal_distribution<double> noise(0, p.noise);
        std::bernoulli_distribution ink(p.inkShare);
        std::vector<bool> inked(std::size_t(page.width * page.height));
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) {
                const bool mark = ink(random);
                inked[std::size_t(y * page.width + x)] = mark;
                const double level = (mark ? p.ink : p.paper - p.shading * x / page.width) + noise(random);
                const auto v = std::uint8_t(std::clamp(std::lround(level), 0L, 255L));
                page.Set(x, y, {v, v, v});
            }
        const RasterImage mono = Thresholded(page, OtsuThreshold(LevelCounts(GrayLevelsOf(page.Bitmap()))));
        int wrong = 0;
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                wrong += Bit(mono, x, y) != (inked[std::size_t(y * page.width + x)] ? 0 : 1);
        EXPECT_EQ(wrong, 0) << "of " << page.width * page.height;
    }
}

// The automatic rule end to end on a scan: paper 250 with noise, text 30.
TEST(Otsu, AScanOnOffWhitePaperComesOutWhiteWithBlackText)
{
    Page24 page(517, 40);
    std::mt19937 random(9);
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const bool text = y >= 10 && y < 30 && (x / 6) % 3 == 0;
            const auto v = std::uint8_t(text ? 30 + random() % 20 : 244 + random() % 8);
            page.Set(x, y, {v, v, std::uint8_t(v - 2)});
        }
    const RasterImage pure = Composed(page, PixelDepth::DepthMonochrome);
    const RasterImage automatic = Thresholded(page, OtsuThreshold(LevelCounts(GrayLevelsOf(page.Bitmap()))));
    int pureWhite = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            pureWhite += Bit(pure, x, y);
            const bool text = y >= 10 && y < 30 && (x / 6) % 3 == 0;
            ASSERT_EQ(Bit(automatic, x, y), text ? 0 : 1) << x << "," << y;
        }
    EXPECT_EQ(pureWhite, 0) << "by the designed rule the paper is black";
}

} // namespace
} // namespace pdgconv
