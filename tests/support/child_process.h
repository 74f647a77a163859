// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pdgconv::test {

// Runs `body` in a forked child process and returns what it returned, so a
// test can change limits or rights that must not leak into the others.
// A child that dies returns "child died".
std::string RunInChild(const std::function<std::string()>& body);

// For use inside RunInChild: files may grow to `bytes` at most, and writes
// beyond fail with "File too large" instead of killing the process.
void LimitFileSize(unsigned long bytes);

// For use inside RunInChild: gives up the capabilities that let root write
// anywhere, so permission checks apply as to any user.
void DropFileCapabilities();

// Gives up the same capabilities for good, for this process and every
// program it runs afterwards (as setpriv does): for a child about to exec.
void DropFileCapabilitiesAcrossExec();

// While it lives, the calling thread works without the capabilities that
// let root write anywhere; they come back when it goes. For tests that run
// a whole window batch in-process, where forking is not an option.
class FileCapabilitiesOff {
public:
    FileCapabilitiesOff();
    ~FileCapabilitiesOff();
    FileCapabilitiesOff(const FileCapabilitiesOff&) = delete;
    FileCapabilitiesOff& operator=(const FileCapabilitiesOff&) = delete;
};

// What a shell command prints on its standard output and error; none when
// the program is not installed (the shell's status 127).
std::optional<std::string> ProgramOutput(const std::string& command);

// Runs `action` and returns "ok" or the project error's message.
std::string MessageOf(const std::function<void()>& action);

} // namespace pdgconv::test
