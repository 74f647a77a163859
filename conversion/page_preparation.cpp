// SPDX-License-Identifier: GPL-3.0-or-later
#include "page_preparation.h"

#include "base/error.h"
#include "image/gray_levels.h"
#include "image/page_composition.h"

#include <algorithm>
#include <optional>

namespace pdgconv {
namespace {

// The colour depth a page is composed at for the writer, the smaller first.
std::optional<PixelDepth> ColourDepthFor(const PageIntake& intake)
{
    if (intake.forms.Has(PageForm::Palette256))
        return PixelDepth::Depth256Color;
    if (intake.forms.Has(PageForm::Colour24))
        return PixelDepth::Depth24Bit;
    return std::nullopt;
}

bool OnlyBlackAndWhite(const PagePixels& page)
{
    const std::vector<Argb>& table = page.ColorTable();
    return page.Layout() == PixelLayout::Mono && table.size() == 2 &&
           std::all_of(table.begin(), table.end(), [](Argb c) { return c == kBlack || c == kWhite; });
}

[[noreturn]] void NoFormTaken() { throw Error("The writer takes no form this page can be given in"); }

} // namespace

WhiteRule RuleFor(const WhiteThreshold& threshold, const std::function<GrayHistogram()>& histogram)
{
    switch (threshold.kind) {
    case WhiteThreshold::Kind::PureWhite: return {};
    case WhiteThreshold::Kind::Level: return {threshold.level};
    case WhiteThreshold::Kind::Automatic: return {OtsuThreshold(histogram())};
    }
    return {};
}

namespace {

// Whether a gray page holds black and white alone (a bilevel scan stored
// with a byte a pixel).
bool OnlyBlackAndWhiteLevels(const PagePixels& gray)
{
    const GrayHistogram counts = LevelCounts(gray);
    return std::all_of(counts.begin() + 1, counts.end() - 1, [](std::uint64_t n) { return n == 0; });
}

// The page in the form of its own kind: a bilevel page black and white, a
// page of grays its gray levels, a palette page its palette, else colour.
PreparedPage AsThePage(PagePixels decoded, const PageForms forms)
{
    if (forms.Has(PageForm::Monochrome) && OnlyBlackAndWhite(decoded))
        return PreparedPage(ComposePage(decoded, PixelDepth::DepthMonochrome));
    if (forms.Has(PageForm::Gray8) && HoldsOnlyGrays(decoded)) {
        PagePixels gray = GrayLevelsOf(decoded);
        if (forms.Has(PageForm::Monochrome) && OnlyBlackAndWhiteLevels(gray))
            return PreparedPage(MonochromeOf(gray, 128));
        return PreparedPage(std::move(gray), PageForm::Gray8);
    }
    if (forms.Has(PageForm::OwnPalette) && decoded.Layout() == PixelLayout::Indexed8)
        return PreparedPage(std::move(decoded), PageForm::OwnPalette);
    if (decoded.Layout() == PixelLayout::Bgr24 && forms.Has(PageForm::Colour24))
        return PreparedPage(std::move(decoded), PageForm::Colour24);
    if (decoded.Layout() == PixelLayout::Bgrx32 && forms.Has(PageForm::Colour32))
        return PreparedPage(std::move(decoded), PageForm::Colour32);
    if (forms.Has(PageForm::Colour24))
        return PreparedPage::InBands(std::move(decoded), PixelDepth::Depth24Bit);
    NoFormTaken();
}

} // namespace

PreparedPage PreparePage(PagePixels decoded, const PageIntake& intake)
{
    const PageForms forms = intake.forms;
    if (intake.asThePage)
        return AsThePage(std::move(decoded), forms);
    // A gray page's levels are a byte a pixel, and need no colour.
    if (forms.Has(PageForm::Gray8) && HoldsOnlyGrays(decoded))
        return PreparedPage(GrayLevelsOf(decoded), PageForm::Gray8);
    // Rows that are already a form the writer takes are handed over as they are.
    if (decoded.Layout() == PixelLayout::Bgr24 && forms.Has(PageForm::Colour24))
        return PreparedPage(std::move(decoded), PageForm::Colour24);
    if (decoded.Layout() == PixelLayout::Bgrx32 && forms.Has(PageForm::Colour32))
        return PreparedPage(std::move(decoded), PageForm::Colour32);
    if (forms.Has(PageForm::Monochrome)) {
        // A page of pure black and white (a scan already made bilevel) is
        // the same by any level from 1 to 254, without its gray levels.
        const bool bilevel = OnlyBlackAndWhite(decoded);
        if (intake.threshold.kind == WhiteThreshold::Kind::PureWhite ||
            (intake.threshold.kind == WhiteThreshold::Kind::Level && bilevel)) {
            PreparedPage page(ComposePage(decoded, PixelDepth::DepthMonochrome));
            if (!bilevel)
                page.SetGraysLostToPureWhite();
            return page;
        }
        // A threshold judges gray levels: the page's are worked out once,
        // for its histogram and its black and white.
        const PagePixels gray = GrayLevelsOf(decoded);
        const WhiteRule rule = RuleFor(intake.threshold, [&] { return LevelCounts(gray); });
        return PreparedPage(MonochromeOf(gray, *rule.threshold));
    }
    if (const std::optional<PixelDepth> depth = ColourDepthFor(intake)) {
        // Composed as it is read where the decoded page is the smaller of the
        // two to hold; a colour page going to 256 colours is mapped whole.
        const std::uint64_t composedBytes = BmpRowStride(decoded.Width(), BitsPerPixel(*depth)) * std::uint64_t(decoded.Height());
        if (std::uint64_t(decoded.Stride()) * std::uint64_t(decoded.Height()) <= composedBytes)
            return PreparedPage::InBands(std::move(decoded), *depth);
        return PreparedPage(ComposePage(decoded, *depth));
    }
    if (forms.Has(PageForm::Gray8))
        return PreparedPage(GrayLevelsOf(decoded), PageForm::Gray8);
    NoFormTaken();
}

PreparedPage PreparePage(RasterImage composed, const PageIntake& intake)
{
    const PixelDepth depth = composed.Depth().value_or(PixelDepth::Depth24Bit);
    if (intake.forms.Has(FormOf(depth)))
        return PreparedPage(std::move(composed));
    if (intake.forms.Has(PageForm::Monochrome)) {
        const WhiteRule rule = RuleFor(intake.threshold, [&] { return HistogramOf(composed); });
        composed.SetDepth(PixelDepth::DepthMonochrome, rule);
        return PreparedPage(std::move(composed));
    }
    if (const std::optional<PixelDepth> colour = ColourDepthFor(intake)) {
        composed.SetDepth(*colour);
        return PreparedPage(std::move(composed));
    }
    NoFormTaken();
}

} // namespace pdgconv
