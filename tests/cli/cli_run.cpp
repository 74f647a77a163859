#include "cli/cli_run.h"

#include "support/child_process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <sys/mman.h>
#include <stdexcept>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace pdgconv::test {

std::vector<std::string> CliRun::ErrLines() const
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(err.substr(start, end - start));
    return lines;
}

bool CliRun::HasErrLine(const std::string& line) const
{
    const auto lines = ErrLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

CliRun RunCli(const std::vector<std::string>& args, const CliRunOptions& options)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe");
    int input = -1; // a file in memory, so that no pipe can fill up
    if (options.standardInput) {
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
        if (options.closedStandardStreams) {
            for (int fd : {0, 1, 2})
                close(fd);
        } else {
            dup2(out[1], 1);
            dup2(err[1], 2);
            if (input >= 0)
                dup2(input, 0);
        }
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
    setpgid(pid, pid);
    if (input >= 0)
        close(input);
    close(out[1]);
    close(err[1]);
    CliRun run;
    bool interrupted = false;
    std::size_t seen = 0; // lines handed to onErrLine
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    for (int open = 2; open > 0;) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int k = 0; k < 2; ++k) {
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
        }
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
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::vector<int> LiveProcessesOfGroup(int group)
{
    std::vector<int> live;
    // Processes come and go while /proc is read: an entry that went is passed over.
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::directory_entry& e = *it;
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(e.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // pid (comm) state ppid pgrp ...: the name may hold anything, so read after its last ')'.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        int parent = 0, processGroup = 0;
        rest >> state >> parent >> processGroup;
        if (processGroup == group && state != 'Z')
            live.push_back(std::stoi(name));
    }
    return live;
}

std::vector<int> ProcessesOfGroupStillLive(int group)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<int> live = LiveProcessesOfGroup(group);
    while (!live.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        live = LiveProcessesOfGroup(group);
    }
    return live;
}

std::vector<std::string> Files(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            names.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace pdgconv::test
