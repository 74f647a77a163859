// SPDX-License-Identifier: GPL-3.0-or-later
// One layout for every decoded page.

#include "decoding/decoding_steps.h"

#include "base/error.h"

#include <algorithm>

namespace pdgconv::detail {

Argb OnWhite(Argb c)
{
    const int a = AlphaOf(c);
    return Rgb(OnWhite(RedOf(c), a), OnWhite(GreenOf(c), a), OnWhite(BlueOf(c), a));
}

namespace {

bool IsBlackOrWhite(Argb c) { return c == kBlack || c == kWhite; }
bool IsGray(Argb c) { return RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c); }

// A page of `levels` (0 or 255 each where `bilevel`) for an indexed page.
PagePixels Levelled(const PagePixels& indexed, const std::uint8_t (&level)[256], bool bilevel)
{
    PagePixels narrowed = PagePixels::New(indexed.Width(), indexed.Height(), bilevel ? PixelLayout::Mono : PixelLayout::Gray8);
    if (bilevel) {
        narrowed.SetColorTable({kBlack, kWhite});
        narrowed.Fill(0);
    }
    for (int y = 0; y < indexed.Height(); ++y) {
        const std::uint8_t* p = indexed.Row(y);
        std::uint8_t* q = narrowed.Row(y);
        for (int x = 0; x < indexed.Width(); ++x) {
            if (!bilevel)
                q[x] = level[p[x]];
            else if (level[p[x]])
                q[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        }
    }
    return narrowed;
}

// Each pixel of a page with alpha laid on white, in place; `red` is the
// byte of red in a pixel (0 or 2), blue the other.
void LaidOnWhite(PagePixels& page, int red)
{
    for (int y = 0; y < page.Height(); ++y) {
        std::uint8_t* p = page.Row(y);
        for (int x = 0; x < page.Width(); ++x, p += 4) {
            const int a = p[3], r = OnWhite(p[red], a), g = OnWhite(p[1], a), b = OnWhite(p[2 - red], a);
            p[0] = std::uint8_t(b), p[1] = std::uint8_t(g), p[2] = std::uint8_t(r), p[3] = 255;
        }
    }
    page.Reinterpret(PixelLayout::Bgrx32);
}

} // namespace

// A GIF is always indexed. A page whose pixels are all black and white, or
// all gray, goes on as 1 bit or 8 bits, as from any other format; the
// colours its pixels do not use do not count.
PagePixels Narrowed(PagePixels indexed)
{
    if (indexed.Layout() != PixelLayout::Indexed8)
        return indexed;
    bool used[256] = {};
    for (int y = 0; y < indexed.Height(); ++y) {
        const std::uint8_t* p = indexed.Row(y);
        for (int x = 0; x < indexed.Width(); ++x)
            used[p[x]] = true;
    }
    const std::vector<Argb>& table = indexed.ColorTable();
    const auto colour = [&](int i) { return OnWhite(std::size_t(i) < table.size() ? table[std::size_t(i)] : kBlack); };
    bool bilevel = true, gray = true;
    for (int i = 0; i < 256; ++i) {
        if (!used[i])
            continue;
        bilevel = bilevel && IsBlackOrWhite(colour(i));
        gray = gray && IsGray(colour(i));
    }
    if (!gray)
        return indexed;
    std::uint8_t level[256] = {};
    for (int i = 0; i < 256; ++i)
        level[i] = std::uint8_t(RedOf(colour(i)));
    return Levelled(indexed, level, bilevel);
}

PagePixels Normalised(PagePixels page)
{
    switch (page.Layout()) {
    case PixelLayout::Mono:
    case PixelLayout::Indexed8: {
        std::vector<Argb> table = page.ColorTable();
        const std::size_t given = table.size();
        for (Argb& c : table)
            c = OnWhite(c);
        // A file may give fewer colours than its pixels use: every index
        // gets an entry, and those left out read as black.
        const std::size_t full = page.Layout() == PixelLayout::Indexed8 ? 256 : 2;
        table.resize(full, kBlack);
        // Two colours, black and white: a bilevel page, which travels as 1 bit.
        if (page.Layout() == PixelLayout::Indexed8 && given <= 2 && std::all_of(table.begin(), table.end(), IsBlackOrWhite)) {
            std::uint8_t level[256];
            for (int i = 0; i < 256; ++i)
                level[i] = std::uint8_t(RedOf(table[std::size_t(i)]));
            return Levelled(page, level, true);
        }
        page.SetColorTable(std::move(table));
        return page;
    }
    case PixelLayout::Gray8:
    case PixelLayout::Bgr24:
    case PixelLayout::Bgrx32: return page;
    case PixelLayout::Bgra32: LaidOnWhite(page, 2); return page;
    case PixelLayout::Rgba32: LaidOnWhite(page, 0); return page;
    }
    return page;
}

} // namespace pdgconv::detail
