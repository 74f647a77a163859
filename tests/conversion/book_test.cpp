// SPDX-License-Identifier: GPL-3.0-or-later
// A book format's road: every page of the book handed to the writer in
// order, each in a form the writer takes, and the book's file put in place
// only when whole. The writer here records what it is given.

#include "base/error.h"
#include "conversion/book.h"
#include "conversion/conversion_request.h"
#include "decoding/page_decoder.h"
#include "image/pdf_writer.h"
#include "image/raster_image.h"
#include "image/save_file.h"
#include "image/tiff_writer.h"

#include "fixtures/page_files.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdio>
#include <sstream>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace pdgconv {
namespace {

using test::TempDir;

const char* NameOf(PageForm form)
{
    switch (form) {
    case PageForm::Monochrome: return "monochrome";
    case PageForm::Palette256: return "palette";
    case PageForm::Gray8: return "gray";
    case PageForm::Colour24: return "colour24";
    case PageForm::Colour32: return "colour32";
    case PageForm::OwnPalette: return "own palette";
    }
    return "?";
}

// A page as the recording book takes it: its size, its form and the sum of
// its rows' pixel bytes, as text.
BookPage RecordedPage(PreparedPage page, const FormatOptions&)
{
    std::uint64_t sum = 0;
    const std::size_t rowBytes = (std::size_t(page.Width()) * std::size_t(BitsPerPixel(page.Form())) + 7) / 8;
    page.ReadRows(RowOrder::TopFirst, [&](const RowBand& rows) {
        for (std::int32_t i = 0; i < rows.count; ++i)
            sum = std::accumulate(rows.Row(i), rows.Row(i) + rowBytes, sum);
    });
    const std::string text =
        std::to_string(page.Width()) + "x" + std::to_string(page.Height()) + " " + NameOf(page.Form()) + " " +
        std::to_string(sum);
    return {page.Form(), page.Width(), page.Height(), page.PageResolution(), {text.begin(), text.end()}};
}

// Writes one line a page, as it comes; the title last.
class RecordingBook final : public BookWriter {
public:
    explicit RecordingBook(std::string title) : title_(std::move(title)) {}

    void AddPage(BookPage page, SaveFile& file) override { Line(file, {page.bytes.begin(), page.bytes.end()}); }

    void Finish(SaveFile& file) override { Line(file, "end of " + title_); }

private:
    static void Line(SaveFile& file, const std::string& text)
    {
        const std::string line = text + "\n";
        file.Write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    }
    std::string title_;
};

// A book format that takes gray pages and 24-bit colour.
constexpr OutputFormatInfo kRecordingFormat{
    OutputFormat::Jpeg,
    "book",
    "Book",
    ".book",
    false,
    false,
    false,
    std::nullopt,
    [](const FormatOptions&) { return PageIntake{{PageForm::Gray8, PageForm::Colour24}, {}}; },
    nullptr,
    RecordedPage,
    nullptr,
    [](const FormatOptions&, const std::string& title) -> std::unique_ptr<BookWriter> {
        return std::make_unique<RecordingBook>(title);
    },
    [](const std::string&, const FormatOptions&, std::size_t) { return false; },
    [](const std::string&, const FormatOptions&, std::span<const std::string>) { return false; },
};

std::string Text(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = test::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

// How many pixels of the TIFF file's current page differ from the page of
// the file at `expected`; every one where their sizes differ.
int PixelsOffFrom(TIFF* tif, const std::string& expected)
{
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> abgr(std::size_t(width) * height);
    const DecodedPage decoded = DecodePageFile(expected);
    RasterImage page;
    page.Load(&decoded.pixels);
    page.SetDepth(PixelDepth::Depth24Bit);
    if (!TIFFReadRGBAImageOriented(tif, width, height, abgr.data(), ORIENTATION_TOPLEFT, 0) ||
        std::int32_t(width) != page.Width() || std::int32_t(height) != page.Height())
        return std::max(1, int(width * height));
    int different = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = abgr[std::size_t(y) * width + x];
            const std::uint8_t* q = page.Row(std::int32_t(y)).data() + 3 * x;
            different += TIFFGetR(p) != q[2] || TIFFGetG(p) != q[1] || TIFFGetB(p) != q[0];
        }
    return different;
}

class Book : public ::testing::Test {
protected:
    std::string Page(const std::string& name, const QByteArray& bytes)
    {
        const std::string path = dir_ / name;
        test::WriteFile(path, bytes);
        return path;
    }
    TempDir dir_;
};

TEST_F(Book, EveryPageIsHandedOverInOrderInAFormTheWriterTakes)
{
    const std::vector<std::string> pages = {
        Page("3.pdg", test::EncodeWithQt(test::ColourPage(40, 30), "ppm")),
        Page("1.pdg", test::EncodeWithQt(test::TextPage(50, 20), "png")),
        Page("2.pdg", test::EncodeTiffG4(test::BilevelPage(64, 10))),
    };
    const std::string output = dir_ / "book.book";
    WriteBook(pages, output, kRecordingFormat, JpegOptions{}, "A Book");
    const std::string text = Text(output);
    // The order given, not the names'; a colour page's own rows, a gray and
    // a bilevel page's levels.
    EXPECT_NE(text.find("40x30 colour24 "), std::string::npos) << text;
    EXPECT_LT(text.find("40x30 colour24"), text.find("50x20 gray")) << text;
    EXPECT_LT(text.find("50x20 gray"), text.find("64x10 gray")) << text;
    EXPECT_TRUE(text.ends_with("\nend of A Book\n")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
}

TEST_F(Book, AFailedPageLeavesNoBookAndTheOldFileWhole)
{
    const std::string output = dir_ / "book.book";
    test::WriteFile(output, QByteArray("the book as it was"));
    const std::vector<std::string> pages = {
        Page("1.pdg", test::EncodeWithQt(test::TextPage(50, 20), "png")),
        Page("2.pdg", QByteArray("not a page at all")),
        Page("3.pdg", test::EncodeWithQt(test::TextPage(50, 20), "png")),
    };
    EXPECT_THROW(WriteBook(pages, output, kRecordingFormat, JpegOptions{}, "A Book"), Error);
    EXPECT_EQ(Text(output), "the book as it was");
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"1.pdg", "2.pdg", "3.pdg", "book.book"}))
        << "no temporary file";
}

