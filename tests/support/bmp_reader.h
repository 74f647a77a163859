// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pdgconv::test {

// A BMP file read back field by field, independently of the writer.
struct BmpFile {
    std::array<char, 2> type{};
    std::uint32_t fileSize = 0;
    std::uint16_t reserved1 = 0, reserved2 = 0;
    std::uint32_t pixelOffset = 0;
    std::uint32_t infoSize = 0;
    std::int32_t width = 0, height = 0;
    std::uint16_t planes = 0, bitCount = 0;
    std::uint32_t compression = 0, imageSize = 0;
    std::int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    std::uint32_t colorsUsed = 0, colorsImportant = 0;
    std::vector<std::array<std::uint8_t, 4>> colorTable; // blue, green, red, reserved
    std::size_t rowStride = 0;
    std::vector<std::vector<std::uint8_t>> rowsAsStored; // first row in the file first
    std::size_t length = 0;                               // of the whole file

    // Pixel x of row y counted from the top: the palette index, the bit, or
    // blue << 16 | green << 8 | red at 24 bits.
    std::uint32_t Pixel(int x, int y) const;
};

// Fails the current test (and returns a default) on a malformed file.
BmpFile ReadBmp(const std::vector<std::uint8_t>& bytes);
BmpFile ReadBmpFile(const std::string& path);
// Expects a whole BMP file of a page at `bits` per pixel, as long as its
// header says, and returns it.
BmpFile ExpectWholeBmpFile(const std::string& path, int bits);

} // namespace pdgconv::test
