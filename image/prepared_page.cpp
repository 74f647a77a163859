// SPDX-License-Identifier: GPL-3.0-or-later
#include "prepared_page.h"

#include "base/error.h"
#include "page_composition.h"

#include <algorithm>

namespace pdgconv {
namespace {

// The page must not be empty, since Row(0) throws on one; ReadRows and WholeRows check that first.
RowBand RowsOf(const RasterImage& page, RowOrder order)
{
    // Stored bottom row first.
    const auto stride = std::ptrdiff_t(page.RowStride());
    if (order == RowOrder::BottomFirst)
        return {page.Height(), page.Pixels().data(), stride};
    // Row(0), the top row, lies last in memory: with 3 rows of stride 4 it starts at byte 8, and a
    // step of -4 then reaches bytes 4 and 0.
    return {page.Height(), page.Row(0).data(), -stride};
}

RowBand RowsOf(const PagePixels& pixels, RowOrder order)
{
    // Stored top row first.
    const auto stride = std::ptrdiff_t(pixels.Stride());
    if (order == RowOrder::TopFirst)
        return {pixels.Height(), pixels.Row(0), stride};
    return {pixels.Height(), pixels.Row(pixels.Height() - 1), -stride};
}

} // namespace

// An image without a depth takes the 24-bit form. composed_ is declared after the form and size,
// so these are read before the move empties the argument.
PreparedPage::PreparedPage(RasterImage composed)
    : form_(FormOf(composed.Depth().value_or(PixelDepth::Depth24Bit))), width_(composed.Width()),
      height_(composed.Height()), composed_(std::move(composed))
{
}

PreparedPage::PreparedPage(PagePixels pixels, PageForm form)
    : form_(form), width_(pixels.Width()), height_(pixels.Height()), pixels_(std::move(pixels))
{
    // The argument has been moved from by now, so the check reads the member.
    const PixelLayout layout = pixels_.Layout();
    const bool same = (form == PageForm::Gray8 && layout == PixelLayout::Gray8) ||
                      (form == PageForm::Colour24 && layout == PixelLayout::Bgr24) ||
                      (form == PageForm::Colour32 && layout == PixelLayout::Bgrx32) ||
                      (form == PageForm::OwnPalette && layout == PixelLayout::Indexed8 &&
                       pixels_.ColorTable().size() == 256);
    if (!same)
        throw Error("Decoded pixels handed on in a form they are not in");
}

const std::vector<Argb>& PreparedPage::OwnColours() const
{
    // Static, so the reference returned outlives the call.
    static const std::vector<Argb> none;
    return form_ == PageForm::OwnPalette ? pixels_.ColorTable() : none;
}

PreparedPage PreparedPage::InBands(PagePixels decoded, PixelDepth depth)
{
    PreparedPage page;
    page.form_ = FormOf(depth);
    page.width_ = decoded.Width();
    page.height_ = decoded.Height();
    page.pixels_ = std::move(decoded);
    page.bandDepth_ = depth;
    return page;
}

// A band composed here is freed once `read` returns, so its row pointers must not be kept. Nothing
// is cached: a second call composes the bands again.
void PreparedPage::ReadRows(RowOrder order, const std::function<void(const RowBand&)>& read) const
{
    if (IsEmpty())
        return;
    if (composed_) {
        read(RowsOf(*composed_, order));
        return;
    }
    if (!bandDepth_) {
        read(RowsOf(pixels_, order));
        return;
    }
    for (std::int32_t done = 0; done < height_;) {
        const std::int32_t count = std::min(kBandRows, height_ - done);
        // For 10 rows in bands of 4, bottom first gives tops 6, 2, 0 with counts 4, 4, 2; top
        // first gives 0, 4, 8.
        const std::int32_t top = order == RowOrder::TopFirst ? done : height_ - done - count;
        const RasterImage band = ComposeRows(pixels_, top, count, *bandDepth_);
        read(RowsOf(band, order));
        done += count;
    }
}

// The rows point into this object and last only while it keeps its pixels.
RowBand PreparedPage::WholeRows(RowOrder order)
{
    if (IsEmpty())
        return {};
    if (bandDepth_) {
        composed_ = ComposePage(pixels_, *bandDepth_);
        pixels_ = PagePixels();
        // From here on composed_ holds the page, so later calls, ReadRows included, reuse it.
        bandDepth_.reset();
    }
    return composed_ ? RowsOf(*composed_, order) : RowsOf(pixels_, order);
}

} // namespace pdgconv
