// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace pdgconv::cli {

// The processors this process may run on.
int UsableProcessors();

// Memory that can be had without swapping: the system's available memory,
// or what the control group leaves, whichever is less; -1 when unknown.
std::int64_t AvailableMemory();

// How many workers may run when each may need `perWorker` bytes: at most
// `wanted`, at least one, and no more than `available` holds (unknown: no cap).
int WorkersThatFit(int wanted, std::int64_t perWorker, std::int64_t available);

} // namespace pdgconv::cli
