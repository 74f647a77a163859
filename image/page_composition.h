// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/raster_image.h"
#include "image/white_rule.h"

namespace pdgconv {

// The page of decoded pixels at `depth`; in black and white only pure
// white stays white. It is drawn in bands, so that only one band at a time
// is copied on the way: the same pixels as the capture's strips give.
RasterImage ComposePage(const PagePixels& pixels, PixelDepth depth);

// Rows `top` to `top + count` of that page, at a depth with colour rows
// (24 bits or 256 colours): the same pixels, a band at a time.
RasterImage ComposeRows(const PagePixels& pixels, std::int32_t top, std::int32_t count, PixelDepth depth);

// Bands of composed rows, as many as a band is high: a few hundred
// kilobytes of an A4 page.
constexpr std::int32_t kBandRows = 256;

// A page image's stored rows, bottom row first, seen as pixels (no copy):
// valid while the image is unchanged.
PagePixels StoredPixelsOf(const RasterImage& image);

// The gray levels of a page image's pixels.
GrayHistogram HistogramOf(const RasterImage& image);

} // namespace pdgconv
