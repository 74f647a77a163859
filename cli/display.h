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

// A worker's message as one line of its answer to the parent, with line
// ends and backslashes escaped, and the message back as it was: the parent
// shows it once, in the form its own output needs.
std::string ToRecord(const std::string& text);
std::string FromRecord(const std::string& record);

} // namespace pdgconv::cli
