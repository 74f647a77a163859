// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a page file: only regular files, never blocking on a FIFO or a
// device, within the size limit. A large file is mapped rather than read, so
// that a decoder touches only the bytes it needs: a file of unknown format is
// refused from its first bytes, and padding after a page costs nothing.

#include "decoding/decoding_steps.h"

#include "base/error.h"
#include "base/unique_fd.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdgconv::detail {

namespace {

// Below this a file is read whole: one read costs less than faulting a
// mapping in (a batch of 1.8 MB pages was 4% slower mapped), and reading
// 16 MiB takes milliseconds.
constexpr std::int64_t kMappedFrom = std::int64_t(16) << 20;

// A mapped file cut short by another program while it is decoded raises
// SIGBUS on the next page touched past its new end. The handler maps a page
// of zeros there instead and marks the mapping, and the decode is then
// failed as a file that changed. A signal handler can reach nothing but
// what the process shares, so the mappings being decoded are listed here.
struct GuardedMapping {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
std::array<GuardedMapping, 64> guardedMappings;
std::uintptr_t systemPageSize = 4096;

void OnBusError(int, siginfo_t* info, void*)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardedMapping& mapping : guardedMappings) {
        const std::uintptr_t begin = mapping.begin.load();
        if (begin == 0 || at < begin || at >= mapping.end.load())
            continue;
        void* page = reinterpret_cast<void*>(at & ~(systemPageSize - 1));
        if (::mmap(page, systemPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            mapping.cut.store(true);
            return;
        }
    }
    // Not one of ours: the fault comes again and ends the process as it would have.
    ::signal(SIGBUS, SIG_DFL);
}

void GuardMappings()
{
    static std::once_flag once;
    std::call_once(once, [] {
        systemPageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, nullptr);
    });
}

GuardedMapping* Guard(const void* data, std::size_t size)
{
    GuardMappings();
    for (GuardedMapping& mapping : guardedMappings) {
        if (mapping.taken.exchange(true))
            continue;
        mapping.cut.store(false);
        mapping.end.store(reinterpret_cast<std::uintptr_t>(data) + size);
        mapping.begin.store(reinterpret_cast<std::uintptr_t>(data));
        return &mapping;
    }
    return nullptr;
}

void Unguard(GuardedMapping* mapping)
{
    mapping->begin.store(0);
    mapping->end.store(0);
    mapping->taken.store(false);
}

} // namespace

PageFileBytes::PageFileBytes(PageFileBytes&& other) noexcept
    : read_(std::move(other.read_)), mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)), guard_(std::exchange(other.guard_, nullptr))
{
}

PageFileBytes::~PageFileBytes()
{
    if (guard_)
        Unguard(static_cast<GuardedMapping*>(guard_));
    if (mapped_)
        ::munmap(mapped_, size_);
}

std::string_view PageFileBytes::View() const
{
    return mapped_ ? std::string_view(static_cast<const char*>(mapped_), size_) : std::string_view(read_);
}

bool PageFileBytes::CutShortWhileRead() const
{
    return guard_ && static_cast<const GuardedMapping*>(guard_)->cut.load();
}

PageFileBytes ReadPageFile(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        throw Error(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw Error(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        throw Error("it is a folder");
    if (!S_ISREG(st.st_mode))
        throw Error("it is not a regular file");
    if (st.st_size > kMaxPageFileBytes)
        throw Error("the file is larger than " + std::to_string(kMaxPageFileBytes >> 20) + " MiB");

    PageFileBytes bytes;
    if (st.st_size >= kMappedFrom) {
        // A file system that cannot map (some FUSE ones) is read instead.
        void* data = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_NORESERVE, fd.get(), 0);
        if (data != MAP_FAILED) {
            bytes.mapped_ = data;
            bytes.size_ = std::size_t(st.st_size);
            bytes.guard_ = Guard(data, bytes.size_);
            if (bytes.guard_) {
                ::madvise(data, bytes.size_, MADV_SEQUENTIAL);
                return bytes;
            }
            // Every guard taken: reading is as safe, only slower.
            ::munmap(std::exchange(bytes.mapped_, nullptr), std::exchange(bytes.size_, 0));
        }
    }

    std::string& read = bytes.read_;
    read.resize(std::size_t(st.st_size) + 1); // one more shows a file that grew
    std::size_t have = 0;
    while (have < read.size()) {
        const ssize_t n = ::read(fd.get(), read.data() + have, read.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(std::strerror(errno));
        if (n == 0)
            break;
        have += std::size_t(n);
    }
    if (have > std::size_t(st.st_size))
        throw Error("the file changed while it was read");
    read.resize(have);
    return bytes;
}

} // namespace pdgconv::detail
