// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/pixel_depth.h"

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>

namespace pdgconv {

// The forms a page is handed to a writer in: what its rows hold.
enum class PageForm : std::uint8_t {
    Monochrome, // 1 bit a pixel, the first in the top bit: 0 black, 1 white
    Palette256, // an index a pixel into the fixed 256-colour palette
    Gray8,      // a gray level a pixel
    Colour24,   // blue, green, red
    Colour32,   // blue, green, red, one byte unused
    OwnPalette, // an index a pixel into the page's own table of colours
};
// Every one, in order, and the last of them, for readers of a form's number.
constexpr PageForm kPageForms[] = {PageForm::Monochrome, PageForm::Palette256, PageForm::Gray8,
                                   PageForm::Colour24,   PageForm::Colour32,   PageForm::OwnPalette};
constexpr PageForm kLastPageForm = kPageForms[std::size(kPageForms) - 1];

// Some of the forms: those a writer takes.
class PageForms {
public:
    constexpr PageForms() = default;
    constexpr PageForms(std::initializer_list<PageForm> forms)
    {
        for (PageForm form : forms)
            bits_ |= Bit(form);
    }
    constexpr bool Has(PageForm form) const { return (bits_ & Bit(form)) != 0; }
    constexpr bool IsEmpty() const { return bits_ == 0; }
    friend constexpr bool operator==(PageForms, PageForms) = default;

private:
    static constexpr unsigned Bit(PageForm form) { return 1u << unsigned(form); }
    unsigned bits_ = 0;
};

// The forms a page image is composed in, at its depth.
constexpr PageForm FormOf(PixelDepth depth)
{
    switch (depth) {
    case PixelDepth::DepthMonochrome: return PageForm::Monochrome;
    case PixelDepth::Depth256Color: return PageForm::Palette256;
    case PixelDepth::Depth24Bit: return PageForm::Colour24;
    }
    return PageForm::Colour24;
}

// The depth a page image is composed at for `form`, where there is one.
constexpr std::optional<PixelDepth> DepthOf(PageForm form)
{
    switch (form) {
    case PageForm::Monochrome: return PixelDepth::DepthMonochrome;
    case PageForm::Palette256: return PixelDepth::Depth256Color;
    case PageForm::Colour24: return PixelDepth::Depth24Bit;
    case PageForm::Gray8:
    case PageForm::Colour32:
    case PageForm::OwnPalette: break;
    }
    return std::nullopt;
}

constexpr int BitsPerPixel(PageForm form)
{
    switch (form) {
    case PageForm::Monochrome: return 1;
    case PageForm::Palette256:
    case PageForm::Gray8:
    case PageForm::OwnPalette: return 8;
    case PageForm::Colour24: return 24;
    case PageForm::Colour32: return 32;
    }
    return 8;
}

} // namespace pdgconv
