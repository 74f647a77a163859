// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/open_files.h"

#include <algorithm>
#include <filesystem>

namespace pdgconv::test {

std::vector<std::string> OpenFiles()
{
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        const auto target = std::filesystem::read_symlink(entry.path(), ignored);
        // The listing's own descriptor is gone by the time it is read.
        if (!ignored && target.string().find("/proc/") == std::string::npos)
            files.push_back(target.string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace pdgconv::test
