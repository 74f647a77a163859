// SPDX-License-Identifier: GPL-3.0-or-later
// A PDF book of pages as they are: each JPEG, fax TIFF and plain PNG page
// is held as its file coded it, the rest losslessly at its own kind; every
// page is drawn upright at its size, and a damaged page still fails.

#include "base/error.h"
#include "base/version.h"
#include "conversion/book.h"
#include "decoding/page_decoder.h"
#include "image/raster_image.h"

#include "fixtures/page_files.h"
#include "fixtures/wild_pages.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <QColorSpace>
#include <QImage>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace pdgconv {
namespace {

using test::TempDir;

std::vector<std::uint8_t> Bytes(const QByteArray& bytes) { return {bytes.begin(), bytes.end()}; }

// What a file codes its page as, read here without the program's own
// readers: a JPEG file whole, a PNG file's IDAT data, a TIFF file's first strip
// (first pixel in the top bit).
std::vector<std::uint8_t> OwnCodedBytes(const std::string& path)
{
    const std::vector<std::uint8_t> file = test::ReadBytes(path);
    if (file.size() > 2 && file[0] == 0xFF && file[1] == 0xD8)
        return file;
    if (file.size() > 8 && file[1] == 'P' && file[2] == 'N' && file[3] == 'G') {
        std::vector<std::uint8_t> data;
        for (std::size_t at = 8; at + 12 <= file.size();) {
            const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 |
                                       std::size_t(file[at + 2]) << 8 | file[at + 3];
            if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
                data.insert(data.end(), file.begin() + std::ptrdiff_t(at + 8), file.begin() + std::ptrdiff_t(at + 8 + length));
            at += 12 + length;
        }
        return data;
    }
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return {};
    std::vector<std::uint8_t> strip(std::size_t(TIFFGetStrileByteCount(tif, 0)));
    TIFFReadRawStrip(tif, 0, strip.data(), tmsize_t(strip.size()));
    std::uint16_t fill = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
    if (fill == FILLORDER_LSB2MSB)
        TIFFReverseBits(strip.data(), tmsize_t(strip.size()));
    TIFFClose(tif);
    return strip;
}

// A page's pixels as 24-bit rows, top first.
RasterImage Colour24(const std::string& path)
{
    const DecodedPage page = DecodePageFile(path);
    RasterImage image;
    image.Load(&page.pixels);
    image.SetDepth(PixelDepth::Depth24Bit);
    return image;
}

// One row of `pdfimages -list`: its colour space, bits, filter and object.
struct ListedImage {
    int width = 0, height = 0, bits = 0, object = 0, xPpi = 0, yPpi = 0;
    std::string colour, filter;
};
std::vector<ListedImage> ImagesOf(const std::string& book)
{
    std::istringstream lines(test::ProgramOutput("pdfimages -list '" + book + "'").value_or(""));
    std::string line;
    std::getline(lines, line), std::getline(lines, line); // the heading and its rule
    std::vector<ListedImage> images;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        ListedImage i;
        int page = 0, number = 0, components = 0, generation = 0;
        std::string type, interpolate;
        f >> page >> number >> type >> i.width >> i.height >> i.colour >> components >> i.bits >> i.filter >>
            interpolate >> i.object >> generation >> i.xPpi >> i.yPpi;
        images.push_back(i);
    }
    return images;
}

class PdfPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::ProgramOutput("qpdf --version") || !test::ProgramOutput("pdfimages -v") || !test::ProgramOutput("pdftocairo -v"))
            GTEST_SKIP() << "qpdf or poppler-utils is not installed (scripts/install-deps installs them)";
    }

    std::string Page(const std::string& name, const QByteArray& bytes)
    {
        const std::string path = dir_ / name;
        test::WriteFile(path, bytes);
        return path;
    }

    // The one page as a book of its own, as it is.
    std::string BookOf(const std::string& page)
    {
        const std::string book = page + ".pdf";
        const std::vector<std::string> pages = {page};
        WriteBook(pages, book, InfoOf(OutputFormat::Pdf), PdfOptions{}, "A Book");
        return book;
    }

    // The book's page `number`, `page`, rendered at its own size in
    // pixels, as 24-bit rows.
    RasterImage Rendered(const std::string& book, const std::string& page, int number = 1)
    {
        const DecodedPage decoded = DecodePageFile(page);
        const std::string stem = book + "-render";
        const std::string size =
            " -scale-to-x " + std::to_string(decoded.pixels.Width()) + " -scale-to-y " + std::to_string(decoded.pixels.Height());
        const std::string which = " -f " + std::to_string(number) + " -l " + std::to_string(number);
        EXPECT_TRUE(test::ProgramOutput("pdftocairo -png" + size + which + " -singlefile '" + book + "' '" + stem + "'"));
        return Colour24(stem + ".png");
    }

    TempDir dir_;
};

