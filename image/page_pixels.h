// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pdgconv {

// What one page may cost, decoded or made. A4 at 1200 dpi is 9921 x 14031 =
// 139 million pixels.
constexpr std::int64_t kMaxPagePixels = 150'000'000;
// The decoded page at 4 bytes a pixel for colour, 1 for gray.
constexpr std::int64_t kMaxPageBytes = std::int64_t(640) << 20;

// Fails with the project error unless a page of that size, at that many
// bytes a pixel, is within the limits.
void CheckPageSize(std::int64_t width, std::int64_t height, int bytesPerPixel);

// A colour as 0xAARRGGBB: a 32-bit pixel's value on a little-endian machine,
// and the toolkit's own colour value, so a table passes to it as it is.
using Argb = std::uint32_t;

constexpr Argb Rgba(int r, int g, int b, int a)
{
    return Argb(a & 0xFF) << 24 | Argb(r & 0xFF) << 16 | Argb(g & 0xFF) << 8 | Argb(b & 0xFF);
}
constexpr Argb Rgb(int r, int g, int b) { return Rgba(r, g, b, 255); }
constexpr int RedOf(Argb c) { return int(c >> 16 & 0xFF); }
constexpr int GreenOf(Argb c) { return int(c >> 8 & 0xFF); }
constexpr int BlueOf(Argb c) { return int(c & 0xFF); }
constexpr int AlphaOf(Argb c) { return int(c >> 24); }

constexpr Argb kBlack = Rgb(0, 0, 0);
constexpr Argb kWhite = Rgb(255, 255, 255);

// How a decoded page's pixels lie in memory. A page is given in one of the
// first five; the last two are a decoder's own, laid on white before the
// page leaves the decoding library.
enum class PixelLayout {
    Mono,     // 1 bit, the first pixel in the high bit; the table says which is black
    Gray8,    // one level a pixel
    Indexed8, // one index a pixel into a table of 256
    Bgr24,    // blue, green, red
    Bgrx32,   // blue, green, red, one byte unused
    Bgra32,   // blue, green, red, alpha
    Rgba32,   // red, green, blue, alpha
};

int BitsPerPixel(PixelLayout layout);

// How finely a page was scanned, as its file states it: dots per inch
// across and down.
struct Resolution {
    double x = 0, y = 0;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// A page's pixels: its size, its layout, its rows (each starting on four
// bytes, as the toolkit lays an image) and, for Mono and Indexed8, its colour
// table. It owns its rows, or holds a share of whatever owns them; moved, not
// copied. A page with no pixels is null.
class PagePixels {
public:
    PagePixels() = default;
    // A page of rows not yet set. Fails with the project error when the page
    // is over the limits or there is no memory for it.
    static PagePixels New(std::int64_t width, std::int64_t height, PixelLayout layout);
    // Rows someone else made: `owner` keeps them alive as long as the page.
    PagePixels(int width, int height, PixelLayout layout, std::size_t stride, std::uint8_t* bits,
               std::shared_ptr<void> owner);

    PagePixels(PagePixels&&) noexcept;
    PagePixels& operator=(PagePixels&&) noexcept;
    PagePixels(const PagePixels&) = delete;
    PagePixels& operator=(const PagePixels&) = delete;
    ~PagePixels();

    bool IsNull() const { return bits_ == nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    PixelLayout Layout() const { return layout_; }
    std::size_t Stride() const { return stride_; }
    // The bytes of a row that hold its pixels.
    std::size_t RowBytes() const;
    std::uint8_t* Row(int y) { return bits_ + std::size_t(y) * stride_; }
    const std::uint8_t* Row(int y) const { return bits_ + std::size_t(y) * stride_; }

    const std::vector<Argb>& ColorTable() const { return table_; }
    void SetColorTable(std::vector<Argb> table) { table_ = std::move(table); }

    // Every byte of every row set to `byte`.
    void Fill(std::uint8_t byte);
    // The same bytes read in another layout of as many bits a pixel.
    void Reinterpret(PixelLayout layout);
    // Another page over the same rows, read-only by agreement; the rows live
    // as long as either does.
    PagePixels Share() const;
    // A share of rows `top` to `top + count`, as a page of its own.
    PagePixels Rows(int top, int count) const;
    // What keeps the rows alive, for a holder outside this library.
    const std::shared_ptr<void>& Owner() const { return owner_; }

    // The same size, layout, table and row bytes.
    bool operator==(const PagePixels& other) const;

private:
    int width_ = 0, height_ = 0;
    PixelLayout layout_ = PixelLayout::Gray8;
    std::size_t stride_ = 0;
    std::uint8_t* bits_ = nullptr;
    std::shared_ptr<void> owner_;
    std::vector<Argb> table_;
};

} // namespace pdgconv
