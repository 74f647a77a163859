// SPDX-License-Identifier: GPL-3.0-or-later
// The lossless page outputs: a PNG or TIFF file holds the pixels of the
// BMP file of the same page at the same depth, or each page as it is at its
// own kind, and keeps the resolution the page's file states.

#include "conversion/conversion_request.h"
#include "decoding/page_decoder.h"
#include "image/png_writer.h"
#include "image/tiff_writer.h"
#include "image/raster_image.h"

#include "fixtures/page_files.h"
#include "support/page_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <vector>

namespace pdgconv {
namespace {

using test::TempDir;

// A file's page as 24-bit pixels, rows top first.
std::vector<std::uint8_t> PixelsOf(const std::string& path)
{
    // The format is found from the bytes, not from the name, so the .pdg pages below may hold a
    // JPEG, TIFF or GIF file.
    const DecodedPage page = DecodePageFile(path);
    RasterImage image;
    image.Load(&page.pixels);
    // Every page is brought to 24 bits, so a 1-bit file and a palette file of the same picture
    // give equal bytes.
    image.SetDepth(PixelDepth::Depth24Bit);
    std::vector<std::uint8_t> rows;
    // Only the pixel bytes of each row are taken, 903 for a width of 301, so row padding never
    // enters a comparison.
    for (std::int32_t y = 0; y < image.Height(); ++y)
        rows.insert(rows.end(), image.Row(y).begin(), image.Row(y).begin() + 3 * image.Width());
    return rows;
}

// Converts one page into the folder and returns the path its output gets. Both calls take the same
// request, so the path follows from the same options that wrote the file. The folder may exist
// already, which lets several formats write side by side, kept apart by their extensions.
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
    // Plain function pointers are enough here, as the lambdas in the table capture nothing.
    FormatOptions (*options)(PageBits, WhiteThreshold);
    bool (*isWhole)(const std::string&, PageForms);
};
// The TIFF check takes a third argument, so a lambda fixes it at 1 to fit the signature both
// formats share.
const Lossless kLossless[] = {
    {".png", [](PageBits d, WhiteThreshold t) -> FormatOptions { return PngOptions{d, t}; }, IsWholePngFile},
    {".tif", [](PageBits d, WhiteThreshold t) -> FormatOptions { return TiffOptions{d, t}; },
     [](const std::string& path, PageForms d) { return IsWholeTiffFile(path, d, 1); }},
};
// AsThePage is left out, since it names no one depth that a file could be wrongly taken for.
constexpr PageBits kFixedBits[] = {PageBits::Monochrome, PageBits::Palette256, PageBits::Colour24, PageBits::Gray};

// The BMP file written first is the reference for each page and depth; both lossless formats are
// then decoded and compared with it.
TEST(LosslessPages, HoldTheBmpFilesPixelsAtEveryDepth)
{
    TempDir dir;
    // One page of each kind. Widths such as 203 are no multiple of 8, so a 1-bit row ends in a
    // partly used byte (25 full bytes and 3 bits).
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
        PageBits depth;
        WhiteThreshold threshold;
    } depths[] = {
        {"mono", PageBits::Monochrome, {}},
        {"mono by a threshold", PageBits::Monochrome, level},
        {"256", PageBits::Palette256, {}},
        {"24", PageBits::Colour24, {}},
        {"gray", PageBits::Gray, {}},
    };
    for (const auto& page : pages) {
        const std::string source = dir / page.name;
        test::WriteFile(source, page.bytes);
        for (const auto& d : depths) {
            // A folder for each depth and page, because both monochrome cases would otherwise
            // write the same file names.
            const std::string folder = dir / (std::string(d.name) + "-" + page.name);
            const std::string bmp = Converted(source, folder, BmpOptions{d.depth, d.threshold});
            EXPECT_TRUE(IsWholeBmpFile(bmp, FormsOf(d.depth))) << page.name << " at " << d.name;
            for (const Lossless& format : kLossless) {
                SCOPED_TRACE(std::string(page.name) + " at " + d.name + " to " + format.extension);
                const std::string out = Converted(source, folder, format.options(d.depth, d.threshold));
                EXPECT_TRUE(out.ends_with(format.extension)) << out;
                EXPECT_EQ(PixelsOf(out), PixelsOf(bmp));
                EXPECT_TRUE(format.isWhole(out, FormsOf(d.depth)));
                // The same file must be refused at the three other depths, so a check that ignored
                // the depth would fail here.
                for (const PageBits other : kFixedBits)
                    if (other != d.depth) {
                        EXPECT_FALSE(format.isWhole(out, FormsOf(other))) << "another depth's file";
                    }
                // The BMP file has the right depth and pixels, so only its format can be the
                // reason for refusing it.
                EXPECT_FALSE(format.isWhole(bmp, FormsOf(d.depth))) << "a BMP file";
                // Cutting the file spoils it for decoding, so this comes after every other check
                // on it. One byte is the smallest cut: in a PNG file it already breaks the
                // checksum of the closing IEND chunk.
                std::filesystem::resize_file(out, std::filesystem::file_size(out) - 1);
                EXPECT_FALSE(format.isWhole(out, FormsOf(d.depth))) << "a file cut short";
            }
        }
    }
}

