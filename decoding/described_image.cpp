#include "described_image.h"

#include "base/error.h"

namespace pdgconv {
namespace {

ColorEntry Entry(Argb c) { return {std::uint8_t(BlueOf(c)), std::uint8_t(GreenOf(c)), std::uint8_t(RedOf(c)), 0}; }

} // namespace

DescribedImage::DescribedImage(PagePixels pixels) : pixels_(std::move(pixels))
{
    const PagePixels& p = pixels_;
    bitmap_.width = p.Width();
    bitmap_.height = p.Height();
    bitmap_.stride = std::ptrdiff_t(p.Stride());
    // Up to the last row's last byte: a strip that views a wider page has no
    // bytes of its own beyond it.
    const std::size_t length = p.Height() > 0 ? p.Stride() * std::size_t(p.Height() - 1) + p.RowBytes() : 0;
    bitmap_.bits = std::span<const std::uint8_t>(p.Row(0), length);
    bitmap_.bitsPerPixel = BitsPerPixel(p.Layout());
    switch (p.Layout()) {
    case PixelLayout::Mono:
    case PixelLayout::Indexed8:
        for (Argb c : p.ColorTable())
            bitmap_.colorTable.push_back(Entry(c));
        break;
    case PixelLayout::Gray8:
        for (int v = 0; v < 256; ++v)
            bitmap_.colorTable.push_back(ColorEntry{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 0});
        break;
    case PixelLayout::Bgr24:
        break;
    case PixelLayout::Bgrx32: // blue, green, red, unused: a bitmap's 32 bits
        break;
    case PixelLayout::Bgra32:
    case PixelLayout::Rgba32:
        throw Error("a page with transparency to describe as a bitmap"); // laid on white before it leaves the decoder
    }
}

} // namespace pdgconv