// The largest difference of a channel between two pages of one size, and
// how far their means are.
struct Difference {
    int most = 255;
    double mean = 255;
};
Difference Compare(const RasterImage& a, const RasterImage& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        ADD_FAILURE() << "rendered " << a.Width() << "x" << a.Height() << ", not " << b.Width() << "x" << b.Height();
        return {};
    }
    Difference d{0, 0};
    double sum = 0;
    std::size_t n = 0;
    for (std::int32_t y = 0; y < a.Height(); ++y)
        for (std::int32_t x = 0; x < 3 * a.Width(); ++x, ++n) {
            const int delta = int(a.Row(y)[std::size_t(x)]) - int(b.Row(y)[std::size_t(x)]);
            d.most = std::max(d.most, std::abs(delta));
            sum += delta;
        }
    d.mean = n ? std::abs(sum / double(n)) : 0;
    return d;
}

// Each page whose file codes it as a PDF holds it keeps those very bytes,
// in the colour space and bits they are of, and is drawn upright at its
// own size: exactly where it is lossless, as a JPEG decoder makes it where
// it is a JPEG file.
TEST_F(PdfPages, KeepEachPagesOwnCodedBytes)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* filter; // as pdfimages names it
        const char* colour;
        int bits;
        int mostOff; // a channel of the page rendered, from the page decoded
    } pages[] = {
        {"gray.jpg", test::EncodeJpeg(test::TextPage(150, 90), 80), "jpeg", "gray", 8, 3},
        {"progressive.jpg", test::EncodeJpeg(test::ColourPage(120, 80), 85, true), "jpeg", "rgb", 8, 6},
        {"cmyk.jpg", test::WildBytes("jpeg-cmyk.jpg"), "jpeg", "cmyk", 8, -1},
        {"turned8.jpg", test::WildBytes("jpeg-exif-orientation8.jpg"), "jpeg", "rgb", 8, 6},
        {"g4.tif", test::EncodeTiffG4(test::BilevelPage(240, 150)), "ccitt", "gray", 1, 0},
        {"g3.tif", test::WildBytes("tiff-g3.tif"), "ccitt", "gray", 1, 0},
        {"turned6-g4.tif", test::WildBytes("tiff-orientation6-g4.tif"), "ccitt", "gray", 1, 0},
        {"turned3-g4.tif", test::WildBytes("tiff-orientation3-g4.tif"), "ccitt", "gray", 1, 0},
        {"gray8.png", test::WildBytes("source-gray.png"), "image", "gray", 8, 0},
        {"gray1.png", test::WildBytes("png-gray1.png"), "image", "gray", 1, 0},
        {"gray2.png", test::WildBytes("png-gray2.png"), "image", "gray", 2, 0},
        {"gray4.png", test::WildBytes("png-gray4.png"), "image", "gray", 4, 0},
        {"palette4.png", test::WildBytes("png-palette4.png"), "image", "index", 4, 0},
        {"rgb.png", test::WildBytes("source.png"), "image", "rgb", 8, 0},
        {"turned6.png", test::WildBytes("png-exif-orientation6.png"), "image", "rgb", 8, 0},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        const std::string page = Page(p.name, p.bytes);
        const std::string book = BookOf(page);
        const std::string check = test::ProgramOutput("qpdf --check '" + book + "'").value_or("");
        EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
        const std::vector<ListedImage> images = ImagesOf(book);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].filter, p.filter);
        EXPECT_EQ(images[0].colour, p.colour);
        EXPECT_EQ(images[0].bits, p.bits);
        const Resolution r = DecodePageFile(page).resolution.value_or(Resolution{300, 300});
        EXPECT_EQ(std::pair(images[0].xPpi, images[0].yPpi), std::pair(int(std::lround(r.x)), int(std::lround(r.y))))
            << "the page at its resolution";
        const std::optional<std::string> raw =
            test::ProgramOutput("qpdf --show-object=" + std::to_string(images[0].object) + " --raw-stream-data '" + book + "'");
        ASSERT_TRUE(raw);
        EXPECT_TRUE(Bytes(QByteArray::fromStdString(*raw)) == OwnCodedBytes(page)) << "the page's own coded bytes";
        if (p.mostOff < 0)
            continue;
        const Difference d = Compare(Rendered(book, page), Colour24(page));
        EXPECT_LE(d.most, p.mostOff) << "drawn upright, at its size";
        EXPECT_LT(d.mean, 1.0);
    }
}

