#pragma once

#include "image/raster_image.h"
#include "image/white_rule.h"

#include <cstdint>

namespace pdgconv {

// The gray levels of a decoded bitmap, one byte a pixel, top row first, as
// the JPEG writer computes them: a gray page's own rows, seen where they
// are, or any other page's levels, worked out once.
class GrayPage {
public:
    // Fails as RasterImage::LoadClipboardBitmap does on a bitmap it refuses.
    explicit GrayPage(const ClipboardBitmap& bitmap);
    GrayPage(const GrayPage&) = delete;
    GrayPage& operator=(const GrayPage&) = delete;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    const std::uint8_t* Row(std::int32_t y) const { return rows_ + std::size_t(y) * std::size_t(stride_); }
    std::ptrdiff_t Stride() const { return stride_; } // bytes from one row to the next

    // How many pixels have each level.
    GrayHistogram Histogram() const;
    // The page in black and white: white where the level is at least
    // `threshold`.
    RasterImage Monochrome(std::uint8_t threshold) const;

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::ptrdiff_t stride_ = 0;
    const std::uint8_t* rows_ = nullptr;
    PixelBuffer own_; // the levels, where they are not the bitmap's own bytes
};

// Whether a bitmap's colour table is the gray ramp: its bytes are levels.
bool IsGrayRamp(const ClipboardBitmap& bitmap);
// Whether every colour of a bitmap is a gray (a black-and-white page's
// are): its gray page then has each colour's own level.
bool HoldsOnlyGrays(const ClipboardBitmap& bitmap);

} // namespace pdgconv
