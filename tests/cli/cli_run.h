#pragma once

// pdgconv-cli run as a user runs it, from the tests.

#include <functional>
#include <string>
#include <vector>

namespace pdgconv::test {

struct CliRun {
    int status = -1;
    std::string out, err;
    std::vector<std::string> ErrLines() const;
};

struct CliRunOptions {
    // Sends Ctrl-C to the program's process group once this many lines
    // have reached standard error; 0: never.
    int interruptAfter = 0;
    // Called with each whole line of standard error as it arrives.
    std::function<void(const std::string& line)> onErrLine;
    // Runs the program without the capabilities that let root write anywhere.
    bool withoutFileCapabilities = false;
};

CliRun RunCli(const std::vector<std::string>& args, const CliRunOptions& options = {});
inline CliRun RunCli(const std::vector<std::string>& args, int interruptAfter)
{
    return RunCli(args, CliRunOptions{interruptAfter, {}, false});
}

// The regular files below `folder`, relative to it, sorted.
std::vector<std::string> Files(const std::string& folder);

} // namespace pdgconv::test
