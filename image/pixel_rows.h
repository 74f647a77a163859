// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pdgconv {

// Row kernels of the depth conversions, written for the vectoriser.

// Gray levels to blue, green, red: each byte three times.
void ExpandGrayRow(const std::uint8_t* gray, std::uint8_t* bgr, int width);

// Blue, green, red to red, green, blue, as PNG, TIFF and PDF hold colour.
void SwapRedAndBlueRow(const std::uint8_t* bgr, std::uint8_t* rgb, int width);

// Blue, green, red, unused to blue, green, red.
void DropFourthByteRow(const std::uint8_t* bgrx, std::uint8_t* bgr, int width);

// One byte a pixel: 1 where blue, green and red are all 255, else 0.
void MarkWhiteRow(const std::uint8_t* bgr, std::uint8_t* marks, int width);

// The same for blue, green, red, unused pixels.
void MarkWhiteBgrxRow(const std::uint8_t* bgrx, std::uint8_t* marks, int width);

// Each byte through a table of 256: out[x] = table[in[x]].
void LookUpRow(const std::uint8_t* in, const std::uint8_t* table, std::uint8_t* out, int width);

// One byte a pixel: 1 where the byte is `value`, else 0.
void MarkEqualRow(const std::uint8_t* in, std::uint8_t* marks, int width, std::uint8_t value);

// One byte a pixel: 1 where the gray level of blue, green, red (the JPEG
// writer's) is at least `threshold`, else 0.
void MarkAtLeastRow(const std::uint8_t* bgr, std::uint8_t* marks, int width, std::uint8_t threshold);

// One byte a pixel: 1 where the gray level is at least `threshold`, else 0.
void MarkGrayAtLeastRow(const std::uint8_t* gray, std::uint8_t* marks, int width, std::uint8_t threshold);

// The gray levels of blue, green, red pixels, and of blue, green, red,
// unused pixels, as the JPEG writer computes them.
void GrayOfBgrRow(const std::uint8_t* bgr, std::uint8_t* gray, int width);
void GrayOfBgrxRow(const std::uint8_t* bgrx, std::uint8_t* gray, int width);

// Eight marks to one byte, the first mark in the top bit; `width` is a
// multiple of 8.
void PackMarksRow(const std::uint8_t* marks, std::uint8_t* bits, int width);

// 1-bit rows, the first pixel in the top bit, to `Bytes` bytes a pixel:
// `clear` for a 0 bit, `set` for a 1. A byte's eight pixels are one copy
// from a table.
template <std::size_t Bytes>
class BitExpander {
public:
    using Pixel = std::array<std::uint8_t, Bytes>;

    BitExpander(const Pixel& clear, const Pixel& set)
    {
        for (std::size_t v = 0; v < 256; ++v)
            for (std::size_t k = 0; k < 8; ++k)
                std::memcpy(eight_[v].data() + Bytes * k, (v >> (7 - k) & 1 ? set : clear).data(), Bytes);
    }

    // `count` pixels, from the top bit of `bits` on.
    void Row(const std::uint8_t* bits, std::uint8_t* out, std::int32_t count) const
    {
        const std::int32_t whole = count / 8;
        for (std::int32_t i = 0; i < whole; ++i)
            std::memcpy(out + 8 * Bytes * std::size_t(i), eight_[bits[i]].data(), 8 * Bytes);
        if (count % 8)
            std::memcpy(out + 8 * Bytes * std::size_t(whole), eight_[bits[whole]].data(), Bytes * std::size_t(count % 8));
    }

private:
    std::array<std::array<std::uint8_t, 8 * Bytes>, 256> eight_{};
};

} // namespace pdgconv
