#pragma once

#include "image/raster_image.h"
#include "image/white_rule.h"

namespace pdgconv {

// The page of a decoded bitmap at `depth`; in black and white only pure
// white stays white. It is drawn in bands, so that only one band at a time
// is copied on the way: the same pixels as the capture's strips give.
RasterImage ComposePage(const ClipboardBitmap& bitmap, PixelDepth depth);

// The gray levels of a page image's pixels.
GrayHistogram HistogramOf(const RasterImage& image);

} // namespace pdgconv
