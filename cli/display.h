// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace pdgconv::cli {

// Text from file names, shown on standard error, a terminal or not: control
// characters and bytes that are no UTF-8 appear escaped (\n, \033, \377),
// and a backslash doubled, so a name cannot move the cursor, clear the
// screen or fake a line, and a line end in a name is told from "\n".
std::string ForTerminal(std::string_view text);

} // namespace pdgconv::cli
