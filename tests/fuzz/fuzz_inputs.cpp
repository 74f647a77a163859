// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_inputs.h"

#include "platform/page_capture.h"
#include "base/error.h"
#include "image/gray_levels.h"
#include "image/prepared_page.h"
#include "image/jpeg_writer.h"
#include "image/raster_image.h"
#include "image/save_file.h"
#include "platform/clipboard.h"
#include "decoding/decoding_steps.h"
#include "decoding/page_decoder.h"
#include "platform/pdg_control.h"
#include "platform/qt_pages.h"
#include "support/pixels_over.h"
#include "support/temp_dir.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace pdgconv::fuzz {
namespace {

void CaptureAt(const QImage& decoded, PixelDepth depth)
{
    RasterImage page;
    page.SetDepth(depth);
    page.Resize(decoded.width(), decoded.height());
    RasterImage strip;
    for (const StripRect& r : PlanStrips(decoded.width(), decoded.height())) {
        const QImage part = PageStrip(decoded, r.left, r.top, r.right, r.bottom);
        if (part.isNull())
            throw Violation("a planned strip holds no part of the page");
        const PagePixels held = FromQImage(part);
        strip.Load(&held);
        if (strip.Width() != part.width() || strip.Height() != part.height())
            throw Violation("a strip came off the clipboard with another size than it went on");
        page.DrawImage(r.left, 0, strip);
    }
}

// Our own PNG reader reads only what libpng reads, to the same pixels, and
// refuses a page (past the limits, say) only as libpng's road refuses it.
void CheckPlainPng(std::string_view bytes)
{
    try {
        if (!detail::ReadPlainPng(bytes, nullptr))
            return;
    } catch (const Error& plain) {
        try {
            (void)detail::DecodePngWithLibpng(bytes, nullptr);
        } catch (const Error& e) {
            if (std::string(e.what()) == plain.what())
                return;
        }
        throw Violation(std::string("the plain PNG reader refused a page as libpng does not: ") + plain.what());
    }
    PagePixels byLibpng;
    try {
        byLibpng = detail::DecodePngWithLibpng(bytes, nullptr).pixels;
    } catch (const Error& e) {
        throw Violation(std::string("the plain PNG reader read a page libpng refuses: ") + e.what());
    }
    if (detail::DecodePng(bytes, nullptr).pixels != byLibpng)
        throw Violation("the plain PNG reader and libpng read different pixels");
}

// The bytes with every whole PNG chunk's CRC made right; other bytes as
// they are.
std::string WithPngCrcsMended(std::string_view bytes)
{
    std::string mended(bytes);
    if (bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8))
        return mended;
    auto* b = reinterpret_cast<unsigned char*>(mended.data());
    const std::size_t size = std::size_t(mended.size());
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
                                     std::uint32_t(b[at + 2]) << 8 | b[at + 3];
        if (length > size - at - 12)
            break;
        const auto crc = std::uint32_t(crc32(0, b + at + 4, uInt(length + 4)));
        for (int i = 0; i < 4; ++i)
            b[at + 8 + length + std::size_t(i)] = static_cast<unsigned char>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return mended;
}

} // namespace

void DecodePageInput(std::span<const std::uint8_t> input)
{
    const std::string_view bytes(reinterpret_cast<const char*>(input.data()), input.size());
    CheckPlainPng(bytes);
    // A mutated PNG file seldom keeps its checksums right; with them put
    // right, the mutation reaches the stream and the row filters.
    if (const std::string mended = WithPngCrcsMended(bytes); mended != bytes)
        CheckPlainPng(mended);
    DecodedPage page;
    try {
        page = DecodePageBytes(bytes);
    } catch (const Error&) {
        return; // refused with a reason: what a bad page must do
    }
    const PagePixels& decoded = page.pixels;
    if (decoded.IsNull() || decoded.Width() <= 0 || decoded.Height() <= 0)
        throw Violation("a page decoded to no pixels");
    if (page.pagesInFile < 1)
        throw Violation("a page came from a file of no pages");
    // Pixels no byte of the file gives must still come out the same each time.
    if (DecodePageBytes(bytes).pixels != decoded)
        throw Violation("the same bytes decoded to different pixels");
    // A few bytes may make a valid page of the largest size the limits allow
    // (run-length data that ends at once, all white); composing it is the
    // page tests' work, and would only slow the search here.
    constexpr std::int64_t kLargestComposed = 8'000'000;
    if (std::int64_t(decoded.Width()) * decoded.Height() > kLargestComposed)
        return;
    try {
        const QImage image = AsQImage(decoded.Share());
        CaptureAt(image, PixelDepth::Depth24Bit);
        CaptureAt(image, PixelDepth::DepthMonochrome);
    } catch (const Error& e) {
        // Only memory may run out once a page has decoded.
        if (std::string(e.what()) != "Out of system resources")
            throw Violation(std::string("the capture of a decoded page failed: ") + e.what());
    }
}

