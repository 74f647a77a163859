#pragma once

#include "decoding/page_pixels.h"
#include "image/raster_image.h"

namespace pdgconv {

// A decoded page described as a bitmap for RasterImage::LoadClipboardBitmap:
// it holds the pixels (a share, not a copy) for as long as the description
// is used.
class DescribedImage {
public:
    explicit DescribedImage(PagePixels pixels);
    const ClipboardBitmap& Bitmap() const { return bitmap_; }

private:
    PagePixels pixels_;
    ClipboardBitmap bitmap_;
};

} // namespace pdgconv
