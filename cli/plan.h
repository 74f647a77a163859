#pragma once

#include "cli/options.h"

#include <string>
#include <vector>

namespace pdgconv::cli {

// One entry of the run: a file to convert, with the destination text its
// conversion reads (blank: beside the source) and the output it writes; or
// something that failed while the run was planned (a folder that could not
// be read, an output folder that could not be made), which `failure` says.
struct Job {
    std::string source;
    std::string destination;
    std::string output;
    std::string failure;
};

// The files of the paths in order, a folder's PDG files as "Add folder"
// finds them, each source once however it is spelt. Makes the destination
// folders. Fails with the project error before anything is converted when
// the destination cannot be made or written, when two sources would write
// the same output, or when an output is one of the sources.
std::vector<Job> PlanJobs(const Options& options);

} // namespace pdgconv::cli
