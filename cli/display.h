#pragma once

#include <string>
#include <string_view>

namespace pdgconv::cli {

// Text from file names, shown on a terminal: control characters and bytes
// that are no UTF-8 appear escaped (\n, \033, \377), so a name cannot move
// the cursor, clear the screen or fake a line.
std::string ForTerminal(std::string_view text);

// Text for a file or a pipe: one record per line, so line ends in a name are
// written as \n and \r; every other byte is kept.
std::string OnOneLine(std::string_view text);

} // namespace pdgconv::cli
