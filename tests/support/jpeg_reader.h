// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pdgconv::test {

// One marker segment of a JPEG file. Entropy-coded data after a scan header
// is skipped; the marker that ends it becomes the next segment.
struct JpegSegment {
    std::uint8_t marker = 0;           // the byte after 0xFF
    std::uint16_t length = 0;          // as written, 0 for markers without one
    std::vector<std::uint8_t> payload; // the bytes after the length
};

std::vector<JpegSegment> ReadJpegSegments(const std::vector<std::uint8_t>& bytes);

// The file decoded by libjpeg's own decompressor, to gray or RGB samples.
struct DecodedJpeg {
    std::string error; // empty when decoding worked
    int width = 0;
    int height = 0;
    int components = 0;
    bool grayscale = false;
    bool progressive = false;
    std::vector<std::uint8_t> samples; // rows top first, components interleaved
};

DecodedJpeg DecodeJpeg(const std::vector<std::uint8_t>& bytes);

} // namespace pdgconv::test
