// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/page_pixels.h"
#include "image/raster_image.h"
#include "image/white_rule.h"

#include <cstdint>

namespace pdgconv {

// Whether a page's bytes are its gray levels: a gray page, or 256 colours
// of the gray ramp.
bool IsGrayRamp(const PagePixels& page);
// Whether every colour of a page is a gray (a black-and-white page's are):
// its gray levels are then each colour's own level.
bool HoldsOnlyGrays(const PagePixels& page);

// A page's gray levels, one byte a pixel, as the JPEG writer computes them:
// a gray page's own rows, shared, or any other page's levels, worked out
// once. Fails as RasterImage::Load does on pixels it refuses.
PagePixels GrayLevelsOf(const PagePixels& page);

// How many pixels of a page of gray levels have each level.
GrayHistogram LevelCounts(const PagePixels& gray);
// A page of gray levels in black and white: white where the level is at
// least `threshold`.
RasterImage MonochromeOf(const PagePixels& gray, std::uint8_t threshold);

} // namespace pdgconv
