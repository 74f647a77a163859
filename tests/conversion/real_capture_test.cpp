// SPDX-License-Identifier: GPL-3.0-or-later
// The capture with our real page-rendering control and the application's
// clipboard, on page files of each format, good and broken.

#include "platform/page_capture.h"

#include "base/error.h"
#include "platform/clipboard.h"
#include "platform/events.h"
#include "platform/pdg_control.h"

#include "fixtures/page_files.h"
#include "support/child_process.h"
#include "support/jpeg_reader.h"
#include "support/open_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pdgconv {
namespace {

using test::TempDir;

// Page files are written to a temporary folder and captured through the real control, and the
// tests compare what comes back with a second decoding of the same bytes, or the error text with
// the reason expected. Both sides are reduced to 0xRRGGBB before pixels are compared. Captures run
// on the fixture's environment, which is built on its own clipboard, so a test can look there
// afterwards for what a capture left. One test wraps the environment's control factory to see what
// the control paints in the middle of a capture.
class RealCapture : public testing::Test {
protected:
    ProcessClipboard clipboard_;
    QtEventPump events_;
    // Must stay below clipboard_ and events_: members are initialised in the order they are
    // declared, and this one is built from both.
    CaptureEnvironment environment_ = PageControlEnvironment(clipboard_, events_);
    TempDir dir_;
};

// The page as an independent decoder reads it, one 0xRRGGBB a pixel.
std::vector<QRgb> Reference(const QByteArray& bytes, int& width, int& height)
{
    std::vector<QRgb> pixels;
    // FF D8 opens a JPEG stream; such pages go to the test's JPEG decoder, the others to Qt.
    if (bytes.startsWith("\xFF\xD8")) {
        const auto decoded = test::DecodeJpeg(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        width = decoded.width, height = decoded.height;
        // Samples are interleaved, so a step of one pixel is the number of components. A gray
        // sample fills all three channels (200 gives 0xC8C8C8), and the mask drops the opaque
        // alpha that qRgb sets.
        for (std::size_t i = 0; i < decoded.samples.size(); i += std::size_t(decoded.components)) {
            const std::uint8_t* s = &decoded.samples[i];
            pixels.push_back(decoded.components == 1 ? qRgb(s[0], s[0], s[0]) & 0xFFFFFF : qRgb(s[0], s[1], s[2]) & 0xFFFFFF);
        }
        return pixels;
    }
    QImage image;
    // If Qt cannot decode the bytes the image stays null: width and height become 0 and no pixels
    // are returned, which the caller catches by requiring a width above 0.
    image.loadFromData(bytes);
    width = image.width(), height = image.height();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(image.pixel(x, y) & 0xFFFFFF);
    return pixels;
}

// Reads a captured pixel back as 0xRRGGBB. In a 1-bit row the leftmost pixel is the highest bit
// and a set bit is white: x = 10 is byte 1 shifted right by 5. A 24-bit row holds blue, green,
// red, hence the reversed indices.
QRgb PixelOf(const RasterImage& page, int x, int y)
{
    const auto row = page.Row(y);
    if (page.Depth() == PixelDepth::DepthMonochrome)
        return (row[std::size_t(x / 8)] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0x000000;
    const std::uint8_t* p = row.data() + 3 * x;
    return qRgb(p[2], p[1], p[0]) & 0xFFFFFF;
}

struct PageCase {
    const char* name;
    // A function rather than the bytes, so a page is encoded when its test runs and not when the
    // cases are registered.
    std::function<QByteArray()> make;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its output
// instead of the raw bytes of the struct.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class RealCaptureOfAPage : public RealCapture, public testing::WithParamInterface<PageCase> {};

// One reference decoding serves both depths; the file is captured anew for each.
TEST_P(RealCaptureOfAPage, ComesOutPixelForPixelAtBothDepths)
{
    const QByteArray bytes = GetParam().make();
    const std::string path = dir_ / "page.pdg";
    test::WriteFile(path, bytes);
    int width = 0, height = 0;
    const std::vector<QRgb> expected = Reference(bytes, width, height);
    ASSERT_GT(width, 0);

    for (PixelDepth depth : {PixelDepth::Depth24Bit, PixelDepth::DepthMonochrome}) {
        PageCapture capture = CapturePage(path, depth, environment_);
        const RasterImage& page = capture.Page();
        ASSERT_EQ(page.Width(), width);
        ASSERT_EQ(page.Height(), height);
        ASSERT_EQ(page.Depth(), depth);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The reference is stored row by row: on a page 517 wide, pixel (2, 1) is at index
                // 519.
                QRgb want = expected[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                // Only pure white stays white at one bit; even 0xFEFEFE is expected to come out
                // black, so a capture that dithered or cut at mid-gray would fail on the gray and
                // colour pages.
                if (depth == PixelDepth::DepthMonochrome)
                    want = want == 0xFFFFFF ? 0xFFFFFF : 0x000000;
                // ASSERT ends the test at the first wrong pixel; a 1000 by 300 page could
                // otherwise report 300,000 failures.
                ASSERT_EQ(PixelOf(page, x, y), want) << x << "," << y;
            }
    }
}

// Some widths are not multiples of 8, so 1-bit rows end inside a byte: 401 pixels fill 50 bytes
// and one bit of the next. The case names keep to letters, digits and underscores, as GoogleTest
// requires.
INSTANTIATE_TEST_SUITE_P(
    Formats, RealCaptureOfAPage,
    testing::Values(PageCase{"png_gray", [] { return test::EncodeWithQt(test::TextPage(1000, 300), "png"); }},
                    PageCase{"png_colour", [] { return test::EncodeWithQt(test::ColourPage(517, 200), "png"); }},
                    PageCase{"jpeg_colour", [] { return test::EncodeJpeg(test::ColourPage(1000, 300), 80); }},
                    PageCase{"jpeg_gray_progressive", [] { return test::EncodeJpeg(test::TextPage(640, 200), 80, true); }},
                    PageCase{"tiff_g4", [] { return test::EncodeTiffG4(test::BilevelPage(1000, 400)); }},
                    PageCase{"bmp", [] { return test::EncodeWithQt(test::ColourPage(333, 100), "bmp"); }},
                    PageCase{"gif", [] { return test::EncodeGif(test::BilevelPage(400, 100)); }},
                    PageCase{"pbm", [] { return test::EncodeWithQt(test::BilevelPage(401, 100), "pbm"); }},
                    PageCase{"pgm", [] { return test::EncodeWithQt(test::TextPage(402, 100), "pgm"); }},
                    PageCase{"ppm", [] { return test::EncodeWithQt(test::ColourPage(403, 100), "ppm"); }},
                    PageCase{"narrow", [] { return test::EncodeWithQt(test::TextPage(120, 170), "png"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Of the 1000 pixels across, the last 40 are still on the clipboard after the capture, at the
// page's full height and still one bit deep.
TEST_F(RealCapture, BilevelPageTravelsAsOneBitAndTheRemainderStays)
{
    const std::string path = dir_ / "page.pdg";
    test::WriteFile(path, test::EncodeTiffG4(test::BilevelPage(1000, 100)));
    PageCapture capture = CapturePage(path, PixelDepth::DepthMonochrome, environment_);
    const std::optional<PagePixels> remainder = clipboard_.TakeBitmap();
    ASSERT_TRUE(remainder.has_value());
    EXPECT_EQ(remainder->Width(), 40);
    EXPECT_EQ(remainder->Height(), 100);
    EXPECT_EQ(remainder->Layout(), PixelLayout::Mono);
}

// 960 is the 1000-pixel width of the test above less its 40-pixel remainder, so here nothing is
// left over to stay behind.
TEST_F(RealCapture, NoRemainderLeavesTheClipboardEmpty)
{
    const std::string path = dir_ / "page.pdg";
    test::WriteFile(path, test::EncodeWithQt(test::TextPage(960, 50), "png"));
    CapturePage(path, PixelDepth::Depth24Bit, environment_);
    EXPECT_FALSE(clipboard_.TakeBitmap().has_value());
}

class RealCaptureOfABrokenPage : public RealCapture, public testing::WithParamInterface<test::BrokenPage> {};

TEST_P(RealCaptureOfABrokenPage, FailsQuicklyWithTheFileAndTheReasonLeavingNothingOpen)
{
    const std::string path = dir_ / GetParam().name;
    test::WriteFile(path, GetParam().bytes);
    // Both counts are taken after the page is written and just before the capture, so a difference
    // afterwards comes from the failed capture.
    const auto filesBefore = test::OpenFiles();
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    const std::string message = test::MessageOf([&] { CapturePage(path, PixelDepth::Depth24Bit, environment_); });
    // Searching backwards from position 0 can match only at the start, so the message has to begin
    // with this text; the reason may stand anywhere in it.
    EXPECT_EQ(message.rfind("Cannot read the page " + path + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    EXPECT_EQ(test::OpenFiles(), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(Files, RealCaptureOfABrokenPage, testing::ValuesIn(test::BrokenPages()),
                         [](const auto& info) { return test::TestNameOf(info.param); });

// Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so a capture
// that read before checking what the path is could hang here.
TEST_F(RealCapture, ThingsThatAreNotFilesFailWithoutBlocking)
{
    ASSERT_EQ(mkfifo((dir_ / "fifo.pdg").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir_ / "folder.pdg").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir_ / "zero.pdg").c_str()), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"fifo.pdg", "it is not a regular file"},
        {"folder.pdg", "it is a folder"},
        {"zero.pdg", "it is not a regular file"},
        {"missing.pdg", "No such file or directory"},
    };
    for (const auto& [name, reason] : cases) {
        const std::string path = dir_ / name;
        // The whole message is compared. Nothing creates missing.pdg, so its reason is the
        // system's own text for a path that does not exist.
        EXPECT_EQ(test::MessageOf([&] { CapturePage(path, PixelDepth::DepthMonochrome, environment_); }),
                  "Cannot read the page " + path + ": " + reason);
    }
}

TEST_F(RealCapture, EverySamplePageCaptures)
{
    int samples = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PDGCONV_SAMPLES_DIR)) {
        if (entry.path().extension() != ".pdg")
            continue;
        ++samples;
        for (PixelDepth depth : {PixelDepth::Depth24Bit, PixelDepth::DepthMonochrome}) {
            PageCapture capture = CapturePage(entry.path().string(), depth, environment_);
            EXPECT_GT(capture.Page().Width(), 0) << entry.path();
        }
    }
    // Without a minimum the test would pass on a folder with no .pdg files, as the loop would
    // check nothing.
    EXPECT_GE(samples, 4);
}

// The control shows the page, scaled into its area, as soon as the page is
// known, before a strip is taken: not a white window while the host takes
// the page.
TEST_F(RealCapture, TheControlShowsThePageFromTheStart)
{
    const std::string path = dir_ / "page.pdg";
    QImage page(2480, 3508, QImage::Format_Grayscale8);
    page.fill(0); // black: any of it shown is not white
    test::WriteFile(path, test::EncodeWithQt(page, "png"));
    std::optional<QImage> shown; // what the control paints when the host first sees the page's size
    // Copied before the factory is replaced; calling environment_.makeControl from inside the new
    // one would recurse without end.
    const ControlFactory real = environment_.makeControl;
    environment_.makeControl = [&](QWidget* parent) {
        // Passes each call on to the real control and steps in only at GetProperty. A local struct
        // cannot use the test's local variables, so it gets a pointer to the picture.
        struct Watched final : PageControl {
            std::unique_ptr<PageControl> control;
            std::optional<QImage>* shown;
            PageRendering* QueryInterface() override { return control->QueryInterface(); }
            ControlStatus GetProperty(DispId id, std::int32_t& value) override
            {
                const ControlStatus status = control->GetProperty(id, value);
                // The grab happens before the width is returned, so the host cannot yet have acted
                // on it. Reads that give 0 are passed over, and only the first picture is kept.
                if (id == DispId::OrgPageWidth && value != 0 && !*shown)
                    *shown = control->Widget()->grab().toImage();
                return status;
            }
            void LoadPersistedState(std::span<const std::uint8_t> state) override { control->LoadPersistedState(state); }
            QWidget* Widget() override { return control->Widget(); }
            std::uint64_t Progress() const override { return control->Progress(); }
        };
        auto watched = std::make_unique<Watched>();
        watched->control = real(parent);
        watched->shown = &shown;
        return std::unique_ptr<PageControl>(std::move(watched));
    };
    CapturePage(path, PixelDepth::Depth24Bit, environment_, StripDrawing::AsTheyCome);
    ASSERT_TRUE(shown);
    const QImage picture = shown->convertToFormat(QImage::Format_RGB32);
    const QPoint middle(picture.width() / 2, picture.height() / 2);
    EXPECT_EQ(picture.pixel(middle) & 0xFFFFFF, 0u) << "the page, not white paper";
    // The page is taller than wide, so fitting it by height leaves margins at the sides; black
    // here would mean it had been stretched.
    EXPECT_EQ(picture.pixel(0, middle.y()) & 0xFFFFFF, 0xFFFFFFu) << "white beside it, its shape kept";

    // The height sets the scale: 2480 * 192 / 3508 is 135.7, cut down to 135.
    const QImage sampled = Sampled(page, QSize(192, 192));
    EXPECT_EQ(sampled.size(), QSize(135, 192));
}

} // namespace
} // namespace pdgconv
