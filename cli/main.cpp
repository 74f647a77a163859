// SPDX-License-Identifier: GPL-3.0-or-later
// pdgconv-cli: the page conversion without a window, for scripts, machines
// without a desktop, and every processor.

#include "cli/display.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/resources.h"
#include "cli/runner.h"
#include "conversion/conversion_request.h"
#include "base/error.h"

#include <cerrno>
#include <optional>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Started with a standard stream closed, the next file opened would take
// its number, and our pipes or outputs would receive what is printed.
void OpenMissingStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && ::open("/dev/null", O_RDWR) != fd)
            std::_Exit(2);
}

// The folders a run writes into are held open while their files are
// written: the soft limit of open files is raised to the hard one.
void RaiseOpenFileLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv)
{
    using namespace pdgconv;
    OpenMissingStandardStreams();
    // A file past the size limit fails its write (EFBIG) and only its page,
    // instead of ending the process that writes it.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        const cli::Parsed parsed = cli::ParseOptions(arguments, cli::UsableProcessors());
        if (!parsed.options) {
            std::fputs(parsed.text.c_str(), stdout);
            return 0;
        }
        cli::Options options = *parsed.options;
        const std::int64_t available = cli::AvailableMemory();
        const int fit = cli::WorkersThatFit(options.jobs, kConversionPeakBytes, available);
        if (fit < options.jobs && !options.quiet)
            std::fprintf(stderr, "pdgconv-cli: %d processes at once: each may need up to %lld MiB, and %lld MiB are available\n",
                         fit, static_cast<long long>(kConversionPeakBytes >> 20), static_cast<long long>(available >> 20));
        options.jobs = fit;
        cli::Plan plan;
        std::optional<cli::Report> report;
        std::optional<cli::WorkerPool> workers;
        try {
            // Started before the plan, so that no worker holds it.
            workers.emplace(options);
            plan = options.books ? cli::PlanBooks(options) : cli::PlanJobs(options);
            if (!options.quiet)
                for (const std::string& note : plan.notes)
                    std::fprintf(stderr, "%s\n", cli::ForTerminal(note).c_str());
            // Made only once the plan has found it none of the run's files.
            if (options.report)
                report.emplace(*options.report);
            else
                report.emplace();
        } catch (const Error& e) {
            std::fprintf(stderr, "pdgconv-cli: %s\n", cli::ForTerminal(e.what()).c_str());
            return 2;
        }
        return cli::RunJobs(options, plan, *workers, *report);
    } catch (const Error& e) {
        std::fprintf(stderr, "pdgconv-cli: %s\nTry 'pdgconv-cli --help'.\n", cli::ForTerminal(e.what()).c_str());
        return 2;
    }
}
