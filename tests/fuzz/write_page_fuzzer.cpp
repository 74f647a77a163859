// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_inputs.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Runs the bitmap writers on one input after another. They share one folder per process, created
// before the first input and removed at normal exit.
std::filesystem::path g_folder;

void RemoveFolder() { std::filesystem::remove_all(g_folder); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* memory = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    // The process id keeps fuzzers running side by side out of each other's folders.
    g_folder = std::filesystem::path(memory) / ("pdgconv-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_folder);
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    pdgconv::fuzz::WritePageInput({data, size}, g_folder);
    return 0;
}
