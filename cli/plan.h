#pragma once

#include "cli/options.h"

#include <string>
#include <vector>

namespace pdgconv::cli {

// One file to convert: its source, the destination text its conversion
// reads (blank: beside the source), and the output that will be written.
struct Job {
    std::string source;
    std::string destination;
    std::string output;
};

// The files of the paths in order: a folder's PDG files as "Add folder"
// finds them. Makes the destination folders. Fails with the project error
// before anything is converted when a folder cannot be made or two inputs
// would write the same output.
std::vector<Job> PlanJobs(const Options& options);

} // namespace pdgconv::cli
