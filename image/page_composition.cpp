#include "page_composition.h"

#include "gray_page.h"

#include <algorithm>

namespace pdgconv {
namespace {

// Rows `top` to `top + count` of the bitmap, as a bitmap of their own.
ClipboardBitmap RowsOf(const ClipboardBitmap& whole, std::int32_t top, std::int32_t count)
{
    ClipboardBitmap rows = whole;
    rows.height = count;
    const std::size_t first = std::size_t(top) * std::size_t(whole.stride);
    rows.bits = whole.bits.subspan(first,
                                   std::min(whole.bits.size() - first, std::size_t(count) * std::size_t(whole.stride)));
    return rows;
}

} // namespace

RasterImage ComposePage(const ClipboardBitmap& whole, PixelDepth depth)
{
    // A gray level is white only at 255, as its colour is only then pure
    // white: a gray page goes to black and white without colour rows between.
    if (depth == PixelDepth::DepthMonochrome && IsGrayRamp(whole))
        return GrayPage(whole).Monochrome(255);
    RasterImage page;
    page.SetDepth(depth);
    page.Resize(std::max(whole.width, 0), std::max(whole.height, 0));
    RasterImage band;
    for (std::int32_t top = 0; top < whole.height; top += kBandRows) {
        const ClipboardBitmap rows = RowsOf(whole, top, std::min(kBandRows, whole.height - top));
        page.DrawClipboardBitmap(0, top, &rows, band);
    }
    return page;
}

RasterImage ComposeRows(const ClipboardBitmap& whole, std::int32_t top, std::int32_t count, PixelDepth depth)
{
    const ClipboardBitmap bitmap = RowsOf(whole, top, count);
    RasterImage rows;
    rows.SetDepth(depth);
    rows.Resize(whole.width, count);
    RasterImage band;
    rows.DrawClipboardBitmap(0, 0, &bitmap, band);
    return rows;
}

GrayHistogram HistogramOf(const RasterImage& image)
{
    if (image.IsEmpty() || !image.Depth())
        return {};
    // The stored rows, bottom first: the order does not change the counts.
    const ClipboardBitmap stored{image.Width(),
                                 image.Height(),
                                 BitsPerPixel(*image.Depth()),
                                 {image.ColorTable().begin(), image.ColorTable().end()},
                                 std::ptrdiff_t(image.RowStride()),
                                 image.Pixels()};
    return GrayPage(stored).Histogram();
}

} // namespace pdgconv
