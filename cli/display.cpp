// SPDX-License-Identifier: GPL-3.0-or-later
#include "display.h"

#include "base/utf8.h"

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
    const Utf8Sequence sequence = Utf8SequenceAt(s, at);
    const char32_t code = sequence.code;
    if (sequence.length == 0 || code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F))
        return 0;
    return sequence.length;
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
