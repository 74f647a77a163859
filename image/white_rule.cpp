// SPDX-License-Identifier: GPL-3.0-or-later
#include "white_rule.h"

namespace pdgconv {

std::uint8_t OtsuThreshold(const GrayHistogram& histogram)
{
    std::uint64_t pixels = 0, sum = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        pixels += histogram[v];
        sum += histogram[v] * v;
    }
    // For the dark class 0..t: its count n0 and sum s0; the variance
    // between the classes, times the pixels squared, is n0 n1 (m0 - m1)^2.
    double best = 0;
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
        }
    }
    return bestLevel < 0 ? std::uint8_t(128) : std::uint8_t(bestLevel + 1);
}

} // namespace pdgconv