// A JPEG file stored in `orientation` (1 to 8): an EXIF block saying so
// after its start.
QByteArray WithOrientation(QByteArray jpeg, int orientation)
{
    const char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, // TIFF header, IFD at 8
                         1, 0,                                                 // one entry
                         0x12, 0x01, 3, 0, 1, 0, 0, 0, char(orientation), 0, 0, 0, // Orientation, SHORT, 1
                         0, 0, 0, 0};                                          // no next IFD
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char((sizeof exif + 2) >> 8)).append(char((sizeof exif + 2) & 0xFF)).append(exif, sizeof exif);
    return jpeg.insert(2, segment);
}

// Stored turned or mirrored every way there is, a page is drawn upright by
// the page's matrix, its bytes kept.
TEST_F(PdfPages, DrawEveryOrientationUpright)
{
    const QByteArray stored = test::EncodeJpeg(test::TextPage(90, 60), 90);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string page = Page("turned" + std::to_string(orientation) + ".jpg", WithOrientation(stored, orientation));
        ASSERT_EQ(DecodePageFile(page).orientation, orientation);
        const std::string book = BookOf(page);
        EXPECT_EQ(ImagesOf(book).at(0).filter, "jpeg");
        const Difference d = Compare(Rendered(book, page), Colour24(page));
        EXPECT_LE(d.most, 4);
    }
}

// A page's ICC profile goes with it, once a book however many pages have it.
TEST_F(PdfPages, KeepEachPagesColourProfileOnce)
{
    QImage colour = test::ColourPage(80, 60).convertToFormat(QImage::Format_RGB888);
    colour.setColorSpace(QColorSpace::SRgb);
    const std::vector<std::string> pages = {Page("1.pdg", test::EncodeWithQt(colour, "jpeg")),
                                            Page("2.pdg", test::EncodeWithQt(colour, "png")),
                                            Page("3.pdg", test::EncodeWithQt(colour, "jpeg"))};
    const std::string book = dir_ / "book.pdf";
    WriteBook(pages, book, InfoOf(OutputFormat::Pdf), PdfOptions{}, "A Book");
    const std::vector<ListedImage> images = ImagesOf(book);
    ASSERT_EQ(images.size(), 3u);
    for (const ListedImage& image : images)
        EXPECT_EQ(image.colour, "icc");
    EXPECT_EQ(images[0].filter, "jpeg");
    EXPECT_EQ(images[1].filter, "image");
    const std::string plain = dir_ / "plain.pdf";
    ASSERT_TRUE(test::ProgramOutput("qpdf --qdf --object-streams=disable '" + book + "' '" + plain + "'"));
    const std::vector<std::uint8_t> text = test::ReadBytes(plain);
    const std::string all(text.begin(), text.end());
    std::size_t profiles = 0;
    for (std::size_t at = all.find("/ICCBased"); at != std::string::npos; at = all.find("/ICCBased", at + 1))
        ++profiles;
    EXPECT_EQ(profiles, 3u) << "each image names it";
    std::size_t streams = 0;
    for (std::size_t at = all.find("/Alternate"); at != std::string::npos; at = all.find("/Alternate", at + 1))
        ++streams;
    EXPECT_EQ(streams, 1u) << "the book holds it once";
    EXPECT_LE(Compare(Rendered(book, pages[1], 2), Colour24(pages[1])).most, 2) << "sRGB drawn as sRGB";
}

