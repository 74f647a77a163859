// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/report.h"

#include <memory>
#include <vector>

namespace pdgconv::cli {

// The conversion processes of a run, started before the run is planned so
// that none holds the plan's memory: each is sent its files one at a time.
// Those still there when it goes are killed and reaped.
class WorkerPool {
public:
    // Starts `options.jobs` workers, or as many as the system allows.
    explicit WorkerPool(const Options& options);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    struct State;

private:
    friend int RunJobs(const Options&, const Plan&, WorkerPool&, Report&);
    std::unique_ptr<State> state_;
};

// Converts the jobs in the pool's workers, printing progress and failures on
// standard error and recording each file and the summary in `report`.
// Returns the exit status: 0 all converted or skipped, 1 some failed, 128+N
// after signal N.
int RunJobs(const Options& options, const Plan& jobs, WorkerPool& workers, Report& report);

} // namespace pdgconv::cli
