// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// pdgconv-cli run as a user runs it, from the tests.

#include "support/temp_dir.h"

#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pdgconv::test {

struct CliRun {
    int status = -1;
    std::string out, err; // err: all but the summary
    // The run's last line on standard error, where it is the summary of
    // the run ("3 pages: 2 converted, 1 failed, 0 skipped in 0.1 s").
    std::string summary;
    std::vector<std::string> ErrLines() const;
    // Whether standard error holds exactly this line.
    bool HasErrLine(const std::string& line) const;
};

// The note a run ends with when pure white alone made `pages` gray or
// colour pages black and white, with the depth that keeps them (`bits`).
std::string GraysLostLine(std::size_t pages, const std::string& bits = "gray");

struct CliRunOptions {
    // Sends Ctrl-C to the program's process group once this many lines
    // have reached standard error; 0: never.
    int interruptAfter = 0;
    // Called with each whole line of standard error as it arrives, and the
    // program's process id, which is also its process group's.
    std::function<void(const std::string& line, int pid)> onErrLine;
    // Runs the program without the capabilities that let root write anywhere.
    bool withoutFileCapabilities = false;
    // Starts the program with standard input, output and error closed.
    bool closedStandardStreams = false;
    // The folder the program starts in; empty: the test's own.
    std::string workingFolder;
    // Signals the program starts with ignored, as nohup and a shell's `&` leave them.
    std::vector<int> ignoredSignals;
    // Limits the program starts under (setrlimit), by resource.
    std::vector<std::pair<int, unsigned long>> limits;
    // Variables set in the program's environment, over the test's own.
    std::vector<std::pair<std::string, std::string>> environment;
    // Runs the program as this user (needs root); 0: as the test's own.
    unsigned runAsUser = 0;
    // Standard output's reader goes once it has this many bytes; 0: before
    // the program starts. Only 0 is sure to leave writes behind it: a loaded
    // machine may let the program write all before the reader reads.
    std::optional<std::size_t> closeOutputAfter;
    // What the program reads on standard input; none: the test's own.
    std::optional<std::string> standardInput;
    // Called every few milliseconds while the program runs, with its
    // process id, for a test that acts on what is not said on its output.
    std::function<void(int pid)> onTick;
};

// Holds the program at a system call, as a slow disk or a slow page would,
// until released (support/held_calls.cpp, preloaded): each flush of a
// file, or each open of a path holding `text`.
class HeldCall {
public:
    static std::unique_ptr<HeldCall> Flush() { return std::unique_ptr<HeldCall>(new HeldCall("", true)); }
    static std::unique_ptr<HeldCall> Open(const std::string& text) { return std::unique_ptr<HeldCall>(new HeldCall(text, false)); }
    // Adds what holds the program to its environment.
    void AddTo(CliRunOptions& options) const;
    // Whether the program has come to the call.
    bool Reached() const;
    // Lets it, and every later such call, go on.
    void Release() const;

private:
    HeldCall(std::string text, bool flush) : text_(std::move(text)), flush_(flush) {}
    TempDir dir_;
    std::string text_;
    bool flush_;
};

CliRun RunCli(const std::vector<std::string>& args, const CliRunOptions& options = {});
inline CliRun RunCli(const std::vector<std::string>& args, int interruptAfter)
{
    CliRunOptions options;
    options.interruptAfter = interruptAfter;
    return RunCli(args, options);
}

// A user id no process on the machine runs as, for a test of per-user
// limits that the rest of the machine's work must not reach.
unsigned UserRunningNothing();

// What /proc says of a process; none once it has gone.
struct ProcessStat {
    char state = 0;
    int parent = 0, group = 0;
};
std::optional<ProcessStat> StatOf(int pid);

// The live processes of a run whose parent is `pid`: its workers.
std::vector<int> ChildrenOf(int pid);

// The processes of process group `group` that have not ended, zombies
// aside: after a run, the workers it left behind.
std::vector<int> LiveProcessesOfGroup(int group);
// The same once they have had up to a minute to end: a worker killed with
// its parent is gone at once, but a loaded machine may take a while to tear
// down its memory.
std::vector<int> ProcessesOfGroupStillLive(int group);

// A run's report (--report): its file records, its summary, its lines.
struct ReportLines {
    std::vector<QJsonObject> files;
    QJsonObject summary;
    int lines = 0;
};
// Each line must be a whole JSON object, and none may follow the summary.
ReportLines ReadReport(const std::string& path);
// The file records of that status.
std::size_t Count(const ReportLines& report, const char* status);

// The regular files below `folder`, relative to it, sorted.
std::vector<std::string> Files(const std::string& folder);

} // namespace pdgconv::test
