// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into the program under test, so that a test can hold it at a
// chosen system call as a slow disk or a slow page would, for as long as it
// needs: a call so held touches "<dir>/reached" and waits until
// "<dir>/release" exists. PDGCONV_HELD_DIR names the folder;
// PDGCONV_HOLD_FLUSH=1 holds each fdatasync, PDGCONV_HOLD_OPEN=TEXT each
// open of a path holding TEXT. PDGCONV_NO_UNNAMED=1 makes every file system
// one without unnamed files (O_TMPFILE fails), as a FUSE one is.

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename F>
F Real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void Hold()
{
    const char* dir = std::getenv("PDGCONV_HELD_DIR");
    if (!dir)
        return;
    using OpenAt = int (*)(int, const char*, int, ...);
    static const OpenAt realOpenAt = Real<OpenAt>("openat");
    const std::string reached = std::string(dir) + "/reached", release = std::string(dir) + "/release";
    const int fd = realOpenAt(AT_FDCWD, reached.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    struct stat st {};
    while (stat(release.c_str(), &st) != 0) {
        const timespec tick{0, 10'000'000};
        nanosleep(&tick, nullptr);
    }
}

bool HeldPath(const char* path)
{
    const char* text = std::getenv("PDGCONV_HOLD_OPEN");
    return text && *text && path && std::strstr(path, text);
}

bool NoUnnamedFiles()
{
    const char* no = std::getenv("PDGCONV_NO_UNNAMED");
    return no && *no == '1';
}

} // namespace

extern "C" {

int fdatasync(int fd)
{
    using Call = int (*)(int);
    static const Call real = Real<Call>("fdatasync");
    if (const char* hold = std::getenv("PDGCONV_HOLD_FLUSH"); hold && *hold == '1')
        Hold();
    return real(fd);
}

// The mode an open is given only where it makes a file.
mode_t ModeOf(int flags, va_list rest) { return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(rest, int)) : 0; }

#define PDGCONV_MODE                                                                                                   \
    va_list rest;                                                                                                      \
    va_start(rest, flags);                                                                                             \
    const mode_t mode = ModeOf(flags, rest);                                                                           \
    va_end(rest);                                                                                                      \
    if (HeldPath(path))                                                                                                \
        Hold();                                                                                                        \
    if ((flags & O_TMPFILE) == O_TMPFILE && NoUnnamedFiles()) {                                                        \
        errno = EOPNOTSUPP;                                                                                            \
        return -1;                                                                                                     \
    }
#define PDGCONV_OPEN_AT(name)                                                                                          \
    int name(int folder, const char* path, int flags, ...)                                                             \
    {                                                                                                                  \
        PDGCONV_MODE                                                                                                   \
        return Real<int (*)(int, const char*, int, ...)>(#name)(folder, path, flags, mode);                            \
    }
#define PDGCONV_OPEN(name)                                                                                             \
    int name(const char* path, int flags, ...)                                                                         \
    {                                                                                                                  \
        PDGCONV_MODE                                                                                                   \
        return Real<int (*)(const char*, int, ...)>(#name)(path, flags, mode);                                         \
    }

PDGCONV_OPEN_AT(openat)
PDGCONV_OPEN_AT(openat64)
PDGCONV_OPEN(open)
PDGCONV_OPEN(open64)

} // extern "C"
