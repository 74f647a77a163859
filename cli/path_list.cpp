// SPDX-License-Identifier: GPL-3.0-or-later
#include "path_list.h"

#include "base/error.h"
#include "base/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace pdgconv::cli {

std::vector<std::string> ReadPathList(const std::string& list, bool nullSeparated)
{
    const bool standardInput = list == "-";
    UniqueFd opened(standardInput ? -1 : ::open(list.c_str(), O_RDONLY | O_CLOEXEC));
    const int openError = errno;
    const int fd = standardInput ? STDIN_FILENO : opened.get();
    const std::string shown = standardInput ? "standard input" : list;
    if (fd < 0)
        throw Error("Cannot read the list " + shown + ": " + std::strerror(openError));
    const char end = nullSeparated ? '\0' : '\n';
    std::vector<std::string> paths;
    std::string pending;
    std::size_t line = 1; // of the entry being read
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error("Cannot read the list " + shown + ": " + std::strerror(errno));
        if (n == 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] != end) {
                // No path is longer than the system allows: a longer line
                // is no list (/dev/zero, a binary file), and must not fill memory.
                if (pending.size() >= PATH_MAX)
                    throw Error("The list " + shown + " has a line longer than any path, at line " +
                                std::to_string(line));
                pending += chunk[i];
                continue;
            }
            ++line;
            if (!pending.empty()) {
                paths.push_back(std::move(pending));
                pending.clear();
            }
        }
    }
    if (!pending.empty()) // a last entry without its end
        paths.push_back(std::move(pending));
    return paths;
}

} // namespace pdgconv::cli
