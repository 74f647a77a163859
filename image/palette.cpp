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
    // Per channel value: the nearest cube level's index contribution and the
    // squared error to it.
    std::array<std::uint8_t, 256> cubeRed{}, cubeGreen{}, cubeBlue{};
    std::array<std::int32_t, 256> cubeError{};
    std::array<std::int32_t, 256> square{};
    // Per channel sum r + g + b: the nearest gray's palette index and
    // 2 v s - 3 v^2, so that the distance to it is r^2 + g^2 + b^2 minus this.
    std::array<std::uint8_t, 766> grayIndex{};
    std::array<std::int32_t, 766> grayGain{};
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
    for (int v = 0; v < 256; ++v) {
        const int level = (v + kCubeStep / 2) / kCubeStep;
        t.cubeRed[v] = std::uint8_t(level * 36);
        t.cubeGreen[v] = std::uint8_t(level * 6);
        t.cubeBlue[v] = std::uint8_t(level);
        const int e = v - level * kCubeStep;
        t.cubeError[v] = e * e;
        t.square[v] = v * v;
    }
    for (int s = 0; s <= 765; ++s) {
        int best = 0;
        std::int32_t bestGain = 0;
        for (int k = 0; k < kGrayLevels; ++k) {
            const int v = GrayValue(k);
            const std::int32_t gain = 2 * v * s - 3 * v * v;
            if (k == 0 || gain > bestGain) {
                best = k;
                bestGain = gain;
            }
        }
        t.grayIndex[s] = std::uint8_t(GrayIndex(best));
        t.grayGain[s] = bestGain;
    }
    return t;
}

constexpr Tables kTables = MakeTables();

inline std::uint8_t Nearest(int r, int g, int b)
{
    const std::int32_t cubeDistance = kTables.cubeError[r] + kTables.cubeError[g] + kTables.cubeError[b];
    const int sum = r + g + b;
    const std::int32_t grayDistance =
        kTables.square[r] + kTables.square[g] + kTables.square[b] - kTables.grayGain[sum];
    if (cubeDistance <= grayDistance)
        return std::uint8_t(kTables.cubeRed[r] + kTables.cubeGreen[g] + kTables.cubeBlue[b]);
    return kTables.grayIndex[sum];
}

} // namespace

const std::array<ColorEntry, 256>& Palette256() { return kTables.palette; }

std::uint8_t NearestPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return Nearest(red, green, blue);
}

void MapBgrRowToPalette(const std::uint8_t* bgr, std::uint8_t* indexes, int width)
{
    for (int x = 0; x < width; ++x, bgr += 3)
        indexes[x] = Nearest(bgr[2], bgr[1], bgr[0]);
}

} // namespace pdgconv
