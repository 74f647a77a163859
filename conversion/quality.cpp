// SPDX-License-Identifier: GPL-3.0-or-later
#include "quality.h"

#include "base/error.h"

namespace pdgconv {
namespace {

// Gives the digit's value from 0 to 15, or -1 for a character that is no hexadecimal digit.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::int32_t ReadWholeNumber(const std::string& text)
{
    // Made once at the start, so each failure quotes the whole text, leading blanks included.
    const Error invalid("'" + text + "' is not a valid integer value");
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const std::string_view rest = std::string_view(text).substr(i);

    std::size_t digits = 0;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X'))
        digits = 1;
    else if (rest.starts_with("0x") || rest.starts_with("0X"))
        digits = 2;
    if (digits > 0) {
        // Up to 32 bits, which read as a signed number.
        std::uint64_t value = 0;
        // A prefix with no digits after it, such as "$", is refused.
        if (digits == rest.size())
            throw invalid;
        for (std::size_t k = digits; k < rest.size(); ++k) {
            const int d = HexDigit(rest[k]);
            if (d < 0)
                throw invalid;
            value = value * 16 + std::uint64_t(d);
            // Checked at each digit, so the value is at most 32 bits before the next
            // multiplication and cannot overflow 64.
            if (value > 0xFFFFFFFFull)
                throw invalid;
        }
        // The top bit becomes the sign: "$FFFFFFFF" reads as -1.
        return std::int32_t(std::uint32_t(value));
    }

    std::size_t k = 0;
    bool negative = false;
    if (k < rest.size() && (rest[k] == '+' || rest[k] == '-'))
        negative = rest[k++] == '-';
    // Refuses an empty or blank text as well as a lone sign.
    if (k == rest.size())
        throw invalid;
    std::int64_t value = 0;
    for (; k < rest.size(); ++k) {
        if (rest[k] < '0' || rest[k] > '9')
            throw invalid;
        value = value * 10 + (rest[k] - '0');
        // Lets 2147483648 through, because "-2147483648" is in range; the check after the sign is
        // applied refuses it when positive.
        if (value > std::int64_t(INT32_MAX) + 1)
            throw invalid;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        throw invalid;
    return std::int32_t(value);
}

} // namespace pdgconv
