// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>

namespace pdgconv::fuzz {

// A broken promise of the code under test, found by an input: the fuzzers
// let it end the process, the regression tests report it.
struct Violation : std::logic_error {
    using std::logic_error::logic_error;
};

// Bytes of a page file to the page image, the way a conversion takes it:
// decoded as the control decodes, cut into the control's strips, each strip
// described as the clipboard describes it and drawn into a page at both
// working depths. A refused page is fine; a decoded page must capture.
// Needs a QGuiApplication for Qt's image plugins.
void DecodePageInput(std::span<const std::uint8_t> input);

// A clipboard bitmap of any layout, loaded, converted to an output depth and
// written as BMP and as JPEG into `folder`; the BMP must hold exactly the
// image's rows and the JPEG must be a whole stream.
//
// Input: bits-per-pixel choice, output depth, JPEG quality, width (2 bytes),
// height, extra row padding, colour table length, then the table and the
// pixels (repeated when the input is shorter than the bitmap).
void WritePageInput(std::span<const std::uint8_t> input, const std::filesystem::path& folder);

} // namespace pdgconv::fuzz
