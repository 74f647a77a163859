// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/page_decoder.h"
#include "decoding/decoding_steps.h"

#include "base/error.h"

#include "fixtures/page_files.h"
#include "support/child_process.h"
#include "support/jpeg_reader.h"
#include "support/open_files.h"
#include "support/page_bytes.h"
#include "support/temp_dir.h"

#include <cstring>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

namespace pdgconv {
namespace {

using test::TempDir;

std::string Read(const std::function<void()>& f) { return test::MessageOf(f); }

// Every pixel as 0xRRGGBB, whatever the layout.
std::vector<QRgb> Pixels(const QImage& image)
{
    std::vector<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pixels.push_back(image.pixel(x, y) & 0xFFFFFF);
    return pixels;
}

// The same bytes through Qt's own reader with its own format detection.
QImage QtReads(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

struct GoodCase {
    const char* name;
    std::function<QByteArray()> make;
    QImage::Format format; // the layout the control hands on
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class DecodeGoodPage : public testing::TestWithParam<GoodCase> {};

TEST_P(DecodeGoodPage, GivesThePixelsQtReads)
{
    const QByteArray bytes = GetParam().make();
    const QImage page = test::DecodedImage(bytes);
    EXPECT_EQ(page.format(), GetParam().format);
    const QImage reference = QtReads(bytes);
    ASSERT_FALSE(reference.isNull());
    EXPECT_EQ(page.size(), reference.size());
    EXPECT_EQ(Pixels(page), Pixels(reference));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeGoodPage,
    testing::Values(GoodCase{"png_gray", [] { return test::EncodeWithQt(test::TextPage(200, 150), "png"); }, QImage::Format_Grayscale8},
                    GoodCase{"png_colour", [] { return test::EncodeWithQt(test::ColourPage(200, 150), "png"); }, QImage::Format_BGR888},
                    GoodCase{"png_bilevel", [] { return test::EncodeWithQt(test::BilevelPage(200, 150), "png"); }, QImage::Format_Mono},
                    GoodCase{"tiff_g4", [] { return test::EncodeTiffG4(test::BilevelPage(203, 150)); }, QImage::Format_Mono},
                    GoodCase{"tiff_lzw_gray", [] { return test::EncodeTiff(test::TextPage(200, 150), test::TiffCompression::Lzw); }, QImage::Format_Grayscale8},
                    GoodCase{"tiff_uncompressed_gray", [] { return test::EncodeTiff(test::TextPage(200, 150), test::TiffCompression::None); }, QImage::Format_Grayscale8},
                    GoodCase{"bmp_rle8", [] { return test::EncodeRleBmp(test::TextPage(201, 150), 8); }, QImage::Format_Indexed8},
                    GoodCase{"bmp_rle4", [] { return test::EncodeRleBmp(test::TextPage(201, 150), 4); }, QImage::Format_Indexed8},
                    GoodCase{"bmp", [] { return test::EncodeWithQt(test::ColourPage(201, 150), "bmp"); }, QImage::Format_BGR888},
                    GoodCase{"gif_bilevel", [] { return test::EncodeGif(test::BilevelPage(200, 150)); }, QImage::Format_Mono},
                    GoodCase{"gif_gray", [] { return test::EncodeGif(test::TextPage(200, 150)); }, QImage::Format_Grayscale8},
                    GoodCase{"pbm", [] { return test::EncodeWithQt(test::BilevelPage(200, 150), "pbm"); }, QImage::Format_Mono},
                    GoodCase{"pgm", [] { return test::EncodeWithQt(test::TextPage(200, 150), "pgm"); }, QImage::Format_Grayscale8},
                    GoodCase{"ppm", [] { return test::EncodeWithQt(test::ColourPage(200, 150), "ppm"); }, QImage::Format_BGR888}),
    [](const auto& info) { return std::string(info.param.name); });

// JPEG is decoded by libjpeg itself; the reference is libjpeg's own output.
TEST(DecodePage, JpegGivesWhatLibjpegDecodes)
{
    for (bool progressive : {false, true}) {
        for (const QImage& source : {test::ColourPage(203, 150), test::TextPage(203, 150)}) {
            const QByteArray bytes = test::EncodeJpeg(source, 85, progressive);
            const QImage page = test::DecodedImage(bytes);
            const auto reference = test::DecodeJpeg(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            ASSERT_EQ(reference.error, "");
            ASSERT_EQ(page.width(), reference.width);
            ASSERT_EQ(page.height(), reference.height);
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x) {
                    const std::uint8_t* s = reference.samples.data() + (std::size_t(y) * std::size_t(page.width()) + std::size_t(x)) * std::size_t(reference.components);
                    const QRgb expected = reference.components == 1 ? qRgb(s[0], s[0], s[0]) : qRgb(s[0], s[1], s[2]);
                    ASSERT_EQ(page.pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y << " progressive " << progressive;
                }
        }
    }
}

// Laid on white row by row: the page is kept at 3 bytes a pixel.
TEST(DecodePage, TransparencyLiesOnWhitePaper)
{
    QImage rgba(4, 1, QImage::Format_ARGB32);
    rgba.setPixel(0, 0, qRgba(0, 0, 0, 0));
    rgba.setPixel(1, 0, qRgba(0, 0, 0, 255));
    rgba.setPixel(2, 0, qRgba(255, 0, 0, 128));
    rgba.setPixel(3, 0, qRgba(10, 20, 30, 255));
    const QImage page = test::DecodedImage(test::EncodeWithQt(rgba, "png"));
    EXPECT_EQ(page.format(), QImage::Format_BGR888);
    EXPECT_EQ(page.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(page.pixel(1, 0) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(page.pixel(2, 0) & 0xFFFFFF, qRgb(255, 127, 127) & 0xFFFFFF);
    EXPECT_EQ(page.pixel(3, 0) & 0xFFFFFF, qRgb(10, 20, 30) & 0xFFFFFF);
}

// A BMP may list fewer colours than its pixels use (its header's count of
// colours in use): every index still has an entry, black for those left out.
// TIFF pages whose colours are not plain gray or RGB, as other readers show
// them: Lab relative to its white, with that white adapted to the screen's;
// a page without its photometric tag read by the conventions of its kind.
TEST(DecodePage, TiffColoursAsOtherReadersShowThem)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> pixel;
        std::vector<std::pair<int, int>> tags;
        QColor expected;
    };
    const int lab = PHOTOMETRIC_CIELAB, icc = PHOTOMETRIC_ICCLAB;
    const Case cases[] = {
        {"lab white", {255, 0, 0}, {{TIFFTAG_PHOTOMETRIC, lab}}, QColor(255, 255, 255)},
        {"lab black", {0, 0, 0}, {{TIFFTAG_PHOTOMETRIC, lab}}, QColor(0, 0, 0)},
        {"lab middle gray", {136, 0, 0}, {{TIFFTAG_PHOTOMETRIC, lab}}, QColor(128, 128, 128)},
        // sRGB's red in L*a*b* relative to D50, as colour profiles give it
        {"lab red", {138, 81, 70}, {{TIFFTAG_PHOTOMETRIC, lab}}, QColor(255, 0, 0)},
        {"lab dark blue-green", {64, std::uint8_t(-20), std::uint8_t(-10)}, {{TIFFTAG_PHOTOMETRIC, lab}}, QColor(0, 68, 74)},
        {"icc lab white", {255, 128, 128}, {{TIFFTAG_PHOTOMETRIC, icc}}, QColor(255, 255, 255)},
        {"lab lightness only", {255}, {{TIFFTAG_PHOTOMETRIC, lab}}, QColor(255, 255, 255)},
        // Inks without the photometric tag: no ink at all is white paper.
        {"inks, no photometric", {0, 0, 0, 0}, {{TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED}, {TIFFTAG_INKSET, INKSET_CMYK}},
         QColor(255, 255, 255)},
    };
    for (const Case& c : cases) {
        QByteArray tiff = test::EncodeTiffSamples(6, 4, c.pixel, c.tags);
        if (std::string(c.name).find("no photometric") != std::string::npos)
            tiff = test::TiffWithoutTag(tiff, TIFFTAG_PHOTOMETRIC);
        const QColor got = test::DecodedImage(tiff).pixelColor(3, 2);
        const int off = std::max({std::abs(got.red() - c.expected.red()), std::abs(got.green() - c.expected.green()),
                                  std::abs(got.blue() - c.expected.blue())});
        EXPECT_LE(off, 3) << c.name << ": " << got.red() << "," << got.green() << "," << got.blue();
    }
    // 16-bit Lab, whose a* and b* are signed: as the same colours at 8 bits.
    const auto samples16 = [](std::initializer_list<int> values) {
        std::vector<std::uint8_t> bytes;
        for (const int v : values) {
            const auto u = std::uint16_t(v);
            bytes.resize(bytes.size() + 2);
            std::memcpy(bytes.data() + bytes.size() - 2, &u, 2);
        }
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> sixteen, eight;
    } wide[] = {
        {"the largest a*, the least b*", samples16({65535, 0x7FFF, -0x8000}), {255, 127, std::uint8_t(-128)}},
        {"negative a* and b*", samples16({128 * 257, -0x100, -100 * 256}), {128, std::uint8_t(-1), std::uint8_t(-100)}},
        {"red", samples16({138 * 257, 81 * 256, 70 * 256}), {138, 81, 70}},
        {"blue-green, rounded", samples16({64 * 257, -20 * 256 - 100, -10 * 256 + 100}),
         {64, std::uint8_t(-20), std::uint8_t(-10)}},
    };
    for (const auto& c : wide) {
        const QColor got = test::DecodedImage(test::EncodeTiffSamples(6, 4, c.sixteen, {{TIFFTAG_PHOTOMETRIC, lab}, {TIFFTAG_BITSPERSAMPLE, 16}}))
                               .pixelColor(3, 2);
        const QColor expected = test::DecodedImage(test::EncodeTiffSamples(6, 4, c.eight, {{TIFFTAG_PHOTOMETRIC, lab}})).pixelColor(3, 2);
        EXPECT_EQ(got, expected) << c.name;
    }
    // A fax page without the tag is white-is-zero, as fax machines send it.
    const QImage page = test::BilevelPage(64, 40);
    const QImage withTag = test::DecodedImage(test::EncodeTiffG4(page));
    const QImage without = test::DecodedImage(test::TiffWithoutTag(test::EncodeTiffG4(page), TIFFTAG_PHOTOMETRIC));
    EXPECT_EQ(without.convertToFormat(QImage::Format_RGB32), withTag.convertToFormat(QImage::Format_RGB32));
}

// A GIF with no colour table anywhere is valid: its colours are the reader's,
// index 0 black and 1 white.
TEST(DecodePage, AGifWithNoColourTableIsBlackAndWhite)
{
    // 2 by 1 pixels, no tables; LZW codes clear, 0, 1, end at 3 bits each.
    const QByteArray gif = QByteArray("GIF89a\x02\x00\x01\x00\x00\x00\x00", 13) +
                           QByteArray("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00", 10) +
                           QByteArray("\x02\x02\x44\x0A\x00\x3B", 6);
    const QImage image = test::DecodedImage(gif);
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(Qt::white));
}

// A PNG chunk of `type` holding `data`, with its checksum.
QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk = QByteArray(type, 4) + data;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : chunk) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    crc = ~crc;
    const auto be32 = [](std::uint32_t v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    return be32(std::uint32_t(data.size())) + chunk + be32(crc);
}

// ImageMagick keeps a PNG's EXIF block, orientation and all, in a text
// chunk as a hex "raw profile"; it turns the page as an eXIf chunk would.
TEST(DecodePage, TurnsAPngByTheExifOfARawProfile)
{
    // EXIF laid out as TIFF: one entry, orientation 6 (turned a quarter).
    const QByteArray exif = QByteArray::fromHex("457869660000" "49492a0008000000" "0100" "120103000100000006000000" "00000000");
    QByteArray hex;
    for (qsizetype at = 0; at < exif.size(); at += 36)
        hex += "\n" + exif.mid(at, 36).toHex();
    const QByteArray profile = "\nexif\n" + QByteArray::number(exif.size()).rightJustified(8, ' ') + hex + "\n";
    const QByteArray name("Raw profile type exif\0", 22);
    const QByteArray other("Raw profile type iptc\0", 22);
    const QByteArray page = test::EncodeWithQt(test::TextPage(30, 20), "png");
    const std::pair<const char*, QByteArray> chunks[] = {
        {"tEXt", PngChunk("tEXt", name + profile)},
        {"zTXt", PngChunk("zTXt", name + QByteArray(1, '\0') + qCompress(profile).mid(4))},
        {"iTXt", PngChunk("iTXt", name + QByteArray("\1\0\0\0", 4) + qCompress(profile).mid(4))},
        {"other profile", PngChunk("tEXt", other + profile)},
    };
    for (const auto& [name, chunk] : chunks) {
        const QByteArray png = page.left(page.size() - 12) + chunk + page.right(12); // before IEND
        const QSize expected = name == std::string("other profile") ? QSize(30, 20) : QSize(20, 30);
        EXPECT_EQ(test::DecodedImage(png).size(), expected) << name;
    }
}

// A run or a delta past its row's end is clipped there, as other readers
// draw it (ImageMagick fills the row's padding so; other writers run on
// further); what follows on that row is left out, and the next row is
// whole. Below the last row is damage (the broken pages hold it).
TEST(DecodePage, AnRleRunPastItsRowsEndIsClippedThere)
{
    QImage page(3, 2, QImage::Format_Grayscale8);
    page.fill(0);
    const QByteArray rle = test::EncodeRleBmp(page, 8);
    const qsizetype data = 14 + 40 + 4 * 16; // after the headers and the sixteen grays
    ASSERT_EQ(rle.mid(data, 8), QByteArray::fromHex("0300000003000001")) << "a run of 3 a row, each ended";
    const QImage whole = test::DecodedImage(rle);
    const struct {
        const char* name;
        const char* bottomRow; // in place of the bottom row's run and end of line
    } cases[] = {
        {"into the padding", "04000000"},
        {"past the padding", "ff000000"},
        {"then more on that row", "ff00020f0000"},
        {"a delta past the end, then a run", "03000002050003000000"},
    };
    for (const auto& c : cases) {
        QByteArray clipped = rle;
        clipped.replace(data, 4, QByteArray::fromHex(c.bottomRow));
        EXPECT_EQ(test::DecodedImage(clipped), whole) << c.name;
    }
}

// The most memory this process has held so far, in KiB.
long PeakKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A chunk or tag that claims more than the file holds costs nothing before
// the page is refused: tiny files claiming 2 GiB each.
TEST(DecodePage, AChunkCostsNoMoreThanTheFileHolds)
{
    const auto pngChunk = [](const char* type) {
        QByteArray png = test::EncodeWithQt(test::TextPage(8, 8), "png").left(33); // signature and header
        return png + QByteArray::fromHex("7ffffff0") + QByteArray(type, 4) + QByteArray(5, '\1');
    };
    // The last entry of the directory (planar configuration) made a page
    // name claiming 1 GiB: TIFF, whose tags libtiff reads as they claim.
    QByteArray tiff = test::EncodeTiffSamples(8, 8, {200}, {{TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK}});
    const std::uint32_t ifd = std::uint8_t(tiff[4]) | std::uint8_t(tiff[5]) << 8 | std::uint8_t(tiff[6]) << 16;
    const int entries = std::uint8_t(tiff[qsizetype(ifd)]);
    tiff.replace(qsizetype(ifd) + 2 + 12 * (entries - 1), 12, QByteArray::fromHex("1d010200f0ffff3f08000000"));
    const std::pair<const char*, QByteArray> cases[] = {
        {"png sCAL", pngChunk("sCAL")}, {"png pCAL", pngChunk("pCAL")}, {"png iCCP", pngChunk("iCCP")},
        {"png zTXt", pngChunk("zTXt")}, {"png eXIf", pngChunk("eXIf")}, {"png unknown", pngChunk("unKn")},
        {"tiff page name", tiff},
    };
    for (const auto& [name, bytes] : cases) {
        const std::string result = test::RunInChild([&] {
            const long before = PeakKib();
            const std::string message = test::MessageOf([&] { DecodePageBytes(test::View(bytes)); });
            return message + (PeakKib() - before > 64 * 1024 ? " and more than 64 MiB" : "");
        });
        EXPECT_EQ(result, name == std::string("tiff page name") ? "ok" : "the PNG data is damaged or cut short") << name;
    }
}

TEST(DecodePage, ColoursAPaletteLeavesOutReadAsBlack)
{
    struct Case {
        QImage::Format format;
        qsizetype entries; // in the decoded table
    };
    for (const Case c : {Case{QImage::Format_Mono, 2}, Case{QImage::Format_Indexed8, 256}}) {
        SCOPED_TRACE(int(c.format));
        QImage indexed(9, 2, c.format);
        indexed.setColorTable({qRgb(200, 10, 10), qRgb(10, 200, 10)});
        indexed.fill(0);
        indexed.setPixel(3, 1, 1);
        QByteArray bmp = test::EncodeWithQt(indexed, "bmp");
        bmp[46] = 1; // one colour in use: entry 1 is left out
        const QImage page = test::DecodedImage(bmp);
        ASSERT_EQ(page.colorTable().size(), c.entries);
        EXPECT_EQ(page.pixel(0, 0) & 0xFFFFFF, qRgb(200, 10, 10) & 0xFFFFFF);
        EXPECT_EQ(page.pixel(3, 1) & 0xFFFFFF, 0u) << "the entry left out";
    }
}

TEST(DecodePage, ALongThinPageIsNotTooLarge)
{
    QImage strip(65500, 1, QImage::Format_Grayscale8);
    strip.fill(200);
    const QImage page = test::DecodedImage(test::EncodeWithQt(strip, "png"));
    EXPECT_EQ(page.width(), 65500);
    EXPECT_EQ(page.height(), 1);
}

// The resolution a file states, in each way a format states it, for the
// upright page; none where it states none.
TEST(DecodePage, GivesTheResolutionTheFileStates)
{
    QImage page = test::TextPage(60, 40);
    page.setDotsPerMeterX(11811); // 300 dpi
    page.setDotsPerMeterY(7874);  // 200 dpi
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<Resolution> expected;
    } cases[] = {
        {"PNG pHYs", test::EncodeWithQt(page, "png"), Resolution{11811 * 0.0254, 7874 * 0.0254}},
        {"BMP pixels per metre", test::EncodeWithQt(page, "bmp"), Resolution{11811 * 0.0254, 7874 * 0.0254}},
        {"JPEG JFIF dots per inch", test::EncodeWithQt(page, "jpg"), Resolution{300, 200}},
        {"TIFF per inch", test::EncodeWithQt(page, "tiff"), Resolution{300, 200}},
        {"PGM", test::EncodeWithQt(page, "pgm"), std::nullopt},
        {"GIF", test::EncodeGif(page.convertToFormat(QImage::Format_Indexed8)), std::nullopt},
        {"JPEG of no density", test::EncodeJpeg(test::TextPage(60, 40), 80), std::nullopt},
    };
    for (const auto& c : cases) {
        const DecodedPage decoded = DecodePageBytes(test::View(c.bytes));
        ASSERT_EQ(decoded.resolution.has_value(), c.expected.has_value()) << c.name;
        if (c.expected) {
            EXPECT_NEAR(decoded.resolution->x, c.expected->x, 0.01) << c.name;
            EXPECT_NEAR(decoded.resolution->y, c.expected->y, 0.01) << c.name;
        }
    }
    // A page stored turned a quarter: across and down change places.
    EXPECT_EQ(detail::Oriented(Resolution{300, 200}, 6), (Resolution{200, 300}));
    EXPECT_EQ(detail::Oriented(Resolution{300, 200}, 3), (Resolution{300, 200}));
    EXPECT_EQ(detail::ResolutionOf(118.11, 78.74, 2)->x, 118.11 * 2.54);
    EXPECT_FALSE(detail::ResolutionOf(300, 300, 0)) << "no unit";
    EXPECT_FALSE(detail::ResolutionOf(0, 300, 1)) << "no value";
}

// One rule for every format: a resolution under 50 dots an inch is none
// (a page of 1 would be yards across), and the page says it was disregarded.
TEST(DecodePage, AResolutionNoScanHasIsTakenAsNone)
{
    const struct {
        int dotsPerMetre;
        bool kept;
    } resolutions[] = {{39, false} /* 0.99 dpi */, {1000, false} /* 25.4 */, {1969, true} /* 50.01 */, {2835, true} /* 72 */};
    for (const auto& r : resolutions)
        for (const char* format : {"png", "bmp", "jpg", "tiff"}) {
            QImage page = test::TextPage(60, 40);
            page.setDotsPerMeterX(r.dotsPerMetre), page.setDotsPerMeterY(r.dotsPerMetre);
            const DecodedPage decoded = DecodePageBytes(test::View(test::EncodeWithQt(page, format)));
            EXPECT_EQ(decoded.resolution.has_value(), r.kept) << format << " " << r.dotsPerMetre;
            EXPECT_EQ(decoded.resolutionDisregarded, !r.kept) << format << " " << r.dotsPerMetre;
        }
}

TEST(DetectPageFormat, ByTheFirstBytesOnly)
{
    EXPECT_EQ(DetectPageFormat(std::string_view("\xFF\xD8\xFF\xE0", 4)), PageFormat::Jpeg);
    EXPECT_EQ(DetectPageFormat(std::string_view("\x89PNG\r\n\x1A\n", 8)), PageFormat::Png);
    EXPECT_EQ(DetectPageFormat(std::string_view("II*\0", 4)), PageFormat::Tiff);
    EXPECT_EQ(DetectPageFormat(std::string_view("MM\0*", 4)), PageFormat::Tiff);
    EXPECT_EQ(DetectPageFormat("BM...."), PageFormat::Bmp);
    EXPECT_EQ(DetectPageFormat("GIF87a"), PageFormat::Gif);
    EXPECT_EQ(DetectPageFormat("P4\n"), PageFormat::Pbm);
    EXPECT_EQ(DetectPageFormat("P5 "), PageFormat::Pgm);
    EXPECT_EQ(DetectPageFormat("P6\t"), PageFormat::Ppm);
    EXPECT_EQ(DetectPageFormat("P7\n"), PageFormat::Unknown);
    EXPECT_EQ(DetectPageFormat("P4x"), PageFormat::Unknown);
    EXPECT_EQ(DetectPageFormat(std::string_view("RIFF\0\0\0\0WEBP", 12)), PageFormat::Unknown);
    EXPECT_EQ(DetectPageFormat(std::string_view("\0\0\x02\0", 4)), PageFormat::Unknown) << "TGA";
}

class DecodeBrokenPage : public testing::TestWithParam<test::BrokenPage> {};

TEST_P(DecodeBrokenPage, FailsWithTheFileAndTheReason)
{
    TempDir dir;
    const std::string path = dir / GetParam().name;
    test::WriteFile(path, GetParam().bytes);
    const std::string message = Read([&] { DecodePageFile(path); });
    EXPECT_EQ(message.rfind("Cannot read the page " + path + ": ", 0), 0u) << message;
    EXPECT_NE(message, "Cannot read the page " + path + ": ") << "a reason is given";
    EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeBrokenPage, testing::ValuesIn(test::BrokenPages()),
                         [](const auto& info) { return test::TestNameOf(info.param); });

// Files that are not files: none may block or be read for ever.
TEST(DecodePageFile, RefusesWhatIsNotARegularFile)
{
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo.pdg").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "folder.pdg").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero.pdg").c_str()), 0);
    const auto before = test::OpenFiles();
    EXPECT_EQ(Read([&] { DecodePageFile(dir / "fifo.pdg"); }),
              "Cannot read the page " + (dir / "fifo.pdg") + ": it is not a regular file");
    EXPECT_EQ(Read([&] { DecodePageFile(dir / "folder.pdg"); }),
              "Cannot read the page " + (dir / "folder.pdg") + ": it is a folder");
    EXPECT_EQ(Read([&] { DecodePageFile(dir / "zero.pdg"); }),
              "Cannot read the page " + (dir / "zero.pdg") + ": it is not a regular file");
    EXPECT_EQ(Read([&] { DecodePageFile(dir / "gone.pdg"); }),
              "Cannot read the page " + (dir / "gone.pdg") + ": No such file or directory");
    EXPECT_EQ(test::OpenFiles(), before) << "nothing left open";
}