// The two directions differ, so a writer that swapped them or used one for both would be caught.
TEST(LosslessPages, KeepTheResolutionTheirSourceStates)
{
    TempDir dir;
    QImage stated = test::TextPage(80, 60);
    // Dots per metre are whole numbers: 11811 * 0.0254 is 299.9994, which is why the checks below
    // allow a difference of 0.01.
    stated.setDotsPerMeterX(11811); // 300 dpi
    stated.setDotsPerMeterY(23622); // 600 dpi
    test::WriteFile(dir / "stated.pdg", test::EncodeWithQt(stated, "tiff"));
    // The PGM format has no field for a resolution, so this page states none.
    test::WriteFile(dir / "none.pdg", test::EncodeWithQt(test::TextPage(80, 60), "pgm"));
    for (const Lossless& format : kLossless)
        for (const PageBits depth : {PageBits::Monochrome, PageBits::Palette256, PageBits::Colour24, PageBits::Gray, PageBits::AsThePage}) {
            SCOPED_TRACE(std::string(format.extension) + " at bits " + std::to_string(int(depth)));
            // Both formats and both pages share the folder of a depth; their names and extensions
            // keep the four files apart.
            const std::string folder = dir / ("out" + std::to_string(int(depth)));
            const DecodedPage kept = DecodePageFile(Converted(dir / "stated.pdg", folder, format.options(depth, {})));
            // Ends the test here if there is no value, as the next lines read through the
            // optional.
            ASSERT_TRUE(kept.resolution.has_value());
            EXPECT_NEAR(kept.resolution->x, 300, 0.01);
            EXPECT_NEAR(kept.resolution->y, 600, 0.01);
            // A page without a resolution must stay without one: a default written by the writer
            // would show up here.
            EXPECT_FALSE(DecodePageFile(Converted(dir / "none.pdg", folder, format.options(depth, {}))).resolution.has_value());
        }
}

// As the page, each page keeps its own kind and its pixels exactly: a
// bilevel page 1 bit (a gray file of black and white only too), a gray
// page 8-bit gray, a palette page its own palette, a colour page 24 bits.
TEST(LosslessPages, AsThePageKeepEachPagesKindAndPixels)
{
    TempDir dir;
    // Stored with 8 bits a pixel though it holds two levels, so the 1-bit result expected below
    // must come from looking at the pixels.
    QImage twoLevels = test::BilevelPage(97, 41).convertToFormat(QImage::Format_Grayscale8);
    const struct {
        const char* name;
        QByteArray bytes;
        // PNG colour types: 0 is gray, 2 is RGB and 3 is palette. The bits are for each sample, so
        // a 24-bit page has 8.
        int pngColourType, pngBits; // the IHDR's
        // TIFF photometric values: 0 is white at zero, 1 is black at zero, 2 is RGB and 3 is
        // palette.
        std::uint16_t tiffPhotometric, tiffBits;
    } pages[] = {
        {"colour.pdg", test::EncodeWithQt(test::ColourPage(301, 207), "png"), 2, 8, 2, 8},
        {"gray.pdg", test::EncodeJpeg(test::TextPage(190, 123), 80), 0, 8, 1, 8},
        {"bilevel.pdg", test::EncodeTiffG4(test::BilevelPage(203, 99)), 0, 1, 0, 1},
        {"two-levels.pdg", test::EncodeWithQt(twoLevels, "png"), 0, 1, 0, 1},
        {"palette.pdg", test::EncodeGif(test::ColourPage(64, 40).convertToFormat(QImage::Format_Indexed8)), 3, 8, 3, 8},
    };
    for (const auto& page : pages) {
        const std::string source = dir / page.name;
        test::WriteFile(source, page.bytes);
        for (const Lossless& format : kLossless) {
            SCOPED_TRACE(std::string(page.name) + " to " + format.extension);
            const std::string out = Converted(source, dir / "out", format.options(PageBits::AsThePage, {}));
            // Compared with the source itself, not with a BMP file. For the JPEG page this means
            // the pixels its decoding gives.
            EXPECT_EQ(PixelsOf(out), PixelsOf(source));
            EXPECT_TRUE(format.isWhole(out, FormsOf(PageBits::AsThePage)));
            const std::vector<std::uint8_t> bytes = test::ReadBytes(out);
            // Guards the fixed offsets read below.
            ASSERT_GT(bytes.size(), 40u);
            if (std::string(format.extension) == ".png") {
                // The IHDR data starts at byte 16, after the 8-byte signature and the chunk's
                // length and type. Width and height take 8 bytes, which puts the bit depth at 24
                // and the colour type at 25.
                EXPECT_EQ(bytes[25], page.pngColourType);
                EXPECT_EQ(bytes[24], page.pngBits);
            } else {
                TIFF* tif = TIFFOpen(out.c_str(), "r");
                ASSERT_NE(tif, nullptr);
                // libtiff writes through these pointers unchecked by the compiler, so they must
                // have the 16-bit type of the tags.
                std::uint16_t photometric = 0, bits = 0;
                TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
                // A TIFF file may leave this tag out when it is 1, and the defaulted call then
                // still gives 1.
                TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
                TIFFClose(tif);
                EXPECT_EQ(photometric, page.tiffPhotometric);
                EXPECT_EQ(bits, page.tiffBits);
            }
        }
    }
}

} // namespace
} // namespace pdgconv
