// pdgconv-cli: the page conversion without a window, for scripts, machines
// without a desktop, and every processor.

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/runner.h"
#include "image/error.h"

#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    using namespace pdgconv;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        const cli::Parsed parsed = cli::ParseOptions(arguments, int(std::thread::hardware_concurrency()));
        if (!parsed.options) {
            std::fputs(parsed.text.c_str(), stdout);
            return 0;
        }
        std::vector<cli::Job> jobs;
        try {
            jobs = cli::PlanJobs(*parsed.options);
        } catch (const Error& e) {
            std::fprintf(stderr, "pdgconv-cli: %s\n", e.what());
            return 2;
        }
        return cli::RunJobs(*parsed.options, jobs);
    } catch (const Error& e) {
        std::fprintf(stderr, "pdgconv-cli: %s\nTry 'pdgconv-cli --help'.\n", e.what());
        return 2;
    }
}
