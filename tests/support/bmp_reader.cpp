// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/bmp_reader.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace pdgconv::test {
namespace {

// Parses a BMP held in memory into a BmpFile whose fields a test can check one by one. ReadBmp
// decodes the 54 header bytes through Le, which assembles little-endian integers, then copies the
// colour table and the rows in file order. Pixel later turns that order round to look pixels up
// from the top. A file that is too short is reported as a test failure and leaves the result
// partly filled.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int size)
{
    std::uint32_t v = 0;
    // Works from the highest byte down: bytes 36 04 give 0x04 << 8 | 0x36 = 0x0436.
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + std::size_t(i));
    return v;
}

} // namespace

std::uint32_t BmpFile::Pixel(int x, int y) const
{
    // With height 5, y = 0 is stored row 4; at() throws if a short file left that row out.
    const auto& row = rowsAsStored.at(std::size_t(height - 1 - y));
    switch (bitCount) {
    case 1: return (row.at(std::size_t(x / 8)) >> (7 - x % 8)) & 1u;
    case 8: return row.at(std::size_t(x));
    default:
        return std::uint32_t(row.at(std::size_t(3 * x))) << 16 | std::uint32_t(row.at(std::size_t(3 * x + 1))) << 8 |
               row.at(std::size_t(3 * x + 2));
    }
}

BmpFile ReadBmp(const std::vector<std::uint8_t>& b)
{
    BmpFile f;
    f.length = b.size();
    if (b.size() < 54) {
        ADD_FAILURE() << "BMP file of " << b.size() << " bytes";
        return f;
    }
    f.type = {char(b[0]), char(b[1])};
    f.fileSize = Le(b, 2, 4);
    f.reserved1 = std::uint16_t(Le(b, 6, 2));
    f.reserved2 = std::uint16_t(Le(b, 8, 2));
    f.pixelOffset = Le(b, 10, 4);
    f.infoSize = Le(b, 14, 4);
    f.width = std::int32_t(Le(b, 18, 4));
    f.height = std::int32_t(Le(b, 22, 4));
    f.planes = std::uint16_t(Le(b, 26, 2));
    f.bitCount = std::uint16_t(Le(b, 28, 2));
    f.compression = Le(b, 30, 4);
    f.imageSize = Le(b, 34, 4);
    f.xPelsPerMeter = std::int32_t(Le(b, 38, 4));
    f.yPelsPerMeter = std::int32_t(Le(b, 42, 4));
    f.colorsUsed = Le(b, 46, 4);
    f.colorsImportant = Le(b, 50, 4);
    // A colour count larger than the file can hold ends at the last whole entry.
    for (std::size_t i = 0; i < f.colorsUsed && 54 + 4 * i + 3 < b.size(); ++i)
        f.colorTable.push_back({b[54 + 4 * i], b[55 + 4 * i], b[56 + 4 * i], b[57 + 4 * i]});
    // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes.
    f.rowStride = (std::size_t(f.width) * f.bitCount + 31) / 32 * 4;
    for (std::int32_t r = 0; r < f.height; ++r) {
        const std::size_t at = f.pixelOffset + std::size_t(r) * f.rowStride;
        if (at + f.rowStride > b.size()) {
            ADD_FAILURE() << "BMP file ends inside row " << r;
            break;
        }
        f.rowsAsStored.emplace_back(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + f.rowStride));
    }
    return f;
}

BmpFile ReadBmpFile(const std::string& path) { return ReadBmp(ReadBytes(path)); }

BmpFile ExpectWholeBmpFile(const std::string& path, int bits)
{
    BmpFile bmp = ReadBmpFile(path);
    EXPECT_EQ(bmp.fileSize, bmp.length) << path;
    EXPECT_GT(bmp.width, 0) << path;
    EXPECT_GT(bmp.height, 0) << path;
    EXPECT_EQ(bmp.bitCount, bits) << path;
    return bmp;
}

} // namespace pdgconv::test
