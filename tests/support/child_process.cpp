// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/child_process.h"

#include "base/error.h"

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <linux/capability.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pdgconv::test {

// Runs test code under reduced rights or limits and hands its outcome back as text. RunInChild
// forks and returns the body's string through a pipe, so lasting changes such as LimitFileSize or
// DropFileCapabilities end with the child. The capability functions read the thread's sets, edit
// them and write them back. FileCapabilitiesOff clears only the effective set, which is what lets
// its destructor undo the change without a fork.
std::string RunInChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(fds[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& e) {
            // A standard exception becomes the result, so it cannot unwind into the test runner's
            // code copied by fork.
            result = std::string("exception: ") + e.what();
        }
        const char* p = result.data();
        std::size_t left = result.size();
        // A pipe may take only part of the data at a time, so the rest is offered again.
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= std::size_t(n);
        }
        // Skips exit handlers and the flushing of stdio buffers inherited from the parent, which
        // would otherwise be written twice.
        _exit(0);
    }
    // While the parent holds its own write end open, the read loop below would never see end of
    // file.
    close(fds[1]);
    std::string result;
    char buffer[4096];
    ssize_t n;
    // Drain the pipe before waiting: a child with more to say than the pipe holds blocks in write
    // until someone reads.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return "child died";
    return result;
}

void LimitFileSize(unsigned long bytes)
{
    // By default this signal kills the process; ignored, it leaves the write to fail with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("setrlimit failed");
}

namespace {

constexpr int kFileCapabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

using CapabilitySets = std::array<__user_cap_data_struct, 2>;

// The calling thread's capability sets.
CapabilitySets Capabilities()
{
    // Version 3 spreads each set over two 32-bit words, hence the array of two; pid 0 means the
    // calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    CapabilitySets sets{};
    if (syscall(SYS_capget, &header, sets.data()) != 0)
        throw std::runtime_error("capget failed");
    return sets;
}

void SetCapabilities(CapabilitySets sets)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capset, &header, sets.data()) != 0)
        throw std::runtime_error("capset failed");
}

// Clears the file capabilities from the sets chosen, in the calling thread.
void ClearFileCapabilities(bool permitted)
{
    CapabilitySets sets = Capabilities();
    for (int cap : kFileCapabilities) {
        // Word cap / 32, bit cap % 32: CAP_DAC_OVERRIDE, number 1, is mask 2 in word 0.
        const auto bit = std::uint32_t(1) << (cap % 32);
        sets[cap / 32].effective &= ~bit;
        // A capability still permitted can be made effective again; one cleared here too cannot be
        // raised back by the thread.
        if (permitted) {
            sets[cap / 32].permitted &= ~bit;
            sets[cap / 32].inheritable &= ~bit;
        }
    }
    SetCapabilities(sets);
}

} // namespace

void DropFileCapabilities() { ClearFileCapabilities(true); }

void DropFileCapabilitiesAcrossExec()
{
    // Root regains what the bounding set allows at exec: take them from it
    // too. Any other user has nothing to regain.
    for (int cap : kFileCapabilities)
        if (geteuid() == 0 && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            throw std::runtime_error("dropping a capability from the bounding set failed");
    // The bounding set counts only at exec, so the sets in force now are cleared as well.
    ClearFileCapabilities(true);
}

FileCapabilitiesOff::FileCapabilitiesOff() { ClearFileCapabilities(false); }

FileCapabilitiesOff::~FileCapabilitiesOff()
{
    try {
        CapabilitySets sets = Capabilities();
        for (auto& set : sets)
            set.effective = set.permitted; // what was cleared is still permitted
        SetCapabilities(sets);
    } catch (const std::exception&) {
        // A destructor may not throw; the thread goes on without them.
    }
}

// Only the project's Error becomes text; other exceptions pass through to the caller.
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
        return "ok";
    } catch (const Error& e) {
        return e.what();
    }
}

std::optional<std::string> ProgramOutput(const std::string& command)
{
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    // Gives the shell's wait status, so the exit code has to be unpacked before it is compared.
    const int status = ::pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return std::nullopt;
    return out;
}

} // namespace pdgconv::test