// A multi-page TIFF file: each page of the book as a directory of its own,
// in the order given, with the pixels of the page's own BMP file.
TEST_F(Book, AsOneTiffFileHoldsEveryPageInOrder)
{
    const std::vector<std::string> pages = {
        Page("1.pdg", test::EncodeTiffG4(test::BilevelPage(120, 90))),
        Page("2.pdg", test::EncodeWithQt(test::TextPage(50, 20), "png")),
        Page("3.pdg", test::EncodeWithQt(test::ColourPage(40, 30), "ppm")),
    };
    for (const PixelDepth depth : {PixelDepth::DepthMonochrome, PixelDepth::Depth256Color, PixelDepth::Depth24Bit}) {
        SCOPED_TRACE(std::to_string(BitsPerPixel(depth)) + " bits");
        const std::string book = dir_ / "book.tif";
        WriteBook(pages, book, InfoOf(OutputFormat::Tiff), TiffOptions{BitsOf(depth), {}}, "A Book");
        EXPECT_TRUE(InfoOf(OutputFormat::Tiff).isWholeFile(book, TiffOptions{BitsOf(depth), {}}, 3));
        EXPECT_FALSE(InfoOf(OutputFormat::Tiff).isWholeFile(book, TiffOptions{BitsOf(depth), {}}, 1));
        TIFF* tif = TIFFOpen(book.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        EXPECT_EQ(TIFFNumberOfDirectories(tif), 3);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            ASSERT_TRUE(TIFFSetDirectory(tif, tdir_t(i)));
            // The page's own BMP file at that depth, as 24-bit pixels.
            const ConversionRequest asBmp{BmpOptions{BitsOf(depth), {}}, dir_.Path()};
            Convert(pages[i], asBmp);
            EXPECT_EQ(PixelsOffFrom(tif, OutputFor(pages[i], asBmp)), 0) << "page " << i + 1;
        }
        TIFFClose(tif);
    }
}


