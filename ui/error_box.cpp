// SPDX-License-Identifier: GPL-3.0-or-later
#include "error_box.h"

#include <cctype>

namespace pdgconv {

// Two string helpers that keep no state: a program path such as "/opt/pdgConv.bin" becomes the
// title "Pdgconv", and a message gains its closing full stop.
std::string ApplicationTitle(const std::string& programPath)
{
    std::string name = programPath.substr(programPath.rfind('/') == std::string::npos ? 0 : programPath.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The unsigned cast keeps toupper and tolower defined for bytes from 0x80 up.
        const auto c = static_cast<unsigned char>(name[i]);
        name[i] = char(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return name;
}

std::string WithFullStop(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

} // namespace pdgconv
