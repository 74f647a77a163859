// SPDX-License-Identifier: GPL-3.0-or-later
// Pages stored turned or mirrored, as cameras and some scanners write them,
// come out upright: the orientation TIFF and EXIF record, numbered alike.

#include "decoding/decoding_steps.h"

#include "base/error.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace pdgconv::detail {

int ExifOrientation(const unsigned char* data, std::size_t size)
{
    if (size < 8)
        return 1;
    const bool little = data[0] == 'I' && data[1] == 'I';
    if (!little && !(data[0] == 'M' && data[1] == 'M'))
        return 1;
    const auto u16 = [&](std::size_t at) -> unsigned {
        return little ? unsigned(data[at]) | unsigned(data[at + 1]) << 8 : unsigned(data[at]) << 8 | unsigned(data[at + 1]);
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t { return little ? u16(at) | std::uint32_t(u16(at + 2)) << 16 : std::uint32_t(u16(at)) << 16 | u16(at + 2); };
    if (u16(2) != 42)
        return 1;
    const std::uint32_t ifd = u32(4);
    if (ifd > size - 2)
        return 1;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t at = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        if (at + 12 > size)
            break;
        if (u16(at) == 0x0112 && u16(at + 2) == 3 /* SHORT */) {
            const unsigned value = u16(at + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

namespace {

// A pixel's bits, for pages of 1 bit a pixel, and its bytes for the rest.
bool BitAt(const std::uint8_t* row, int x) { return row[x >> 3] & (0x80 >> (x & 7)); }
void SetBit(std::uint8_t* row, int x, bool on)
{
    const auto bit = std::uint8_t(0x80 >> (x & 7));
    row[x >> 3] = std::uint8_t(on ? row[x >> 3] | bit : row[x >> 3] & ~bit);
}

// Each row read right to left, in place.
void MirrorColumns(PagePixels& page)
{
    const int w = page.Width();
    const std::size_t size = std::size_t(BitsPerPixel(page.Layout()) / 8);
    std::vector<std::uint8_t> row(page.RowBytes());
    for (int y = 0; y < page.Height(); ++y) {
        std::uint8_t* p = page.Row(y);
        std::copy(p, p + row.size(), row.begin());
        if (size == 0)
            for (int x = 0; x < w; ++x)
                SetBit(p, x, BitAt(row.data(), w - 1 - x));
        else
            for (int x = 0; x < w; ++x)
                std::copy_n(row.data() + std::size_t(w - 1 - x) * size, size, p + std::size_t(x) * size);
    }
}

// The rows in the other order, in place.
void MirrorRows(PagePixels& page)
{
    for (int top = 0, bottom = page.Height() - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(page.Row(top), page.Row(top) + page.RowBytes(), page.Row(bottom));
}

// A quarter turn clockwise: the stored page's left column is the top row.
PagePixels TurnedRight(const PagePixels& page)
{
    PagePixels turned = PagePixels::New(page.Height(), page.Width(), page.Layout());
    turned.SetColorTable(page.ColorTable());
    const int h = page.Height();
    const std::size_t size = std::size_t(BitsPerPixel(page.Layout()) / 8);
    if (size == 0)
        turned.Fill(0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* from = page.Row(y);
        for (int x = 0; x < page.Width(); ++x) {
            std::uint8_t* to = turned.Row(x);
            if (size == 0)
                SetBit(to, h - 1 - y, BitAt(from, x));
            else
                std::copy_n(from + std::size_t(x) * size, size, to + std::size_t(h - 1 - y) * size);
        }
    }
    return turned;
}

} // namespace

PagePixels Oriented(PagePixels stored, int orientation)
{
    switch (orientation) {
    case 2: MirrorColumns(stored); return stored;
    case 3: MirrorColumns(stored), MirrorRows(stored); return stored;
    case 4: MirrorRows(stored); return stored;
    case 5: { // the rows were the columns
        PagePixels turned = TurnedRight(stored);
        MirrorColumns(turned);
        return turned;
    }
    case 6: return TurnedRight(stored);
    case 7: {
        PagePixels turned = TurnedRight(stored);
        MirrorRows(turned);
        return turned;
    }
    case 8: {
        PagePixels turned = TurnedRight(stored);
        MirrorColumns(turned), MirrorRows(turned);
        return turned;
    }
    default: return stored;
    }
}

std::optional<Resolution> Oriented(std::optional<Resolution> stored, int orientation)
{
    // 5 to 8 turn the page a quarter: across becomes down.
    if (stored && orientation >= 5 && orientation <= 8)
        std::swap(stored->x, stored->y);
    return stored;
}

std::optional<Resolution> ResolutionOf(double x, double y, int unit)
{
    constexpr double kPerUnit[] = {0, 1, 2.54, 0.0254}; // inches a unit
    if (unit < 1 || unit > 3 || !(x > 0) || !(y > 0) || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    const Resolution r{x * kPerUnit[unit], y * kPerUnit[unit]};
    // More than a million dots an inch says nothing useful; too few is judged
    // by the one rule of every format (DecodePageBytes).
    if (r.x > 1e6 || r.y > 1e6)
        return std::nullopt;
    return r;
}

} // namespace pdgconv::detail
