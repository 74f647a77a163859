#pragma once

#include "image/raster_image.h"

#include <QImage>

namespace pdgconv {

// A decoded image described as a bitmap for RasterImage::LoadClipboardBitmap:
// it holds the pixels (a share, not a copy) for as long as the description
// is used. Layouts the description cannot carry are converted once.
class DescribedImage {
public:
    explicit DescribedImage(QImage image);
    const ClipboardBitmap& Bitmap() const { return bitmap_; }

private:
    QImage image_;
    ClipboardBitmap bitmap_;
};

} // namespace pdgconv
