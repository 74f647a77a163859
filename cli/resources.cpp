// SPDX-License-Identifier: GPL-3.0-or-later
#include "resources.h"

#include <algorithm>
#include <fstream>
#include <sched.h>
#include <string>

namespace pdgconv::cli {
namespace {

// A number from the first line of a control-group file; -1 for "max" or none.
std::int64_t ReadLimit(const std::string& path)
{
    std::ifstream in(path);
    std::string word;
    // A file that cannot be opened fails this read too, so it also counts as no limit.
    if (!(in >> word) || word == "max")
        return -1;
    try {
        // Throws when the word is no number or does not fit, and both end as -1.
        return std::stoll(word);
    } catch (...) {
        return -1;
    }
}

// This process's control group (version 2), "" when there is none.
std::string OwnControlGroup()
{
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("0::", 0) == 0)
            return "/sys/fs/cgroup" + line.substr(3);
    return "";
}

} // namespace

int UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return 1;
}

std::int64_t AvailableMemory()
{
    std::int64_t available = -1;
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        std::int64_t kib = 0;
        meminfo >> kib;
        if (key == "MemAvailable:") {
            available = kib * 1024;
            break;
        }
        // Skips the unit and the line's end, so that the next word read is a key.
        meminfo.ignore(256, '\n');
    }
    const std::string group = OwnControlGroup();
    if (!group.empty()) {
        const std::int64_t limit = ReadLimit(group + "/memory.max"), used = ReadLimit(group + "/memory.current");
        // Without a limit or a usage figure, the system's number stands alone.
        if (limit >= 0 && used >= 0) {
            // Usage can exceed the limit, and a negative rest would read as unknown to
            // WorkersThatFit.
            const std::int64_t left = std::max<std::int64_t>(0, limit - used);
            available = available < 0 ? left : std::min(available, left);
        }
    }
    return available;
}

int WorkersThatFit(int wanted, std::int64_t perWorker, std::int64_t available)
{
    // Also keeps a zero perWorker out of the division below.
    if (available < 0 || perWorker <= 0)
        return std::max(1, wanted);
    // With 10 GiB available, 3 GiB each and 8 wanted, 3 run; with 2 GiB the quotient 0 is raised
    // to 1. The upper bound is at least 1 because clamp needs its bounds in order.
    return int(std::clamp<std::int64_t>(available / perWorker, 1, std::max(1, wanted)));
}

} // namespace pdgconv::cli
