// SPDX-License-Identifier: GPL-3.0-or-later
#include "gray_levels.h"

#include "pixel_rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <memory>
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
        // An odd last byte is counted by itself, so the loop below sees only whole pairs.
        if (count % 2) {
            ++totals_[bytes[count - 1]];
            --count;
        }
        while (count > 0) {
            // Ends a run once 2^31 pairs are pending: even if all fell on one 32-bit counter, it
            // would not wrap.
            const std::size_t now = std::min(count, 2 * (kFoldEvery - pending_));
            std::uint32_t* pairs = pairs_.data();
            for (std::size_t i = 0; i < now; i += 2) {
                std::uint16_t two;
                // Copied rather than read through a cast pointer, since a row need not be aligned
                // for 16-bit reads. The machine's byte order does not matter, as Fold counts both
                // halves.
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

    // Folds the pending pairs in first. The totals are kept, so bytes counted later add to them.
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
            // Each pair counts for both its bytes: 0x0507 seen 3 times adds 3 to level 7 and 3 to
            // level 5, while 0x0505 adds 6 to level 5.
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

bool IsGrayRamp(const PagePixels& page)
{
    if (page.Layout() == PixelLayout::Gray8)
        return true;
    const std::vector<Argb>& table = page.ColorTable();
    if (page.Layout() != PixelLayout::Indexed8 || table.size() != 256)
        return false;
    // Entry i must be gray level i; the mask leaves alpha out of the comparison.
    for (std::size_t i = 0; i < 256; ++i)
        if ((table[i] & 0xFFFFFF) != (Rgb(int(i), int(i), int(i)) & 0xFFFFFF))
            return false;
    return true;
}

bool HoldsOnlyGrays(const PagePixels& page)
{
    // Indices beyond the table are black, a gray too.
    const PixelLayout layout = page.Layout();
    // Judged by layout and table without reading pixels: a direct colour layout gives false even
    // if its pixels are all gray, and so does a coloured entry that no pixel uses.
    return layout == PixelLayout::Gray8 ||
           ((layout == PixelLayout::Mono || layout == PixelLayout::Indexed8) &&
            std::all_of(page.ColorTable().begin(), page.ColorTable().end(),
                        [](Argb c) { return RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c); }));
}

PagePixels GrayLevelsOf(const PagePixels& page)
{
    CheckLoadable(page);
    // Index i already stands for level i here, so the bytes are relabelled and the table dropped,
    // with no level computed.
    if (IsGrayRamp(page)) {
        PagePixels levels = page.Share();
        levels.Reinterpret(PixelLayout::Gray8);
        levels.SetColorTable({});
        return levels;
    }
    const int width = std::max(page.Width(), 0), height = std::max(page.Height(), 0);
    // Rows are rounded up to four bytes: a width of 5 gives a stride of 8.
    const std::size_t stride = (std::size_t(width) + 3) / 4 * 4;
    auto own = std::make_shared<PixelBuffer>(AllocatePixels(std::uint64_t(stride) * std::uint64_t(height)));
    PagePixels levels(width, height, PixelLayout::Gray8, stride, own->data(), own);
    // Each table entry's level; entries beyond the table are black, as the
    // page is composed.
    std::array<std::uint8_t, 256> entryLevels{};
    const std::vector<Argb>& table = page.ColorTable();
    for (std::size_t i = 0; i < std::min<std::size_t>(table.size(), 256); ++i)
        entryLevels[i] = GrayLevel(std::uint8_t(RedOf(table[i])), std::uint8_t(GreenOf(table[i])), std::uint8_t(BlueOf(table[i])));
    // Filled for Mono alone, the one case below that dereferences it, and built once because the
    // two levels hold for the whole page.
    std::optional<BitExpander<1>> bilevel;
    if (page.Layout() == PixelLayout::Mono)
        bilevel.emplace(BitExpander<1>::Pixel{entryLevels[0]}, BitExpander<1>::Pixel{entryLevels[1]});
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = page.Row(y);
        std::uint8_t* gray = levels.Row(y);
        switch (page.Layout()) {
        case PixelLayout::Mono: bilevel->Row(src, gray, width); break;
        case PixelLayout::Indexed8:
            for (int x = 0; x < width; ++x)
                gray[x] = entryLevels[src[x]];
            break;
        case PixelLayout::Bgr24: GrayOfBgrRow(src, gray, width); break;
        default: GrayOfBgrxRow(src, gray, width); break;
        }
    }
    return levels;
}

// Counts just the width of each row, so padding bytes never reach the histogram; a page without
// rows gives all zeros.
GrayHistogram LevelCounts(const PagePixels& gray)
{
    ByteCounter counter;
    for (int y = 0; y < gray.Height(); ++y)
        counter.Count(gray.Row(y), std::size_t(gray.Width()));
    return counter.Totals();
}

RasterImage MonochromeOf(const PagePixels& gray, std::uint8_t threshold)
{
    RasterImage page;
    page.SetDepth(PixelDepth::DepthMonochrome);
    page.Resize(std::max(gray.Width(), 0), std::max(gray.Height(), 0));
    // Rounded up to whole bytes of eight marks: a width of 10 gives 16, and marks 10 to 15 fill
    // out the second byte.
    const std::size_t whole = (std::size_t(page.Width()) + 7) / 8 * 8;
    std::vector<std::uint8_t> marks(whole, 0); // the marks past the width stay 0: the row's tail bits
    for (std::int32_t y = 0; y < page.Height(); ++y) {
        // Only the first Width() marks are rewritten for each row, which lets one buffer serve the
        // whole page.
        MarkGrayAtLeastRow(gray.Row(y), marks.data(), page.Width(), threshold);
        PackMarksRow(marks.data(), page.Row(y).data(), int(whole));
    }
    return page;
}

} // namespace pdgconv
