// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace pdgconv {

// What the window program's arguments ask for, once Qt has taken its own
// options (-platform, -style and the like) out.
struct WindowArguments {
    enum class Action { OpenWindow, PrintHelp, PrintVersion, BadUsage };
    Action action = Action::OpenWindow;
    std::vector<std::string> paths; // to list, for OpenWindow
    std::string text;               // the usage, the version, or what was wrong
};

// --help and --version are answered before Qt is started, so that they need
// no display; anything else starting with "-" is bad usage, unless it comes
// after "--". Paths are kept as spelt; an empty one names nothing.
WindowArguments ReadWindowArguments(const std::vector<std::string>& arguments);

// The usage, as --help prints it.
std::string WindowUsage(const std::string& program);

} // namespace pdgconv