// A TIFF book that could pass what a classic TIFF file holds goes on as
// BigTIFF, its pages so far written again: every page whole, in order,
// with what it was made of; one that stays under it is classic TIFF.
TEST_F(Book, AsOneTiffFilePastTheClassicLimitIsBigTiff)
{
    std::vector<std::string> pages;
    for (int i = 0; i < 6; ++i)
        pages.push_back(Page(std::to_string(i + 1) + ".pdg", test::EncodeWithQt(test::ColourPage(100 + 10 * i, 80), "ppm")));
    const TiffOptions options{PageBits::Colour24, {}};
    for (const std::uint64_t limit : {std::uint64_t(3) << 19, kClassicTiffLimit}) {
        SCOPED_TRACE(limit);
        const std::string book = dir_ / "book.tif";
        {
            SaveFile file(book);
            const std::unique_ptr<BookWriter> writer = OpenTiffBook(limit);
            std::vector<std::string> madeOf;
            for (const std::string& page : pages) {
                BookPage encoded = BookPageOf(page, InfoOf(OutputFormat::Tiff), options);
                // Large enough that the limit is passed after a few pages.
                encoded.madeOf += std::string(300'000, 'x');
                madeOf.push_back(encoded.madeOf);
                writer->AddPage(std::move(encoded), file);
            }
            writer->Finish(file);
            file.Commit();
            EXPECT_TRUE(IsWholeTiffBook(book, FormsOf(options.bits), madeOf));
            madeOf.back() += "y";
            EXPECT_FALSE(IsWholeTiffBook(book, FormsOf(options.bits), madeOf)) << "made of another last page";
        }
        const std::vector<std::uint8_t> bytes = test::ReadBytes(book);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes[2], limit == kClassicTiffLimit ? 42 : 43) << "classic TIFF is 42, BigTIFF 43";
        TIFF* tif = TIFFOpen(book.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        ASSERT_EQ(TIFFNumberOfDirectories(tif), tdir_t(pages.size()));
        for (std::size_t i = 0; i < pages.size(); ++i) {
            ASSERT_TRUE(TIFFSetDirectory(tif, tdir_t(i)));
            EXPECT_EQ(PixelsOffFrom(tif, pages[i]), 0) << "page " << i + 1;
        }
        TIFFClose(tif);
    }
}

// As the page, a multi-page TIFF book holds each page losslessly at its own
// kind: Group 4, 8-bit gray, its own palette, 24-bit colour.
TEST_F(Book, AsOneTiffFileKeepsEachPageAsItIs)
{
    const std::vector<std::string> pages = {
        Page("1.pdg", test::EncodeTiffG4(test::BilevelPage(120, 90))),
        Page("2.pdg", test::EncodeWithQt(test::TextPage(50, 20).convertToFormat(QImage::Format_Grayscale8), "png")),
        Page("3.pdg", test::EncodeGif(test::ColourPage(64, 40).convertToFormat(QImage::Format_Indexed8))),
        Page("4.pdg", test::EncodeWithQt(test::ColourPage(40, 30), "ppm")),
    };
    const std::string book = dir_ / "book.tif";
    WriteBook(pages, book, InfoOf(OutputFormat::Tiff), TiffOptions{}, "A Book");
    EXPECT_TRUE(InfoOf(OutputFormat::Tiff).isWholeFile(book, TiffOptions{}, 4));
    EXPECT_FALSE(InfoOf(OutputFormat::Tiff).isWholeFile(book, TiffOptions{PageBits::Gray, {}}, 4)) << "not all gray";
    const std::pair<std::uint16_t, std::uint16_t> kinds[] = {
        {COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE}, {COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK},
        {COMPRESSION_LZW, PHOTOMETRIC_PALETTE}, {COMPRESSION_LZW, PHOTOMETRIC_RGB}};
    TIFF* tif = TIFFOpen(book.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_TRUE(TIFFSetDirectory(tif, tdir_t(i)));
        std::uint16_t compression = 0, photometric = 0;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        EXPECT_EQ(std::pair(compression, photometric), kinds[i]);
        EXPECT_EQ(PixelsOffFrom(tif, pages[i]), 0);
    }
    TIFFClose(tif);
}

// A PDF book: qpdf finds it sound; each page holds one image of its page's
// size, by the filter its depth asks for; the page is as large as its
// resolution says; the lossless pages render back to their BMP files'
// pixels at that resolution.
TEST_F(Book, AsOnePdfFileHoldsEveryPageAsItsDepthAsks)
{
    QImage bilevel = test::BilevelPage(240, 150), text = test::TextPage(150, 90);
    bilevel.setDotsPerMeterX(11811), bilevel.setDotsPerMeterY(11811); // 300 dpi
    const std::vector<std::string> pages = {
        Page("1.pdg", test::EncodeWithQt(bilevel, "tiff")),
        Page("2.pdg", test::EncodeWithQt(text, "pgm")), // no resolution: taken as 300 dpi
        Page("3.pdg", test::EncodeWithQt(test::ColourPage(72, 48), "ppm")),
    };
    if (!test::ProgramOutput("qpdf --version") || !test::ProgramOutput("pdfimages -v") || !test::ProgramOutput("pdftocairo -v"))
        GTEST_SKIP() << "qpdf or poppler-utils is not installed (scripts/install-deps installs them)";
    const struct {
        const char* name;
        PixelDepth depth;
        std::optional<std::uint8_t> quality;
        const char* filter;   // as pdfimages names it
        const char* colour;   // its colour space
    } kinds[] = {
        {"mono", PixelDepth::DepthMonochrome, std::nullopt, "ccitt", "gray"},
        {"256", PixelDepth::Depth256Color, std::nullopt, "image", "index"},
        {"24", PixelDepth::Depth24Bit, std::nullopt, "image", "rgb"},
        {"jpeg", PixelDepth::Depth24Bit, 75, "jpeg", "gray"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string book = dir_ / (std::string(kind.name) + ".pdf");
        const PdfOptions options{BitsOf(kind.depth), {}, kind.quality};
        WriteBook(pages, book, InfoOf(OutputFormat::Pdf), options, "第一卷");
        EXPECT_TRUE(InfoOf(OutputFormat::Pdf).isWholeFile(book, options, 3));
        EXPECT_FALSE(InfoOf(OutputFormat::Pdf).isWholeFile(book, options, 2)) << "a page more than asked";
        const std::string check = test::ProgramOutput("qpdf --check '" + book + "'").value_or("");
        EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
        const std::string list = test::ProgramOutput("pdfimages -list '" + book + "'").value_or("");
        std::istringstream lines(list);
        std::string line;
        std::getline(lines, line), std::getline(lines, line); // the heading and its rule
        const std::pair<int, int> sizes[] = {{240, 150}, {150, 90}, {72, 48}};
        for (int page = 1; page <= 3; ++page) {
            ASSERT_TRUE(std::getline(lines, line)) << list;
            std::istringstream f(line);
            int number = 0, index = 0, width = 0, height = 0;
            std::string type, colour, components, bits, filter;
            f >> number >> index >> type >> width >> height >> colour >> components >> bits >> filter;
            EXPECT_EQ(number, page) << line;
            EXPECT_EQ(std::pair(width, height), sizes[page - 1]) << line;
            EXPECT_EQ(filter, kind.filter) << line;
            EXPECT_EQ(colour, kind.colour) << line;
        }
        EXPECT_FALSE(std::getline(lines, line)) << "one image a page: " << list;
        EXPECT_EQ(test::ProgramOutput("qpdf --show-npages '" + book + "'").value_or(""), "3\n");
        const std::string info = test::ProgramOutput("pdfinfo '" + book + "'").value_or("");
        EXPECT_NE(info.find("Title: "), std::string::npos) << info;
        EXPECT_NE(info.find(" 第一卷\n", info.find("Title: ")), std::string::npos) << "the book's title: " << info;
        if (std::string(kind.name) == "jpeg")
            continue;
        // Rendered at its resolution (300 dpi, stated or taken), each page is
        // its BMP file's pixels. Poppler's cairo renderer draws an image at
        // its own scale pixel for pixel; its Splash renderer (pdftoppm)
        // smooths images even then, so it cannot be held to exact pixels.
        for (int page = 1; page <= 3; ++page) {
            const std::string stem = dir_ / (std::string(kind.name) + "-render");
            ASSERT_TRUE(test::ProgramOutput("pdftocairo -png -r 300 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                               " -singlefile '" + book + "' '" + stem + "'"));
            const std::string ppm = stem + ".png";
            const ConversionRequest asBmp{BmpOptions{BitsOf(kind.depth), {}}, dir_.Path()};
            Convert(pages[std::size_t(page - 1)], asBmp);
            const DecodedPage expected = DecodePageFile(OutputFor(pages[std::size_t(page - 1)], asBmp));
            const DecodedPage rendered = DecodePageFile(ppm);
            RasterImage a, b;
            a.Load(&expected.pixels), b.Load(&rendered.pixels);
            a.SetDepth(PixelDepth::Depth24Bit), b.SetDepth(PixelDepth::Depth24Bit);
            ASSERT_EQ(std::pair(a.Width(), a.Height()), std::pair(b.Width(), b.Height())) << "page " << page;
            int differing = 0, most = 0;
            for (std::size_t i = 0; i < a.Pixels().size(); ++i) {
                const int d = std::abs(int(a.Pixels()[i]) - int(b.Pixels()[i]));
                differing += d != 0;
                most = std::max(most, d);
            }
            EXPECT_EQ(differing, 0) << "page " << page << ", most " << most << " of " << a.Pixels().size();
        }
    }
    for (const std::string& name : dir_.Entries())
        EXPECT_NE(name.front(), '.') << "the pages' spool is gone: " << name;
}

TEST_F(Book, AFormatOfOneFileAPageWritesNoBook)
{
    const std::vector<std::string> pages = {Page("1.pdg", test::EncodeWithQt(test::TextPage(50, 20), "png"))};
    EXPECT_THROW(WriteBook(pages, dir_ / "book.bmp", InfoOf(OutputFormat::Bmp), BmpOptions{}, "A Book"), Error);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "book.bmp"));
}

} // namespace
} // namespace pdgconv
