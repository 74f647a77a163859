#pragma once

#include "cli/options.h"
#include "cli/plan.h"

#include <vector>

namespace pdgconv::cli {

// Converts the jobs in worker processes, `options.jobs` at once, printing
// progress and failures on standard error. Returns the exit status: 0 all
// converted, 1 some failed, 130 interrupted.
int RunJobs(const Options& options, const std::vector<Job>& jobs);

} // namespace pdgconv::cli
