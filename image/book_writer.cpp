// SPDX-License-Identifier: GPL-3.0-or-later
#include "book_writer.h"

namespace pdgconv {
namespace {

// Builds the line a book keeps for a page: three byte strings in hexadecimal, apart by single
// spaces, which cannot occur among the digits.
void PutHex(std::string& out, std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // The high four bits go first, so 0x4A becomes 4a.
    for (const std::uint8_t b : bytes)
        out += {kDigits[b >> 4], kDigits[b & 15]};
}

std::span<const std::uint8_t> BytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

std::string MadeOfLine(std::string_view settings, std::span<const std::uint8_t> fingerprint, std::string_view name)
{
    std::string line;
    PutHex(line, BytesOf(settings));
    line += ' ';
    PutHex(line, fingerprint);
    line += ' ';
    PutHex(line, BytesOf(name));
    return line;
}

} // namespace pdgconv
