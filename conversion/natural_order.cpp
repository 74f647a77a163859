// SPDX-License-Identifier: GPL-3.0-or-later
#include "natural_order.h"

namespace pdgconv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The run of digits from `at`, and its value's digits without leading zeros.
struct Number {
    std::string_view run, value;
};

Number NumberAt(std::string_view s, std::size_t at)
{
    std::size_t end = at;
    while (end < s.size() && IsDigit(s[end]))
        ++end;
    std::size_t first = at;
    while (first + 1 < end && s[first] == '0')
        ++first;
    return {s.substr(at, end - at), s.substr(first, end - first)};
}

} // namespace

bool NaturallyBefore(std::string_view a, std::string_view b)
{
    int zeros = 0; // the first difference of leading zeros, for a tie
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const Number x = NumberAt(a, i), y = NumberAt(b, j);
            if (x.value.size() != y.value.size())
                return x.value.size() < y.value.size();
            if (x.value != y.value)
                return x.value < y.value;
            if (zeros == 0 && x.run.size() != y.run.size())
                zeros = x.run.size() < y.run.size() ? -1 : 1;
            i += x.run.size();
            j += y.run.size();
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i, ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return zeros < 0;
}

} // namespace pdgconv
