// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/options.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pdgconv::cli {

// One entry of the run: a file to convert, with the destination text its
// conversion reads (blank: beside the source), the folder below the
// destination that must be made for it (--keep-tree), and the output it
// writes; or something that failed while the run was planned (a folder that
// could not be read), which `failure` says.
struct Job {
    std::string source;
    std::string destination;
    std::string subfolder;
    std::string output;
    std::string failure;
};

// The files of the paths and of the list (--files-from) in order, a folder's
// PDG files as "Add folder" finds them, each source and output once however
// they are spelt; of those, the ones of this shard (--shard). Makes the
// destination folder; the folders below it are the run's to make. Fails with
// the project error before anything is converted when the list cannot be
// read, when the destination cannot be made or written, when a file lies
// outside --base, when two sources of the whole run would write the same
// output, when an output is one of its sources or the list, or when the
// report (--report) is any file the run reads or writes.
std::vector<Job> PlanJobs(const Options& options);

// The shard, from 1 to `shards`, of a file whose key is `key`: the same on
// every machine and in every run.
int ShardOf(std::string_view key, int shards);

} // namespace pdgconv::cli
