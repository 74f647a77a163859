// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace pdgconv {

// The quality box's text as a whole number: leading blanks, then an
// optional sign and decimal digits, or a hexadecimal number after "$", "x",
// "X", "0x" or "0X"; nothing after the digits. Fails with
// "'<text>' is not a valid integer value".
std::int32_t ReadWholeNumber(const std::string& text);

// The byte the JPEG writer takes: the number's low 8 bits.
inline std::uint8_t QualityByte(std::int32_t number) { return std::uint8_t(std::uint32_t(number) & 0xFF); }

} // namespace pdgconv