TEST(DecodePageFile, RefusesAFileOverTheSizeLimitBeforeReadingIt)
{
    TempDir dir;
    const std::string path = dir / "huge.pdg";
    test::WriteFile(path, test::EncodeWithQt(test::TextPage(20, 20), "png"));
    ASSERT_EQ(truncate(path.c_str(), kMaxPageFileBytes + 1), 0); // sparse: costs no disk
    EXPECT_EQ(Read([&] { DecodePageFile(path); }), "Cannot read the page " + path + ": the file is larger than 512 MiB");
}

// What this process has read from files so far, as the kernel counts it.
std::uint64_t BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// A file's length is not its cost: the format is judged from its first bytes,
// and a page followed by hundreds of MiB of padding reads only the page.
TEST(DecodePageFile, ReadsOnlyWhatTheDecoderNeeds)
{
    TempDir dir;
    const QImage page = test::TextPage(120, 90);
    const std::pair<const char*, QByteArray> cases[] = {
        {"zeros", QByteArray(1, '\0')},
        {"tiff", test::EncodeTiff(page, test::TiffCompression::None)},
        {"png", test::EncodeWithQt(page, "png")},
        {"jpeg", test::EncodeJpeg(page, 80)},
        {"bmp", test::EncodeWithQt(page, "bmp")},
    };
    for (const auto& [name, bytes] : cases) {
        const std::string path = dir / (std::string(name) + ".pdg");
        test::WriteFile(path, bytes);
        ASSERT_EQ(truncate(path.c_str(), kMaxPageFileBytes - 1), 0) << name; // sparse: costs no disk
        const std::uint64_t before = BytesReadSoFar();
        const std::string result = test::MessageOf([&] { DecodePageFile(path); });
        const std::uint64_t read = BytesReadSoFar() - before;
        if (name == std::string("zeros"))
            EXPECT_EQ(result, "Cannot read the page " + path + ": it is not a page image of a known format");
        else
            EXPECT_EQ(result, "ok") << name;
        EXPECT_LT(read, 1u << 20) << name << " read " << read << " bytes";
    }
}

