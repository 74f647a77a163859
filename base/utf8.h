// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

namespace pdgconv {

// The code point of a well-formed UTF-8 sequence, and its length in bytes.
struct Utf8Sequence {
    std::size_t length = 0; // 0: the bytes at that place are no UTF-8
    char32_t code = 0;
};

// The UTF-8 sequence at `at`: none (length 0) for a stray or missing
// continuation byte, an overlong form, a surrogate or a code point past
// U+10FFFF. Names are bytes; this says which of them read as text.
constexpr Utf8Sequence Utf8SequenceAt(std::string_view s, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {1, lead};
    std::size_t length = 0;
    char32_t code = 0, least = 0;
    if ((lead & 0xE0) == 0xC0)
        length = 2, code = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, code = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, code = lead & 0x07, least = 0x10000;
    else
        return {};
    if (at + length > s.size())
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {};
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    return {length, code};
}

} // namespace pdgconv
