// SPDX-License-Identifier: GPL-3.0-or-later
#include "palette.h"

namespace pdgconv {
namespace {

constexpr int kCubeLevels = 6;
constexpr int kCubeStep = 51;
constexpr int kGrayLevels = 46; // 0 .. 45, level k = round(k * 255 / 45)
constexpr int kGrayPerCubeStep = 9;
constexpr int kFirstGrayIndex = kCubeLevels * kCubeLevels * kCubeLevels;

constexpr int GrayValue(int k) { return (k * 255 * 2 + 45) / (45 * 2); }

// Palette index of gray level k: the cube's own entry where the level lies
// on the cube's diagonal, else its place among the 40 extra grays.
constexpr int GrayIndex(int k)
{
    if (k % kGrayPerCubeStep == 0) {
        const int c = k / kGrayPerCubeStep;
        return c * 36 + c * 6 + c;
    }
    return kFirstGrayIndex + k - k / kGrayPerCubeStep - 1;
}

struct Tables {
    std::array<ColorEntry, 256> palette{};
};

constexpr Tables MakeTables()
{
    Tables t;
    for (int r = 0; r < kCubeLevels; ++r)
        for (int g = 0; g < kCubeLevels; ++g)
            for (int b = 0; b < kCubeLevels; ++b)
                t.palette[r * 36 + g * 6 + b] = ColorEntry{
                    std::uint8_t(b * kCubeStep), std::uint8_t(g * kCubeStep), std::uint8_t(r * kCubeStep), 0};
    for (int k = 0; k < kGrayLevels; ++k) {
        const auto v = std::uint8_t(GrayValue(k));
        t.palette[GrayIndex(k)] = ColorEntry{v, v, v, 0};
    }
    return t;
}

constexpr Tables kTables = MakeTables();

using u16 = std::uint16_t;
using i16 = std::int16_t;

// x / 51 for 0 <= x <= 765, as a high-half multiplication.
inline u16 DivideBy51(u16 x) { return u16((std::uint32_t(x) * 1286u) >> 16); }

// |d| limited to 44: 44^2 exceeds the largest cube distance (3 x 25^2), so a
// gray that far off in one channel loses either way, and the sums fit 16 bits.
inline i16 Clamp44(int d) { return i16(d < -44 ? -44 : d > 44 ? 44 : d); }

// Nearest entry without a search, in 16-bit arithmetic that compilers turn
// into vector code. The nearest entry is either the nearest cube entry
// (each channel rounded to its level) or the nearest of the 46 grays; the
// nearer of the two wins, the cube on a tie.
//
// The nearest gray to (r, g, b) is the one nearest to s / 3, s = r + g + b.
// The grays are 17 q + {0, 6, 11}, so 3 v runs 51 q + {0, 18, 33}: with
// t = s mod 51 the nearest is offset 0 up to t = 9, 18 up to 25, 33 up to 42
// and the next period's 0 beyond (ties go to the darker gray).
inline std::uint8_t Nearest(u16 r, u16 g, u16 b)
{
    const u16 lr = DivideBy51(u16(r + kCubeStep / 2));
    const u16 lg = DivideBy51(u16(g + kCubeStep / 2));
    const u16 lb = DivideBy51(u16(b + kCubeStep / 2));
    const i16 er = i16(r - kCubeStep * lr), eg = i16(g - kCubeStep * lg), eb = i16(b - kCubeStep * lb);
    const i16 cubeDistance = i16(er * er + eg * eg + eb * eb);
    const u16 cubeIndex = u16(36 * lr + 6 * lg + lb);

    const u16 s = u16(r + g + b);
    const u16 q = DivideBy51(s);
    const u16 t = u16(s - kCubeStep * q);
    const u16 past9 = t > 9, past25 = t > 25, past42 = t > 42;
    const u16 k = u16(3 * q + past9 + past25 + past42);
    const i16 v = i16(17 * q + 6 * past9 + 5 * past25 + 6 * past42);
    const i16 dr = Clamp44(r - v), dg = Clamp44(g - v), db = Clamp44(b - v);
    const i16 grayDistance = i16(dr * dr + dg * dg + db * db);
    const u16 cubeStep = u16((k * 57) >> 9); // k / 9 for k <= 45
    const u16 grayIndex =
        u16(k == kGrayPerCubeStep * cubeStep ? 43 * cubeStep : kFirstGrayIndex - 1 + k - cubeStep);

    return std::uint8_t(cubeDistance <= grayDistance ? cubeIndex : grayIndex);
}

} // namespace

const std::array<ColorEntry, 256>& Palette256() { return kTables.palette; }

std::uint8_t NearestPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return Nearest(red, green, blue);
}

// One loop, compiled for the best vector unit the processor has: with
// 16-bit lanes AVX2 maps a page several times faster than plain SSE2.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
__attribute__((target_clones("avx2", "ssse3", "default")))
#endif
#endif
void MapBgrRowToPalette(const std::uint8_t* bgr, std::uint8_t* indexes, int width)
{
    for (int x = 0; x < width; ++x, bgr += 3)
        indexes[x] = Nearest(bgr[2], bgr[1], bgr[0]);
}

} // namespace pdgconv
