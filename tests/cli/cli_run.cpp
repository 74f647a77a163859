// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_run.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <stdexcept>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace pdgconv::test {

// Runs the command-line program as a child in its own process group, gathers both output streams
// until they end, then takes the exit status and splits a closing summary line off standard error.
// Options that shape the process are applied between fork and exec; callbacks, the interrupt and
// the early close of output act from the poll loop. The other functions look at processes through
// /proc, hold the program at a call by way of files in a shared folder, and read back reports and
// output folders. AddTo must come before RunCli, and Release while it runs, since RunCli returns
// only after the program has ended.
std::vector<std::string> CliRun::ErrLines() const
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only text closed by a newline is a line: "a\nb" gives just "a". RunCli leans on this, so
    // that a line cut in two by a read is not handed out before its other half has come.
    for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(err.substr(start, end - start));
    return lines;
}

bool CliRun::HasErrLine(const std::string& line) const
{
    const auto lines = ErrLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

namespace {

// "N page(s): N converted, N failed, N skipped[, N in books not written]
// [, N not tried] in N.N s"
bool IsSummary(const std::string& line)
{
    // Both helpers below move this one cursor; a word() that does not match leaves it where it
    // was.
    std::size_t at = 0;
    const auto number = [&] {
        const std::size_t from = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9')
            ++at;
        return at > from;
    };
    const auto word = [&](std::string_view w) {
        if (line.compare(at, w.size(), w) != 0)
            return false;
        at += w.size();
        return true;
    };
    if (!number() || !(word(" pages: ") || word(" page: ")))
        return false;
    for (const std::string_view part : {" converted, ", " failed, ", " skipped"})
        if (!number() || !word(part))
            return false;
    // Both optional parts begin with a comma and a number. For ", 1 not tried" this one takes ",
    // 1", fails on the words and must put the cursor back before the comma, or the next check
    // would miss its own part.
    if (const std::size_t before = at; !(word(", ") && number() && word(" in books not written")))
        at = before;
    if (word(", ") && (!number() || !word(" not tried")))
        return false;
    return word(" in ") && number() && word(".") && number() && word(" s") && at == line.size();
}

} // namespace

// Throws of its own only before the fork. From there on the child tells of trouble by its exit
// status: 126 when it could not be prepared, 127 when the program could not be started.
CliRun RunCli(const std::vector<std::string>& args, const CliRunOptions& options)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe");
    int input = -1; // a file in memory, so that no pipe can fill up
    if (options.standardInput) {
        // The child shares the file's offset with this descriptor, so without the seek back to 0
        // it would start at the end and read nothing.
        input = memfd_create("pdgconv-cli-input", 0);
        if (input < 0 || write(input, options.standardInput->data(), options.standardInput->size()) !=
                             ssize_t(options.standardInput->size()) || lseek(input, 0, SEEK_SET) != 0)
            throw std::runtime_error("standard input");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (options.withoutFileCapabilities) {
            try {
                DropFileCapabilitiesAcrossExec();
            } catch (const std::exception&) {
                _exit(126);
            }
        }
        if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0)
            _exit(126);
        for (const auto& [name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        for (const int s : options.ignoredSignals)
            signal(s, SIG_IGN);
        // The group goes first: once the user is no longer root, setgid would be refused. The
        // user's number serves as the group's too.
        if (options.runAsUser != 0 && (setgid(options.runAsUser) != 0 || setuid(options.runAsUser) != 0))
            _exit(126);
        for (const auto& [resource, value] : options.limits) {
            const rlimit limit{value, value};
            if (setrlimit(__rlimit_resource(resource), &limit) != 0)
                _exit(126);
        }
        if (options.closedStandardStreams) {
            for (int fd : {0, 1, 2})
                close(fd);
        } else {
            dup2(out[1], 1);
            dup2(err[1], 2);
            if (input >= 0)
                dup2(input, 0);
        }
        // The read ends must go too: while the program held one itself, writing to a pipe the test
        // had closed would not fail as it does when no reader is left.
        for (int fd : {out[0], out[1], err[0], err[1], input})
            if (fd > 2)
                close(fd);
        std::vector<char*> argv{const_cast<char*>(PDGCONV_CLI)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PDGCONV_CLI, argv.data());
        _exit(127);
    }
    // Done on both sides of the fork, since either may run first and the group must exist before a
    // callback or the kill below uses it. Once the child has started the program this call fails,
    // which does no harm, as the child's own was made before.
    setpgid(pid, pid);
    if (input >= 0)
        close(input);
    // While the test held a write end, the reads below would never come to the end of a stream and
    // the loop would not finish.
    close(out[1]);
    close(err[1]);
    CliRun run;
    bool interrupted = false;
    std::size_t seen = 0; // lines handed to onErrLine
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    if (options.closeOutputAfter == 0u) {
        close(fds[0].fd); // gone before the program writes, whatever the machine's load
        fds[0].fd = -1;
        --open;
    }
    while (open > 0) {
        // With onTick the wait is 10 ms at most, so that it is called even while the program is
        // silent.
        const int ready = poll(fds, 2, options.onTick ? 10 : -1);
        if (ready < 0)
            break;
        if (options.onTick)
            options.onTick(pid);
        if (ready == 0)
            continue;
        for (int k = 0; k < 2; ++k) {
            // A pipe whose writers have gone and which holds nothing more reports POLLHUP alone;
            // the read then gives 0 and this side is closed.
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
                continue;
            }
            (k == 0 ? run.out : run.err).append(buffer, std::size_t(n));
            if (k == 0 && options.closeOutputAfter && run.out.size() >= *options.closeOutputAfter) {
                close(fds[0].fd); // as `| head -c N` goes once it has its bytes
                fds[0].fd = -1;
                --open;
            }
        }
        // Split anew from all of err on each turn, with `seen` keeping a line from being handed
        // out twice. The summary is still among them here, so it reaches onErrLine and counts for
        // interruptAfter.
        const std::vector<std::string> lines = run.ErrLines();
        if (options.onErrLine)
            for (; seen < lines.size(); ++seen)
                options.onErrLine(lines[seen], pid);
        if (options.interruptAfter > 0 && !interrupted && int(lines.size()) >= options.interruptAfter) {
            interrupted = true;
            kill(-pid, SIGINT); // as a terminal's Ctrl-C: the whole group
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal gets the number a shell gives it: SIGINT, which is 2, makes 130.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The run's last line is its summary; it is taken off the rest, so that
    // what a test expects of the lines before it stays as it was.
    const std::size_t start = run.err.size() >= 2 ? run.err.rfind('\n', run.err.size() - 2) + 1 : 0;
    // For "a\nb\n" the search begins before the last newline and finds the one at 1, so start is 2
    // and "b" is tried. With a single line nothing is found, and npos + 1 is 0.
    if (run.err.ends_with("\n") && IsSummary(run.err.substr(start, run.err.size() - 1 - start))) {
        run.summary = run.err.substr(start, run.err.size() - 1 - start);
        run.err.resize(start);
    }
    return run;
}

// RunCli sets the variables in order, so these, appended last, win over any of the same name
// already in the options.
void HeldCall::AddTo(CliRunOptions& options) const
{
    options.environment.push_back({"LD_PRELOAD", PDGCONV_HELD_CALLS});
    options.environment.push_back({"PDGCONV_HELD_DIR", dir_.Path()});
    // A sanitized program has its runtime first all the same.
    options.environment.push_back({"ASAN_OPTIONS", "verify_asan_link_order=0"});
    if (flush_)
        options.environment.push_back({"PDGCONV_HOLD_FLUSH", "1"});
    else
        options.environment.push_back({"PDGCONV_HOLD_OPEN", text_});
}

bool HeldCall::Reached() const { return std::filesystem::exists(dir_ / "reached"); }

void HeldCall::Release() const { std::ofstream(dir_ / "release").put('\n'); }

unsigned UserRunningNothing()
{
    std::set<unsigned> running;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("Uid:")) {
                // The line holds four ids: real, effective, saved and file system. A user counts
                // as running when it is any of them.
                std::istringstream ids(line.substr(4));
                for (unsigned id; ids >> id;)
                    running.insert(id);
            }
    }
    // Far above the ids of accounts, and apart for each test process, so
    // that tests run side by side do not share one.
    for (unsigned id = 2'000'000'000u + unsigned(getpid()) % 1'000'000u * 64u;; ++id)
        if (!running.contains(id))
            return id;
}

std::optional<ProcessStat> StatOf(int pid)
{
    // Read with plain calls: a process that ends meanwhile makes the read
    // fail (ESRCH), which a stream would throw for.
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string stat;
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        stat.append(buffer, std::size_t(n));
    ::close(fd);
    // pid (comm) state ppid pgrp ...: the name may hold anything, so read after its last ')'.
    const auto close = stat.rfind(')');
    // A read that failed and a text without the end of a name both count as a process that has
    // gone.
    if (n < 0 || close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    ProcessStat result;
    if (!(rest >> result.state >> result.parent >> result.group))
        return std::nullopt;
    return result;
}

std::vector<int> LiveProcessesOfGroup(int group)
{
    std::vector<int> live;
    // Processes come and go while /proc is read: an entry that went is passed over.
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int pid = std::stoi(name);
        if (const std::optional<ProcessStat> stat = StatOf(pid); stat && stat->group == group && stat->state != 'Z')
            live.push_back(pid);
    }
    return live;
}

std::vector<int> ProcessesOfGroupStillLive(int group)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<int> live = LiveProcessesOfGroup(group);
    // Looks again every 20 ms and gives what is left at the deadline, so an empty result means
    // that all have ended.
    while (!live.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        live = LiveProcessesOfGroup(group);
    }
    return live;
}

