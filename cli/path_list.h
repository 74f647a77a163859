// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace pdgconv::cli {

// The paths a list file holds, one a line or, `nullSeparated`, each ended by
// a NUL byte as `find -print0` writes them; empty entries name nothing and
// are left out. "-" reads standard input. Fails with the project error,
// naming the list, when it cannot be read.
std::vector<std::string> ReadPathList(const std::string& list, bool nullSeparated);

} // namespace pdgconv::cli
