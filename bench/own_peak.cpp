// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a program (LD_PRELOAD) by bench/books: when the process it
// started in ends normally, appends that process's own peak resident memory
// in KiB, its children's apart, to the file OWN_PEAK_FILE names. A child that
// ends with _exit, as the command line's workers do, writes nothing.

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct OwnPeak {
    pid_t started = ::getpid();
    ~OwnPeak()
    {
        const char* path = std::getenv("OWN_PEAK_FILE");
        rusage self {};
        if (!path || ::getpid() != started || ::getrusage(RUSAGE_SELF, &self) != 0)
            return;
        if (std::FILE* out = std::fopen(path, "a")) {
            std::fprintf(out, "%ld\n", self.ru_maxrss);
            std::fclose(out);
        }
    }
} gOwnPeak;

} // namespace
