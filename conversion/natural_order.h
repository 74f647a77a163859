// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace pdgconv {

// Whether name `a` comes before `b` as a reader orders pages: runs of digits
// compared as the numbers they are ("2" before "10", "000002" before
// "000010"), everything else byte by byte. Numbers of one value are told
// apart by their leading zeros, fewer first, so that no two names tie.
bool NaturallyBefore(std::string_view a, std::string_view b);

} // namespace pdgconv
