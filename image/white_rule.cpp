// SPDX-License-Identifier: GPL-3.0-or-later
#include "white_rule.h"

#include <algorithm>
#include <cmath>

namespace pdgconv {

namespace {

// Print and paper are at least this far apart, class mean from class mean;
// a single peak split in two (the paper's noise, a wash of shading) has
// its halves far closer: about 1.6 times its spread.
constexpr double kLeastGapOfPrintAndPaper = 64;

} // namespace

std::uint8_t OtsuThreshold(const GrayHistogram& histogram)
{
    std::uint64_t pixels = 0, sum = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        pixels += histogram[v];
        sum += histogram[v] * v;
    }
    // For the dark class 0..t: its count n0 and sum s0; the variance
    // between the classes, times the pixels squared, is n0 n1 (m0 - m1)^2.
    double best = 0, bestGap = 0;
    int bestLevel = -1;
    std::uint64_t n0 = 0, s0 = 0;
    for (int t = 0; t < 255; ++t) {
        n0 += histogram[std::size_t(t)];
        s0 += histogram[std::size_t(t)] * std::uint64_t(t);
        const std::uint64_t n1 = pixels - n0;
        if (n0 == 0 || n1 == 0)
            continue;
        const double gap = double(s0) / double(n0) - double(sum - s0) / double(n1);
        const double between = double(n0) * double(n1) * gap * gap;
        if (between > best) {
            best = between;
            bestLevel = t;
            bestGap = -gap;
        }
    }
    if (pixels == 0)
        return 128;
    if (bestLevel >= 0 && bestGap >= kLeastGapOfPrintAndPaper)
        return std::uint8_t(bestLevel + 1);
    // One class: paper alone (light or dark), or a page of one tone. Paper
    // stays white, and what is darker than it by the gap of print is print
    // still (a few marks too few for the classes to show); a dark page
    // stays dark, but for what is lighter by as much.
    const double mean = double(sum) / double(pixels);
    const double half = kLeastGapOfPrintAndPaper / 2;
    if (mean >= 128)
        return std::uint8_t(std::clamp(std::lround(mean - half), 1L, 128L));
    return std::uint8_t(std::clamp(std::lround(mean + half + 1), 129L, 255L));
}

} // namespace pdgconv
