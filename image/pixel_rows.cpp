#include "pixel_rows.h"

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
void DropFourthByteRow(const std::uint8_t* __restrict bgrx, std::uint8_t* __restrict bgr, int width)
{
    for (int x = 0; x < width; ++x) {
        bgr[3 * x] = bgrx[4 * x];
        bgr[3 * x + 1] = bgrx[4 * x + 1];
        bgr[3 * x + 2] = bgrx[4 * x + 2];
    }
}

PDGCONV_VECTOR_CLONES
void MarkWhiteRow(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict marks, int width)
{
    for (int x = 0; x < width; ++x)
        marks[x] = std::uint8_t((bgr[3 * x] & bgr[3 * x + 1] & bgr[3 * x + 2]) == 0xFF);
}

void PackMarksRow(const std::uint8_t* marks, std::uint8_t* bits, int width)
{
    for (int i = 0; i < width / 8; ++i) {
        std::uint64_t eight;
        std::memcpy(&eight, marks + 8 * i, 8);
        // Byte k (mark of pixel k) lands in bit 7 - k of the top byte.
        bits[i] = std::uint8_t((eight * 0x8040201008040201ull) >> 56);
    }
}

} // namespace pdgconv
