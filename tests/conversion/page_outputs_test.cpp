// SPDX-License-Identifier: GPL-3.0-or-later
// The lossless page outputs: a PNG or TIFF file holds the pixels of the
// BMP file of the same page at the same depth, and keeps the resolution the
// page's file states.

#include "conversion/conversion_request.h"
#include "decoding/page_decoder.h"
#include "image/png_writer.h"
#include "image/tiff_writer.h"
#include "image/raster_image.h"

#include "fixtures/page_files.h"
#include "support/page_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace pdgconv {
namespace {

using test::TempDir;

// A file's page as 24-bit pixels, rows top first.
std::vector<std::uint8_t> PixelsOf(const std::string& path)
{
    const DecodedPage page = DecodePageFile(path);
    RasterImage image;
    image.Load(&page.pixels);
    image.SetDepth(PixelDepth::Depth24Bit);
    std::vector<std::uint8_t> rows;
    for (std::int32_t y = 0; y < image.Height(); ++y)
        rows.insert(rows.end(), image.Row(y).begin(), image.Row(y).begin() + 3 * image.Width());
    return rows;
}

std::string Converted(const std::string& source, const std::string& folder, const FormatOptions& options)
{
    std::filesystem::create_directories(folder);
    const ConversionRequest request{options, folder};
    Convert(source, request);
    return OutputFor(source, request);
}

// Each lossless format: its options at a depth, and its whole-file check.
struct Lossless {
    const char* extension;
    FormatOptions (*options)(PixelDepth, WhiteThreshold);
    bool (*isWhole)(const std::string&, PixelDepth);
};
const Lossless kLossless[] = {
    {".png", [](PixelDepth d, WhiteThreshold t) -> FormatOptions { return PngOptions{d, t}; }, IsWholePngFile},
    {".tif", [](PixelDepth d, WhiteThreshold t) -> FormatOptions { return TiffOptions{d, t}; },
     [](const std::string& path, PixelDepth d) { return IsWholeTiffFile(path, d, 1); }},
};

TEST(LosslessPages, HoldTheBmpFilesPixelsAtEveryDepth)
{
    TempDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
    } pages[] = {
        {"colour.png", test::EncodeWithQt(test::ColourPage(301, 207), "png")},
        {"gray.pdg", test::EncodeJpeg(test::TextPage(190, 123), 80)},
        {"bilevel.pdg", test::EncodeTiffG4(test::BilevelPage(203, 99))},
        {"palette.pdg", test::EncodeGif(test::ColourPage(64, 40).convertToFormat(QImage::Format_Indexed8))},
    };
    const WhiteThreshold level{WhiteThreshold::Kind::Level, 160};
    const struct {
        const char* name;
        PixelDepth depth;
        WhiteThreshold threshold;
    } depths[] = {
        {"mono", PixelDepth::DepthMonochrome, {}},
        {"mono by a threshold", PixelDepth::DepthMonochrome, level},
        {"256", PixelDepth::Depth256Color, {}},
        {"24", PixelDepth::Depth24Bit, {}},
    };
    for (const auto& page : pages) {
        const std::string source = dir / page.name;
        test::WriteFile(source, page.bytes);
        for (const auto& d : depths) {
            const std::string folder = dir / (std::string(d.name) + "-" + page.name);
            const std::string bmp = Converted(source, folder, BmpOptions{d.depth, d.threshold});
            for (const Lossless& format : kLossless) {
                SCOPED_TRACE(std::string(page.name) + " at " + d.name + " to " + format.extension);
                const std::string out = Converted(source, folder, format.options(d.depth, d.threshold));
                EXPECT_TRUE(out.ends_with(format.extension)) << out;
                EXPECT_EQ(PixelsOf(out), PixelsOf(bmp));
                EXPECT_TRUE(format.isWhole(out, d.depth));
                for (const PixelDepth other : {PixelDepth::DepthMonochrome, PixelDepth::Depth256Color, PixelDepth::Depth24Bit})
                    if (other != d.depth) {
                        EXPECT_FALSE(format.isWhole(out, other)) << "another depth's file";
                    }
                EXPECT_FALSE(format.isWhole(bmp, d.depth)) << "a BMP file";
                std::filesystem::resize_file(out, std::filesystem::file_size(out) - 1);
                EXPECT_FALSE(format.isWhole(out, d.depth)) << "a file cut short";
            }
        }
    }
}

TEST(LosslessPages, KeepTheResolutionTheirSourceStates)
{
    TempDir dir;
    QImage stated = test::TextPage(80, 60);
    stated.setDotsPerMeterX(11811); // 300 dpi
    stated.setDotsPerMeterY(23622); // 600 dpi
    test::WriteFile(dir / "stated.pdg", test::EncodeWithQt(stated, "tiff"));
    test::WriteFile(dir / "none.pdg", test::EncodeWithQt(test::TextPage(80, 60), "pgm"));
    for (const Lossless& format : kLossless)
        for (const PixelDepth depth : {PixelDepth::DepthMonochrome, PixelDepth::Depth256Color, PixelDepth::Depth24Bit}) {
            SCOPED_TRACE(std::string(format.extension) + " at " + std::to_string(BitsPerPixel(depth)) + " bits");
            const std::string folder = dir / ("out" + std::to_string(int(depth)));
            const DecodedPage kept = DecodePageFile(Converted(dir / "stated.pdg", folder, format.options(depth, {})));
            ASSERT_TRUE(kept.resolution.has_value());
            EXPECT_NEAR(kept.resolution->x, 300, 0.01);
            EXPECT_NEAR(kept.resolution->y, 600, 0.01);
            EXPECT_FALSE(DecodePageFile(Converted(dir / "none.pdg", folder, format.options(depth, {}))).resolution.has_value());
        }
}

} // namespace
} // namespace pdgconv