// Adobe's CMYK is stored inverted: drawn as the decoder reads it, not as a
// negative.
TEST_F(PdfPages, DrawAdobeCmykTheRightWayRound)
{
    const std::string page = Page("cmyk.jpg", test::WildBytes("jpeg-cmyk.jpg"));
    const Difference d = Compare(Rendered(BookOf(page), page), Colour24(page));
    EXPECT_LT(d.mean, 24) << "a negative is off by about half the scale";
}

// What a PDF cannot hold as the file coded it is held losslessly at the
// page's own kind: exactly the page's pixels.
TEST_F(PdfPages, HoldTheRestLosslesslyAtTheirOwnKind)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* filter;
        const char* colour;
        int bits;
    } pages[] = {
        {"interlaced.png", test::WildBytes("png-interlaced.png"), "image", "rgb", 8},
        {"rgba.png", test::WildBytes("png-rgba.png"), "image", "rgb", 8},
        {"gray16.png", test::WildBytes("png-gray16.png"), "image", "gray", 8},
        {"palette.gif", test::WildBytes("gif-interlaced.gif"), "image", "index", 8},
        {"bilevel.bmp", test::WildBytes("bmp-1bit.bmp"), "ccitt", "gray", 1},
        {"lzw-gray.tif", test::WildBytes("tiff-packbits-gray.tif"), "image", "gray", 8},
        {"tiled-g4.tif", test::WildBytes("tiff-g4-tiled.tif"), "ccitt", "gray", 1},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        const std::string page = Page(p.name, p.bytes);
        const std::string book = BookOf(page);
        const std::vector<ListedImage> images = ImagesOf(book);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].filter, p.filter);
        EXPECT_EQ(images[0].colour, p.colour);
        EXPECT_EQ(images[0].bits, p.bits);
        EXPECT_EQ(Compare(Rendered(book, page), Colour24(page)).most, 0);
    }
}

// A page wider than PDF's 14 400 units keeps its size, measured in a larger
// unit, and is drawn whole; its book says it needs PDF 1.6. A page of a
// resolution no scan has is sized as book scans are.
TEST_F(PdfPages, KeepTheSizeTheirFilesStateWithinPdfsLimits)
{
    QImage wide = test::TextPage(15000, 60).convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    wide.setDotsPerMeterX(1969), wide.setDotsPerMeterY(1969); // 50 dots an inch: 300 inches, 21 600 points
    QImage tiny = test::TextPage(150, 90);
    tiny.setDotsPerMeterX(39), tiny.setDotsPerMeterY(39); // under a dot an inch
    const struct {
        const char* name;
        QByteArray bytes;
        double width, height; // in points, the page's size as its file states it
        int unit;
    } pages[] = {
        {"wide.png", test::EncodeWithQt(wide, "png"), 15000 / (1969 * 0.0254) * 72, 60 / (1969 * 0.0254) * 72, 2},
        {"tiny-resolution.png", test::EncodeWithQt(tiny, "png"), 150 / 300.0 * 72, 90 / 300.0 * 72, 1},
        {"tiny-resolution.jpg", test::EncodeWithQt(tiny, "jpg"), 150 / 300.0 * 72, 90 / 300.0 * 72, 1},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        const std::string page = Page(p.name, p.bytes);
        const std::string book = BookOf(page);
        const std::vector<std::uint8_t> bytes = test::ReadBytes(book);
        const std::string text(bytes.begin(), bytes.end());
        double width = 0, height = 0;
        const std::size_t box = text.find("/MediaBox [0 0 ");
        ASSERT_NE(box, std::string::npos);
        ASSERT_EQ(std::sscanf(text.c_str() + box, "/MediaBox [0 0 %lf %lf]", &width, &height), 2);
        EXPECT_LE(std::max(width, height), 14400);
        const bool larger = p.unit > 1;
        EXPECT_EQ(text.find("/UserUnit " + std::to_string(p.unit) + " ") != std::string::npos, larger);
        EXPECT_EQ(text.find("/Version /1.6") != std::string::npos, larger);
        EXPECT_NEAR(width * p.unit, p.width, 0.01);
        EXPECT_NEAR(height * p.unit, p.height, 0.01);
        EXPECT_TRUE(test::ProgramOutput("qpdf --check '" + book + "'"));
        EXPECT_EQ(Compare(Rendered(book, page), Colour24(page)).most, 0);
    }
}

