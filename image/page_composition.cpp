// SPDX-License-Identifier: GPL-3.0-or-later
#include "page_composition.h"

#include "gray_levels.h"

#include <algorithm>

namespace pdgconv {

RasterImage ComposePage(const PagePixels& whole, PixelDepth depth)
{
    // A gray level is white only at 255, as its colour is only then pure
    // white: a gray page goes to black and white without colour rows between.
    if (depth == PixelDepth::DepthMonochrome && IsGrayRamp(whole))
        return MonochromeOf(GrayLevelsOf(whole), 255);
    RasterImage page;
    page.SetDepth(depth);
    page.Resize(std::max(whole.Width(), 0), std::max(whole.Height(), 0));
    RasterImage band;
    for (int top = 0; top < whole.Height(); top += kBandRows) {
        const PagePixels rows = whole.Rows(top, std::min(kBandRows, whole.Height() - top));
        page.DrawPixels(0, top, &rows, band);
    }
    return page;
}

RasterImage ComposeRows(const PagePixels& whole, std::int32_t top, std::int32_t count, PixelDepth depth)
{
    const PagePixels pixels = whole.Rows(top, count);
    RasterImage rows;
    rows.SetDepth(depth);
    rows.Resize(whole.Width(), count);
    RasterImage band;
    rows.DrawPixels(0, 0, &pixels, band);
    return rows;
}

PagePixels StoredPixelsOf(const RasterImage& image)
{
    static constexpr PixelLayout kLayouts[] = {PixelLayout::Mono, PixelLayout::Indexed8, PixelLayout::Bgr24};
    if (image.IsEmpty() || !image.Depth())
        return {};
    PagePixels stored(image.Width(), image.Height(), kLayouts[std::size_t(*image.Depth())], image.RowStride(),
                      const_cast<std::uint8_t*>(image.Pixels().data()), nullptr);
    std::vector<Argb> table;
    for (const ColorEntry& c : image.ColorTable())
        table.push_back(Rgb(c.red, c.green, c.blue));
    stored.SetColorTable(std::move(table));
    return stored;
}

GrayHistogram HistogramOf(const RasterImage& image)
{
    if (image.IsEmpty() || !image.Depth())
        return {};
    // The stored rows, bottom first: the order does not change the counts.
    return LevelCounts(GrayLevelsOf(StoredPixelsOf(image)));
}

} // namespace pdgconv
