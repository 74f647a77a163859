// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/page_form.h"
#include "image/page_pixels.h"
#include "image/raster_image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pdgconv {

enum class RowOrder { TopFirst, BottomFirst };

// Rows of a page in the order they were asked for: `first` is the first
// row given, each next one `step` bytes on (less than 0: back through
// memory).
struct RowBand {
    std::int32_t count = 0;
    const std::uint8_t* first = nullptr;
    std::ptrdiff_t step = 0;
    const std::uint8_t* Row(std::int32_t i) const { return first + std::ptrdiff_t(i) * step; }
};

// A page in a form a writer takes, made the cheapest way there was: a page
// image composed whole, decoded pixels whose rows already are in the form,
// or decoded pixels composed a band at a time as the writer reads them (a
// colour page held at its decoded size while its rows are written).
// Writers read the rows; what holds them is this type's business.
class PreparedPage {
public:
    PreparedPage() = default;
    // A composed page, in the form of its depth.
    explicit PreparedPage(RasterImage composed);
    // Decoded pixels whose rows are `form`'s: Gray8 as Gray8, Bgr24 as
    // Colour24, Bgrx32 as Colour32, Indexed8 as OwnPalette (with its table).
    // Fails with the project error otherwise.
    PreparedPage(PagePixels pixels, PageForm form);
    // Decoded pixels to be composed at `depth` a band at a time.
    static PreparedPage InBands(PagePixels decoded, PixelDepth depth);

    PageForm Form() const { return form_; }
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    bool IsEmpty() const { return width_ <= 0 || height_ <= 0; }
    // The page's own table of 256 colours, for OwnPalette; empty otherwise.
    const std::vector<Argb>& OwnColours() const;
    // As the page's file stated it, for the writers that keep it.
    const std::optional<Resolution>& PageResolution() const { return resolution_; }
    void SetResolution(const std::optional<Resolution>& resolution) { resolution_ = resolution; }
    // Whether the page was gray or colour and was made black and white by
    // the rule that only pure white stays white: most scans come out black.
    bool GraysLostToPureWhite() const { return graysLostToPureWhite_; }
    void SetGraysLostToPureWhite() { graysLostToPureWhite_ = true; }

    // Reads every row in `order`, a band at a time; a page held whole is
    // one band. A composed page's rows come with their zeroed padding.
    void ReadRows(RowOrder order, const std::function<void(const RowBand&)>& read) const;
    // Every row at once, in `order`: a page composed in bands is composed
    // whole first, and its decoded pixels let go.
    RowBand WholeRows(RowOrder order);

private:
    PageForm form_ = PageForm::Colour24;
    std::int32_t width_ = 0, height_ = 0;
    std::optional<RasterImage> composed_;
    PagePixels pixels_;                  // viewed as they are, or composed in bands
    std::optional<PixelDepth> bandDepth_; // set: `pixels_` are composed at it in bands
    std::optional<Resolution> resolution_;
    bool graysLostToPureWhite_ = false;
};

} // namespace pdgconv