ReportLines ReadReport(const std::string& path)
{
    ReportLines report;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        ++report.lines;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        // Looked at before this line is stored, so the summary itself passes and whatever follows
        // it fails, a second summary too.
        EXPECT_TRUE(report.summary.isEmpty()) << "a line after the summary: " << line;
        if (document.object().contains("summary"))
            report.summary = document.object()["summary"].toObject();
        else
            report.files.push_back(document.object());
    }
    return report;
}

std::size_t Count(const ReportLines& report, const char* status)
{
    std::size_t n = 0;
    for (const QJsonObject& file : report.files)
        n += file["status"].toString() == status ? 1 : 0;
    return n;
}

std::vector<int> ChildrenOf(int pid)
{
    std::vector<int> children;
    // Only the group numbered `pid` is searched, so `pid` must lead its group, as RunCli makes the
    // program do. A child that moved to another group is not found.
    for (int member : LiveProcessesOfGroup(pid))
        if (const auto stat = StatOf(member); stat && stat->parent == pid)
            children.push_back(member);
    return children;
}

std::vector<std::string> Files(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            names.push_back(std::filesystem::relative(e.path(), folder).string());
    // A directory is read in no set order; sorted, the list can be compared as it stands.
    std::sort(names.begin(), names.end());
    return names;
}

std::string GraysLostLine(std::size_t pages, const std::string& bits)
{
    return "pdgconv-cli: " + std::to_string(pages) + (pages == 1 ? " page was" : " pages were") +
           " gray or colour, made black and white by pure white alone: scans come out black; --threshold auto or --bits " +
           bits + " keeps " + (pages == 1 ? "it" : "them") + " readable";
}

} // namespace pdgconv::test
