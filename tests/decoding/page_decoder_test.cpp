#include "decoding/page_decoder.h"
#include "decoding/decoding_steps.h"

#include "base/error.h"

#include "fixtures/page_files.h"
#include "support/child_process.h"
#include "support/jpeg_reader.h"
#include "support/open_files.h"
#include "support/page_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include <fstream>
#include <sys/stat.h>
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
    test::WriteFile(path, QByteArray(3 << 20, 'x'));
    const std::string result = test::RunInChild([&] {
        const detail::PageFileBytes bytes = detail::ReadPageFile(path);
        const std::string_view view = bytes.View();
        if (view.size() != 3u << 20 || view[0] != 'x' || bytes.CutShortWhileRead())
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
