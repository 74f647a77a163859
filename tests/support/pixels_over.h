// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/page_pixels.h"
#include "image/pixel_depth.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pdgconv::test {

inline std::vector<Argb> TableOf(const std::vector<ColorEntry>& entries)
{
    std::vector<Argb> table;
    for (const ColorEntry& e : entries)
        table.push_back(Rgb(e.red, e.green, e.blue));
    return table;
}

// Pixels over `bytes` (not a copy), `stride` bytes a row: 1 bit a pixel,
// 8 (indices into `table`), 24 or 32 (blue, green, red, unused).
inline PagePixels PixelsOver(int width, int height, int bitsPerPixel, std::span<const std::uint8_t> bytes,
                             std::size_t stride, const std::vector<ColorEntry>& table = {})
{
    const PixelLayout layout = bitsPerPixel == 1    ? PixelLayout::Mono
                               : bitsPerPixel == 8  ? PixelLayout::Indexed8
                               : bitsPerPixel == 24 ? PixelLayout::Bgr24
                                                    : PixelLayout::Bgrx32;
    PagePixels pixels(width, height, layout, stride, const_cast<std::uint8_t*>(bytes.data()), nullptr);
    pixels.SetColorTable(TableOf(table));
    return pixels;
}

} // namespace pdgconv::test
