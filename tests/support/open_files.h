// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace pdgconv::test {

// What this process has open: the targets of /proc/self/fd.
std::vector<std::string> OpenFiles();

} // namespace pdgconv::test
