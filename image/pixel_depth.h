// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace pdgconv {

enum class PixelDepth {
    DepthMonochrome, // 1 bit: 0 black, 1 white
    Depth256Color,   // 8 bits: index into the fixed palette
    Depth24Bit,      // blue, green, red
};

constexpr int BitsPerPixel(PixelDepth depth)
{
    switch (depth) {
    case PixelDepth::DepthMonochrome: return 1;
    case PixelDepth::Depth256Color: return 8;
    case PixelDepth::Depth24Bit: return 24;
    }
    return 0;
}

// One colour table entry as a BMP file stores it.
struct ColorEntry {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;

    friend bool operator==(const ColorEntry&, const ColorEntry&) = default;
};

} // namespace pdgconv