// Another program may cut a large file short while its page is decoded: the
// bytes past the new end read as zeros instead of ending the process, and the
// decode is told, to fail the page as a file that changed.
TEST(DecodePageFile, AFileCutShortWhileItIsReadIsNotACrash)
{
    TempDir dir;
    const std::string path = dir / "shrinking.pdg";
    test::WriteFile(path, QByteArray(17 << 20, 'x')); // large enough to be mapped
    const std::string result = test::RunInChild([&] {
        const detail::PageFileBytes bytes = detail::ReadPageFile(path);
        const std::string_view view = bytes.View();
        if (view.size() != 17u << 20 || view[0] != 'x' || bytes.CutShortWhileRead())
            return std::string("not mapped as it was");
        if (truncate(path.c_str(), 4096) != 0)
            return std::string("cannot truncate");
        const char last = view.back();
        return std::string(view[100] == 'x' && last == '\0' && bytes.CutShortWhileRead() ? "ok" : "not told");
    });
    EXPECT_EQ(result, "ok");
}

TEST(DecodePageFile, RefusesAFileItCannotRead)
{
    TempDir dir;
    const std::string path = dir / "locked.pdg";
    test::WriteFile(path, test::EncodeWithQt(test::TextPage(20, 20), "png"));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const std::string message = test::RunInChild([&] {
        test::DropFileCapabilities();
        return Read([&] { DecodePageFile(path); });
    });
    EXPECT_EQ(message, "Cannot read the page " + path + ": Permission denied");
}

// A host's wait sees the decode move: rows for JPEG, bytes for the others.
TEST(DecodePage, ReportsProgressWhileItWorks)
{
    const QImage page = test::TextPage(300, 200);
    const std::pair<const char*, QByteArray> cases[] = {
        {"jpeg", test::EncodeJpeg(page, 80)},
        {"png", test::EncodeWithQt(page, "png")},
        {"tiff", test::EncodeTiffG4(test::BilevelPage(300, 200))},
    };
    for (const auto& [name, bytes] : cases) {
        std::atomic<std::uint64_t> progress{0};
        DecodePageBytes(test::View(bytes), &progress);
        EXPECT_GE(progress.load(), name == std::string("jpeg") ? 200u : 1u) << name;
    }
}

} // namespace
} // namespace pdgconv
