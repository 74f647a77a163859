// SPDX-License-Identifier: GPL-3.0-or-later
#include "display.h"

#include <cstdio>

namespace pdgconv::cli {
namespace {

void Escape(unsigned char c, std::string& out)
{
    switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\\': out += "\\\\"; return;
    default: break;
    }
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", unsigned(c));
    out += octal;
}

// The length of the UTF-8 sequence at `at` that is a printable character,
// or 0: a stray or overlong byte, or a C1 control (which some terminals obey).
std::size_t PrintableSequence(std::string_view s, std::size_t at)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(at);
    std::size_t length;
    char32_t code;
    if (lead < 0x80)
        return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07;
    else
        return 0;
    if (at + length > s.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(at + i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (b(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x80 && code <= 0x9F))
        return 0;
    return length;
}

} // namespace

std::string ForTerminal(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\\') {
            out += "\\\\";
            ++i;
        } else if (const std::size_t n = PrintableSequence(text, i)) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            Escape(static_cast<unsigned char>(text[i++]), out);
        }
    }
    return out;
}

} // namespace pdgconv::cli
