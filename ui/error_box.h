// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pdgconv {

// The application's title: the program file's name without its folder,
// cut at its first dot, its first letter upper case and the rest lower.
std::string ApplicationTitle(const std::string& programPath);

// The message as the error box shows it: with a full stop added when its
// last character comes after "." in the character codes.
std::string WithFullStop(const std::string& message);

} // namespace pdgconv
