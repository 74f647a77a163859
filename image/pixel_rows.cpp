// SPDX-License-Identifier: GPL-3.0-or-later
#include "pixel_rows.h"

#include "white_rule.h"

#include <cstring>

// Compiled for the best vector unit the processor has; SSE2 alone has no
// byte shuffle, which these loops need to be fast.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define PDGCONV_VECTOR_CLONES __attribute__((target_clones("avx2", "ssse3", "default")))
#endif
#endif
#ifndef PDGCONV_VECTOR_CLONES
#define PDGCONV_VECTOR_CLONES
#endif

namespace pdgconv {

// Turns one row of pixels into another, as gray levels, reordered colour bytes, one-byte marks or
// packed bits. The functions share no state and allocate nothing, so the caller supplies both
// buffers and steps through the rows. Where the arguments are declared restrict, input and output
// must not overlap, so no such conversion can run in place. A bilevel row takes two passes: a Mark
// function writes a 0 or 1 for each pixel, then PackMarksRow gathers eight of them into each byte.
PDGCONV_VECTOR_CLONES
void ExpandGrayRow(const std::uint8_t* __restrict gray, std::uint8_t* __restrict bgr, int width)
{
    for (int x = 0; x < width; ++x) {
        bgr[3 * x] = gray[x];
        bgr[3 * x + 1] = gray[x];
        bgr[3 * x + 2] = gray[x];
    }
}

PDGCONV_VECTOR_CLONES
void SwapRedAndBlueRow(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict rgb, int width)
{
    for (int x = 0; x < width; ++x) {
        rgb[3 * x] = bgr[3 * x + 2];
        rgb[3 * x + 1] = bgr[3 * x + 1];
        rgb[3 * x + 2] = bgr[3 * x];
    }
}

void DropFourthByteRow(const std::uint8_t* __restrict bgrx, std::uint8_t* __restrict bgr, int width)
{
    for (int x = 0; x < width; ++x) {
        bgr[3 * x] = bgrx[4 * x];
        bgr[3 * x + 1] = bgrx[4 * x + 1];
        bgr[3 * x + 2] = bgrx[4 * x + 2];
    }
}

// The AND of three bytes is 255 only when each has all its bits set: 255, 255, 254 gives 254, so
// mark 0.
PDGCONV_VECTOR_CLONES
void MarkWhiteRow(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict marks, int width)
{
    for (int x = 0; x < width; ++x)
        marks[x] = std::uint8_t((bgr[3 * x] & bgr[3 * x + 1] & bgr[3 * x + 2]) == 0xFF);
}

PDGCONV_VECTOR_CLONES
void MarkWhiteBgrxRow(const std::uint8_t* __restrict bgrx, std::uint8_t* __restrict marks, int width)
{
    for (int x = 0; x < width; ++x)
        marks[x] = std::uint8_t((bgrx[4 * x] & bgrx[4 * x + 1] & bgrx[4 * x + 2]) == 0xFF);
}

// The input byte is the index unchecked, so the table needs all 256 entries.
void LookUpRow(const std::uint8_t* __restrict in, const std::uint8_t* __restrict table, std::uint8_t* __restrict out,
               int width)
{
    for (int x = 0; x < width; ++x)
        out[x] = table[in[x]];
}

PDGCONV_VECTOR_CLONES
void MarkEqualRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict marks, int width, std::uint8_t value)
{
    for (int x = 0; x < width; ++x)
        marks[x] = std::uint8_t(in[x] == value);
}

// Comparing the weighted sum directly spares each pixel the rounding and shift. Threshold 0 is
// apart because the unsigned subtraction would wrap to a huge number and mark nothing, where every
// pixel should pass.
PDGCONV_VECTOR_CLONES
void MarkAtLeastRow(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict marks, int width, std::uint8_t threshold)
{
    // The level before its shift and rounding, against the threshold shifted.
    const std::uint32_t least = threshold == 0 ? 0 : (std::uint32_t(threshold) << 16) - kGrayRounding;
    for (int x = 0; x < width; ++x) {
        const std::uint32_t weighted = kGrayBlueWeight * bgr[3 * x] + kGrayGreenWeight * bgr[3 * x + 1] +
                                       kGrayRedWeight * bgr[3 * x + 2];
        marks[x] = std::uint8_t(weighted >= least);
    }
}

PDGCONV_VECTOR_CLONES
void MarkGrayAtLeastRow(const std::uint8_t* __restrict gray, std::uint8_t* __restrict marks, int width,
                        std::uint8_t threshold)
{
    for (int x = 0; x < width; ++x)
        marks[x] = std::uint8_t(gray[x] >= threshold);
}

// GrayLevel takes red first, hence the indexes running backwards.
PDGCONV_VECTOR_CLONES
void GrayOfBgrRow(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict gray, int width)
{
    for (int x = 0; x < width; ++x)
        gray[x] = GrayLevel(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
}

PDGCONV_VECTOR_CLONES
void GrayOfBgrxRow(const std::uint8_t* __restrict bgrx, std::uint8_t* __restrict gray, int width)
{
    for (int x = 0; x < width; ++x)
        gray[x] = GrayLevel(bgrx[4 * x + 2], bgrx[4 * x + 1], bgrx[4 * x]);
}

// Each mark must be exactly 0 or 1, as other values would spill into neighbouring bits. Pixels
// past the last whole eight are not written.
void PackMarksRow(const std::uint8_t* marks, std::uint8_t* bits, int width)
{
    for (int i = 0; i < width / 8; ++i) {
        std::uint64_t eight;
        // The copy allows marks at any alignment. The bit order relies on a little-endian load,
        // which puts the first mark in the lowest byte: marks 1,0,0,0,0,0,0,1 give 0x81.
        std::memcpy(&eight, marks + 8 * i, 8);
        // Byte k (mark of pixel k) lands in bit 7 - k of the top byte.
        bits[i] = std::uint8_t((eight * 0x8040201008040201ull) >> 56);
    }
}

} // namespace pdgconv
