// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pdgconv {

// A colour's gray level as the JPEG writer computes it: libjpeg's weights
// 0.299, 0.587 and 0.114 in 16-bit fixed point, rounded to nearest.
constexpr std::uint32_t kGrayRedWeight = 19595;
constexpr std::uint32_t kGrayGreenWeight = 38470;
constexpr std::uint32_t kGrayBlueWeight = 7471;
constexpr std::uint32_t kGrayRounding = 1u << 15;

constexpr std::uint8_t GrayLevel(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return std::uint8_t((kGrayRedWeight * red + kGrayGreenWeight * green + kGrayBlueWeight * blue + kGrayRounding) >> 16);
}

// Which pixels stay white when a page is made black and white: without a
// threshold only pure white (255, 255, 255); with one, every pixel whose
// gray level is at least the threshold (1 to 255).
struct WhiteRule {
    std::optional<std::uint8_t> threshold;
    friend bool operator==(const WhiteRule&, const WhiteRule&) = default;
};

// How many pixels of a page have each gray level.
using GrayHistogram = std::array<std::uint64_t, 256>;

// Otsu's threshold: the level that splits the histogram into the two classes
// of the greatest variance between them, as the first level of the light
// class (the lowest such level where several tie), where those classes are
// print and paper: their means at least 64 levels apart. A page whose
// levels do not fall into two such classes (blank paper with its noise,
// light or dark, a page of one tone) is one class: at a mean of 128 or more
// it is paper, white but for what is darker by 32 levels or more (a few
// marks, too few for Otsu's classes); below, it is dark, black but for what
// is lighter by as much. No pixels: the middle level, 128.
std::uint8_t OtsuThreshold(const GrayHistogram& histogram);

} // namespace pdgconv
