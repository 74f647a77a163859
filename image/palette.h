// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pixel_depth.h"

#include <array>
#include <cstdint>

namespace pdgconv {

// The fixed 256-colour palette of 8-bit images and BMP files: a 6 x 6 x 6
// colour cube (levels 0, 51, ..., 255; index 36 r + 6 g + b, so 0 is black and
// 215 white) followed by the 40 grays that split each step of the cube's gray
// diagonal into nine, so that scanned gray pages keep 46 even gray levels.
const std::array<ColorEntry, 256>& Palette256();

// Index of the palette entry nearest to the colour in squared RGB distance;
// a tie goes to the cube entry. Exact, with no search over the entries.
std::uint8_t NearestPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Maps `width` pixels of blue, green, red bytes to palette indexes.
void MapBgrRowToPalette(const std::uint8_t* bgr, std::uint8_t* indexes, int width);

} // namespace pdgconv