void WritePageInput(std::span<const std::uint8_t> input, const std::filesystem::path& folder)
{
    constexpr std::size_t kHeader = 8;
    if (input.size() < kHeader)
        return;
    static constexpr std::array<int, 4> kBits{1, 8, 24, 32};
    static constexpr std::array<PixelDepth, 3> kDepths{PixelDepth::DepthMonochrome, PixelDepth::Depth256Color,
                                                       PixelDepth::Depth24Bit};
    const int bpp = kBits[input[0] % 4];
    const PixelDepth depth = kDepths[input[1] % 3];
    const std::uint8_t quality = input[2];
    const std::int32_t width = (input[3] | input[4] << 8) % 2048 + 1;
    const std::int32_t height = input[5] % 64 + 1;
    const std::size_t padding = input[6] % 8;
    const std::size_t entries = bpp <= 8 ? std::size_t(input[7]) + 1 : 0;
    std::span<const std::uint8_t> rest = input.subspan(kHeader);

    std::vector<ColorEntry> table;
    for (std::size_t i = 0; i < entries; ++i) {
        const bool given = rest.size() >= 3 * (i + 1);
        table.push_back(given ? ColorEntry{rest[3 * i], rest[3 * i + 1], rest[3 * i + 2], 0} : ColorEntry{});
    }
    rest = rest.subspan(std::min(rest.size(), 3 * entries));
    const std::size_t rowBytes = (std::size_t(width) * std::size_t(bpp) + 7) / 8;
    const std::size_t stride = rowBytes + padding;
    std::vector<std::uint8_t> bits(stride * std::size_t(height));
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = rest.empty() ? 0xFF : rest[i % rest.size()];
    const PagePixels bitmap = test::PixelsOver(width, height, bpp, bits, stride, table);

    RasterImage image;
    if (bpp == 1 && entries < 2) {
        // Two colours are what a 1-bit bitmap is: without them it is refused.
        try {
            image.Load(&bitmap);
        } catch (const Error&) {
            return;
        }
        throw Violation("a 1-bit bitmap with one colour was taken");
    }
    image.Load(&bitmap);
    if (image.Width() != width || image.Height() != height)
        throw Violation("the loaded image has another size than the bitmap");

    // The page's gray levels: counted whole, split by Otsu, and made black
    // and white as the colour page is by the same threshold.
    const PagePixels gray = GrayLevelsOf(bitmap);
    const GrayHistogram histogram = LevelCounts(gray);
    std::uint64_t counted = 0;
    for (const std::uint64_t n : histogram)
        counted += n;
    if (counted != std::uint64_t(width) * std::uint64_t(height))
        throw Violation("the histogram does not count every pixel once");
    const std::uint8_t threshold = OtsuThreshold(histogram);
    if (threshold == 0)
        throw Violation("Otsu's threshold makes every pixel white");
    RasterImage thresholded = image;
    thresholded.SetDepth(PixelDepth::DepthMonochrome, {threshold});
    const RasterImage direct = MonochromeOf(gray, threshold);
    if (direct.Pixels().size() != thresholded.Pixels().size() ||
        !std::equal(direct.Pixels().begin(), direct.Pixels().end(), thresholded.Pixels().begin()))
        throw Violation("the gray levels' black and white differs from the colour page's");

    image.SetDepth(depth);
    if (image.Depth() != depth || image.Width() != width || image.Height() != height)
        throw Violation("the converted image has another size or depth");

    const std::filesystem::path bmp = folder / "page.bmp";
    image.SaveBmp(bmp.string());
    const std::vector<std::uint8_t> file = test::ReadBytes(bmp.string());
    if (file.size() != BmpFileSize(width, height, depth))
        throw Violation("the BMP file has another length than its header says");
    const std::span<const std::uint8_t> pixels = image.Pixels();
    if (pixels.size() > file.size() ||
        std::memcmp(file.data() + file.size() - pixels.size(), pixels.data(), pixels.size()) != 0)
        throw Violation("the BMP file does not end with the image's rows");

    const std::filesystem::path jpeg = folder / "page.jpg";
    WriteJpegFile(image, jpeg.string(), quality);
    const std::vector<std::uint8_t> jfif = test::ReadBytes(jpeg.string());
    if (jfif.size() < 4 || jfif[0] != 0xFF || jfif[1] != 0xD8 || jfif[jfif.size() - 2] != 0xFF ||
        jfif.back() != 0xD9)
        throw Violation("the JPEG file is not a whole JPEG stream");
    if (depth == PixelDepth::Depth24Bit && IsGrayRamp(bitmap)) {
        const std::filesystem::path grayJpeg = folder / "gray.jpg";
        SaveWhole(grayJpeg.string(), EncodeJpeg(PreparedPage(gray.Share(), PageForm::Gray8), quality));
        if (test::ReadBytes(grayJpeg.string()) != jfif)
            throw Violation("a gray page's JPEG file differs from its 24-bit form's");
    }
}

} // namespace pdgconv::fuzz