// A page whose file is damaged fails its book as before: it is decoded
// whole before its bytes are kept.
TEST_F(PdfPages, ADamagedPageStillFailsItsBook)
{
    QByteArray cut = test::EncodeJpeg(test::TextPage(150, 90), 80);
    cut.chop(cut.size() / 2);
    const std::vector<std::string> pages = {Page("1.pdg", test::EncodeJpeg(test::TextPage(150, 90), 80)),
                                            Page("2.pdg", cut)};
    EXPECT_THROW(WriteBook(pages, dir_ / "book.pdf", InfoOf(OutputFormat::Pdf), PdfOptions{}, "A Book"), Error);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "book.pdf"));
}

// The same pages make the same book, to the byte, where the time it was
// made is fixed as builds fix it (SOURCE_DATE_EPOCH); other pages another,
// with an identifier of its own.
TEST_F(PdfPages, TheSamePagesMakeTheSameBook)
{
    const std::vector<std::string> pages = {Page("1.pdg", test::EncodeJpeg(test::TextPage(150, 90), 80)),
                                            Page("2.pdg", test::EncodeTiffG4(test::BilevelPage(240, 150)))};
    const OutputFormatInfo& pdf = InfoOf(OutputFormat::Pdf);
    ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1700000000", 1), 0);
    WriteBook(pages, dir_ / "a.pdf", pdf, PdfOptions{}, "A Book");
    WriteBook(pages, dir_ / "b.pdf", pdf, PdfOptions{}, "A Book");
    unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(test::ReadBytes(dir_ / "a.pdf"), test::ReadBytes(dir_ / "b.pdf"));
    const std::string info = test::ProgramOutput("qpdf --show-object=3 '" + (dir_ / "a.pdf") + "'").value_or("");
    EXPECT_NE(info.find("/CreationDate (D:20231114221320Z)"), std::string::npos) << info;
    EXPECT_NE(info.find("/Producer (pdgconv " PDGCONV_VERSION ")"), std::string::npos) << info;
    const std::vector<std::string> other = {pages[1], pages[0]};
    WriteBook(other, dir_ / "c.pdf", pdf, PdfOptions{}, "A Book");
    const auto idOf = [](const std::string& book) {
        const std::string trailer = test::ProgramOutput("qpdf --show-object=trailer '" + book + "'").value_or("");
        return trailer.substr(trailer.find("/ID"), 80);
    };
    EXPECT_NE(idOf(dir_ / "a.pdf"), idOf(dir_ / "c.pdf"));
    EXPECT_EQ(idOf(dir_ / "a.pdf").find("/ID [ <"), 0u) << idOf(dir_ / "a.pdf");
}

// A book as its pages are, judged whole by --skip-existing, and not when
// it is of another kind or cut short.
TEST_F(PdfPages, ABookAsItsPagesAreIsJudgedWhole)
{
    const std::vector<std::string> pages = {Page("1.pdg", test::EncodeJpeg(test::TextPage(150, 90), 80)),
                                            Page("2.pdg", test::EncodeTiffG4(test::BilevelPage(240, 150))),
                                            Page("3.pdg", test::WildBytes("gif-interlaced.gif"))};
    const std::string book = dir_ / "book.pdf";
    const OutputFormatInfo& pdf = InfoOf(OutputFormat::Pdf);
    WriteBook(pages, book, pdf, PdfOptions{}, "A Book");
    EXPECT_TRUE(pdf.isWholeFile(book, PdfOptions{}, 3));
    EXPECT_FALSE(pdf.isWholeFile(book, PdfOptions{}, 2));
    EXPECT_FALSE(pdf.isWholeFile(book, PdfOptions{PageBits::Monochrome, {}, std::nullopt}, 3));
    std::filesystem::resize_file(book, std::filesystem::file_size(book) - 40);
    EXPECT_FALSE(pdf.isWholeFile(book, PdfOptions{}, 3));
}

} // namespace
} // namespace pdgconv
