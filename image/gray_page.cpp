/*
 * Turns a decoded bitmap into rows of gray levels, then counts those levels or thresholds them to
 * black and white. The constructor chooses the source once: a gray ramp's rows are pointed at in
 * place, so the bitmap must outlive the page, while other bitmaps are converted into a buffer the
 * page owns. The histogram and the threshold both read through Row, so neither depends on which it
 * was. They go row by row because a borrowed stride may be wider than the width.
 */
#include "gray_page.h"

#include "pixel_rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace pdgconv {
namespace {

// Counts bytes two at a time, by the pair: half the counter updates of
// counting them one by one, which is what a byte count spends its time on.
// Folded into 64-bit counts by byte before any count can wrap.
class ByteCounter {
public:
    ByteCounter() : pairs_(65536, 0) {}

    void Count(const std::uint8_t* bytes, std::size_t count)
    {
        // An odd last byte has no partner and goes straight to the totals: of 5 bytes, 4 are
        // counted as two pairs.
        if (count % 2) {
            ++totals_[bytes[count - 1]];
            --count;
        }
        while (count > 0) {
            // Takes no more than the pairs left before a fold is due, so no 32-bit counter passes
            // 2^31. Both operands are even and pending_ is below kFoldEvery here, so the step is
            // even and above 0.
            const std::size_t now = std::min(count, 2 * (kFoldEvery - pending_));
            std::uint32_t* pairs = pairs_.data();
            for (std::size_t i = 0; i < now; i += 2) {
                std::uint16_t two;
                std::memcpy(&two, bytes + i, 2);
                ++pairs[two];
            }
            bytes += now;
            count -= now;
            pending_ += now / 2;
            if (pending_ == kFoldEvery)
                Fold();
        }
    }

    GrayHistogram Totals()
    {
        Fold();
        return totals_;
    }

private:
    static constexpr std::size_t kFoldEvery = std::size_t(1) << 31;

    void Fold()
    {
        for (std::size_t pair = 0; pair < pairs_.size(); ++pair) {
            if (pairs_[pair] == 0)
                continue;
            // Both bytes of a pair are added, so the machine's byte order does not matter: 0x0503
            // seen 7 times adds 7 to level 3 and 7 to level 5, and 0x0505 seen 7 times adds 14 to
            // level 5.
            totals_[pair & 0xFF] += pairs_[pair];
            totals_[pair >> 8] += pairs_[pair];
            pairs_[pair] = 0;
        }
        pending_ = 0;
    }

    std::vector<std::uint32_t> pairs_;
    GrayHistogram totals_{};
    std::size_t pending_ = 0;
};

} // namespace

bool IsGrayRamp(const ClipboardBitmap& b)
{
    if (b.bitsPerPixel != 8 || b.colorTable.size() != 256)
        return false;
    for (std::size_t i = 0; i < 256; ++i)
        if (b.colorTable[i] != ColorEntry{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0})
            return false;
    return true;
}

bool HoldsOnlyGrays(const ClipboardBitmap& b)
{
    // Indices beyond the table are black, a gray too.
    return (b.bitsPerPixel == 1 || b.bitsPerPixel == 8) &&
           std::all_of(b.colorTable.begin(), b.colorTable.end(),
                       [](const ColorEntry& c) { return c.red == c.green && c.green == c.blue; });
}

GrayPage::GrayPage(const ClipboardBitmap& b)
{
    CheckClipboardBitmap(b);
    // An empty bitmap leaves zero sizes and null rows; the row loops of the other methods then
    // never run.
    if (b.width <= 0 || b.height <= 0)
        return;
    width_ = b.width;
    height_ = b.height;
    if (IsGrayRamp(b)) {
        stride_ = b.stride;
        rows_ = b.bits.data();
        return;
    }
    stride_ = b.width;
    own_ = AllocatePixels(std::uint64_t(b.width) * std::uint64_t(b.height));
    rows_ = own_.data();
    // Each table entry's level; entries beyond the table are black, as the
    // page is composed.
    std::array<std::uint8_t, 256> levels{};
    for (std::size_t i = 0; i < std::min<std::size_t>(b.colorTable.size(), 256); ++i)
        levels[i] = GrayLevel(b.colorTable[i].red, b.colorTable[i].green, b.colorTable[i].blue);
    std::optional<BitExpander<1>> bilevel;
    // The 1-bit case below dereferences this, so it must be built for that depth.
    if (b.bitsPerPixel == 1)
        bilevel.emplace(BitExpander<1>::Pixel{levels[0]}, BitExpander<1>::Pixel{levels[1]});
    for (std::int32_t y = 0; y < height_; ++y) {
        const std::uint8_t* src = b.bits.data() + std::size_t(y) * std::size_t(b.stride);
        std::uint8_t* gray = own_.data() + std::size_t(y) * std::size_t(width_);
        switch (b.bitsPerPixel) {
        case 1: bilevel->Row(src, gray, width_); break;
        case 8:
            for (std::int32_t x = 0; x < width_; ++x)
                gray[x] = levels[src[x]];
            break;
        case 24: GrayOfBgrRow(src, gray, width_); break;
        default: GrayOfBgrxRow(src, gray, width_); break;
        }
    }
}

GrayHistogram GrayPage::Histogram() const
{
    ByteCounter counter;
    for (std::int32_t y = 0; y < height_; ++y)
        counter.Count(Row(y), std::size_t(width_));
    return counter.Totals();
}

RasterImage GrayPage::Monochrome(std::uint8_t threshold) const
{
    RasterImage page;
    page.SetDepth(PixelDepth::DepthMonochrome);
    page.Resize(width_, height_);
    // The width rounded up to whole groups of eight, as eight marks make one byte: 13 pixels use
    // 16 marks.
    const std::size_t whole = (std::size_t(width_) + 7) / 8 * 8;
    std::vector<std::uint8_t> marks(whole, 0); // the marks past the width stay 0: the row's tail bits
    for (std::int32_t y = 0; y < height_; ++y) {
        MarkGrayAtLeastRow(Row(y), marks.data(), width_, threshold);
        PackMarksRow(marks.data(), page.Row(y).data(), int(whole));
    }
    return page;
}

} // namespace pdgconv
