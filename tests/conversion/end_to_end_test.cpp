// SPDX-License-Identifier: GPL-3.0-or-later
// The batch with the real page-rendering control, the application's
// clipboard and the writers: the sample pages converted for real.

#include "conversion/batch.h"
#include "conversion/batch_fakes.h"
#include "platform/convert_file.h"
#include "platform/clipboard.h"
#include "platform/events.h"
#include "platform/pdg_control.h"

#include "support/bmp_reader.h"
#include "support/jpeg_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

namespace pdgconv {
namespace {

// Converts the sample pages to files on disk and compares each result with a separate decoding of
// the same page, once for each value of the test parameter. Values 0 to 2 choose a BMP bit format
// and 3 chooses JPEG. A fake list and window feed a Batch, whose callback builds a capture
// environment for each file and passes it to CaptureFile together with these settings. The
// settings hold a reference to the same window as the batch, so both see one destination, and that
// window must outlive them.
struct WindowSettings final : ConversionSettings {
    explicit WindowSettings(const test::FakeWindow& w) : window(w) {}
    std::string DestinationText() const override { return window.destination; }
    std::string QualityText() const override { return "75"; }
    std::optional<PixelDepth> ChosenBmpDepth() const override { return window.ChosenBmpDepth(); }
    WhiteThreshold Threshold() const override { return {}; }
    const test::FakeWindow& window;
};

std::vector<std::string> SamplePages()
{
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(PDGCONV_SAMPLES_DIR))
        if (entry.path().extension() == ".pdg")
            pages.push_back(entry.path().string());
    // A directory iterator gives its entries in no set order, so the sort makes each run convert
    // the pages in the same order.
    std::sort(pages.begin(), pages.end());
    return pages;
}

// The page as an independent decoder reads it.
QImage Reference(const std::string& path)
{
    const auto bytes = test::ReadBytes(path);
    // FF D8 is the marker that opens a JPEG stream. Such a page goes to the test's JPEG reader,
    // and QImage works out the format of the others from their bytes.
    if (bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        const auto decoded = test::DecodeJpeg(bytes);
        QImage image(decoded.width, decoded.height, QImage::Format_RGB32);
        for (int y = 0; y < decoded.height; ++y)
            for (int x = 0; x < decoded.width; ++x) {
                // Three samples per pixel, rows without padding: in a page 100 wide, pixel (2, 1)
                // starts at (1 * 100 + 2) * 3 = 306.
                const std::uint8_t* s = &decoded.samples[(std::size_t(y) * std::size_t(decoded.width) + std::size_t(x)) * 3];
                image.setPixel(x, y, qRgb(s[0], s[1], s[2]));
            }
        return image;
    }
    QImage image;
    image.loadFromData(bytes.data(), int(bytes.size()));
    // A page that Qt cannot load stays a null image of width 0, so the size checks in the test
    // fail instead of comparing nothing.
    return image.convertToFormat(QImage::Format_RGB32);
}

class EndToEnd : public testing::TestWithParam<int> {}; // the bit format, 3 for JPEG

TEST_P(EndToEnd, ConvertsEverySamplePage)
{
    const std::vector<std::string> pages = SamplePages();
    // Without this, an empty samples folder would let the test pass with no page compared.
    ASSERT_GE(pages.size(), 4u);
    test::TempDir out;
    test::FakeList list(pages);
    test::FakeWindow window;
    window.destination = out.Path();
    window.outputFormat = GetParam() == 3 ? 1 : 0;
    window.bitFormat = GetParam() == 3 ? 0 : GetParam();
    window.onEvents = [] { ProcessPendingEvents(); };

    // The callback below holds these by reference. They are declared before the batch, so they are
    // destroyed after it.
    ProcessClipboard clipboard;
    QtEventPump events;
    const WindowSettings settings(window);
    // The pointer exists before the Batch because the callback captures it by reference to pass
    // stop requests on. It must be set by the time the callback runs.
    std::unique_ptr<Batch> batch;
    batch = std::make_unique<Batch>(list, window, [&](const std::string& path, OutputFormat format, PixelDepth depth) {
        CaptureEnvironment environment = PageControlEnvironment(clipboard, events);
        environment.stopRequested = [&] { return batch->StopRequested(); };
        return CaptureFile(path, format, settings, depth, environment);
    });
    batch->FormCreate();
    batch->ConvertAll();
    EXPECT_TRUE(list.Selected().empty());

    for (const std::string& page : pages) {
        const std::string name = std::filesystem::path(page).stem().string();
        const QImage reference = Reference(page);
        if (GetParam() == 3) {
            const auto decoded = test::DecodeJpeg(test::ReadBytes(out / (name + ".jpg")));
            ASSERT_EQ(decoded.error, "") << name;
            // One component means a greyscale JPEG, even for a page in colour. Its pixels are not
            // compared, since the compression is lossy.
            EXPECT_EQ(decoded.components, 1);
            EXPECT_EQ(decoded.width, reference.width());
            EXPECT_EQ(decoded.height, reference.height());
            continue;
        }
        const auto bmp = test::ReadBmpFile(out / (name + ".bmp"));
        // Indexed by the bit format, so the order matters: 0 gives 1 bit, 1 gives 8 and 2 gives
        // 24.
        const int bits[] = {1, 8, 24};
        ASSERT_EQ(bmp.bitCount, bits[GetParam()]) << name;
        ASSERT_EQ(bmp.width, reference.width());
        ASSERT_EQ(bmp.height, reference.height());
        EXPECT_EQ(bmp.fileSize, bmp.length);
        for (int y = 0; y < bmp.height; ++y)
            for (int x = 0; x < bmp.width; ++x) {
                // The mask drops the alpha byte, so white compares as FFFFFF.
                const QRgb c = reference.pixel(x, y) & 0xFFFFFF;
                const std::uint32_t pixel = bmp.Pixel(x, y);
                // Only exact white sets the bit: FEFEFE gives 0. The 8-bit format enters neither
                // branch and has just its header and sizes checked.
                if (GetParam() == 0) {
                    ASSERT_EQ(pixel, c == 0xFFFFFF ? 1u : 0u) << name << " " << x << "," << y;
                } else if (GetParam() == 2) {
                    // The reader packs blue highest and red lowest, the reverse of QRgb: the
                    // colour 112233 is expected as 332211.
                    ASSERT_EQ(pixel, std::uint32_t(qBlue(c)) << 16 | std::uint32_t(qGreen(c)) << 8 | std::uint32_t(qRed(c)))
                        << name << " " << x << "," << y;
                }
            }
    }
}

std::string FormatName(const testing::TestParamInfo<int>& info)
{
    // Indexed by the test parameter, so the names must keep the order of the values 0 to 3.
    static const char* const kNames[] = {"Monochrome", "Colours256", "Bits24", "Jpeg"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Formats, EndToEnd, testing::Values(0, 1, 2, 3), FormatName);

} // namespace
} // namespace pdgconv
