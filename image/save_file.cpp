// SPDX-License-Identifier: GPL-3.0-or-later
#include "save_file.h"

#include "base/error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdgconv {
namespace {

const char kWriteError[] = "Stream write error";

// The write error with the system's reason: a full disk is the one users
// meet, so it is said in plain words.
Error WriteError(int err)
{
    if (err == ENOSPC || err == EDQUOT)
        return Error(std::string(kWriteError) + ": the disk is full");
    if (err == EFBIG)
        return Error(std::string(kWriteError) + ": the file exceeds the file size limit");
    return Error(std::string(kWriteError) + ": " + std::strerror(err));
}

// Named temporary files carry their writer's process id, so that whoever
// outlives a killed writer can find them.
std::string TemporaryPrefix(pid_t pid) { return ".pdgconv-" + std::to_string(pid) + "-"; }

std::string RandomSuffix()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        // No entropy to be had: fall back on the process id and the clock,
        // O_EXCL still keeps two writers apart.
        const auto seed = std::uint64_t(getpid()) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(time(nullptr));
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(seed >> (8 * i));
    }
    std::string suffix;
    for (unsigned char b : bytes)
        suffix += kLetters[b % (sizeof kLetters - 1)];
    return suffix;
}

std::string TemporaryName()
{
    // Short, so that a target name near the length limit leaves room for it.
    return TemporaryPrefix(::getpid()) + RandomSuffix() + ".tmp";
}

// A temporary file is locked by the process writing it for as long as it
// has it open: a later run removes only those no live run holds.
bool HoldAsOurs(int fd)
{
    int result;
    while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    return result == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL; // a file system without locks: as before
}

// Whether `name` in `folder` is still the file open as `fd`.
bool IsStill(int folder, const std::string& name, int fd)
{
    struct stat named {}, open {};
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Calls `each` with the name of every temporary file of ours in `folder`
// whose name starts with `prefix`.
template <typename Each>
void ForEachTemporary(int folder, const std::string& prefix, Each each)
{
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); // read from its start
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(own < 0 ? nullptr : ::fdopendir(own), ::closedir);
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return;
    }
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            each(::dirfd(dir.get()), name);
    }
}

// Errors of an O_TMPFILE open that say only that the file system has no
// unnamed files.
bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// The folder and the name of a path, as spelt.
std::pair<std::string, std::string> Split(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

SaveFile::SaveFile(std::string path) : path_(std::move(path))
{
    const auto [folder, name] = Split(path_);
    name_ = name;
    if (!name_.empty())
        folder_ = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Open(errno);
}

SaveFile::SaveFile(const OutputPlace& place) : path_(place.shown), name_(place.name)
{
    folder_ = UniqueFd(::fcntl(place.folder, F_DUPFD_CLOEXEC, 0));
    Open(errno);
}

void SaveFile::Open(int folderError)
{
    const auto cannotCreate = [this](int err) { return Error("Cannot create file " + path_ + ": " + std::strerror(err)); };
    if (path_.empty())
        throw cannotCreate(ENOENT);
    if (name_.empty() || name_ == "." || name_ == "..")
        throw cannotCreate(EISDIR);
    if (name_.find('/') != std::string::npos)
        throw cannotCreate(EINVAL);
    if (!folder_.valid())
        throw cannotCreate(folderError);
    struct stat existing {};
    const bool exists = ::fstatat(folder_.get(), name_.c_str(), &existing, 0) == 0;
    // Refuse what could not be opened for writing in place: a folder, or a
    // file we have no right to write.
    if (exists && S_ISDIR(existing.st_mode))
        throw cannotCreate(EISDIR);
    if (exists && ::faccessat(folder_.get(), name_.c_str(), W_OK, 0) != 0)
        throw cannotCreate(errno);

    if (const int err = OpenTemporary())
        throw cannotCreate(err);
    // A replaced file keeps its permissions.
    if (exists && S_ISREG(existing.st_mode))
        (void)::fchmod(fd_.get(), existing.st_mode & 07777);
}

int SaveFile::OpenTemporary()
{
    // Linking an unnamed file in goes through /proc; without it, the named way.
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = UniqueFd(::openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (fd_.valid()) {
            unnamed_ = true;
            HoldAsOurs(fd_.get()); // for the moment it may be linked in under a temporary name
            return 0;
        }
        if (!NoUnnamedFiles(errno))
            return errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryName_ = TemporaryName();
        fd_ = UniqueFd(::openat(folder_.get(), temporaryName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd_.valid() && errno != EEXIST)
            break;
        // Held while this process lives, so that a later run leaves it; a
        // run that removed it before the lock was taken makes us try again.
        if (fd_.valid()) {
            if (HoldAsOurs(fd_.get()) && IsStill(folder_.get(), temporaryName_, fd_.get()))
                return 0;
            if (IsStill(folder_.get(), temporaryName_, fd_.get()))
                ::unlinkat(folder_.get(), temporaryName_.c_str(), 0); // ours, and not to be held
            fd_.Reset();
        }
    }
    const int err = errno;
    temporaryName_.clear();
    return err;
}

int SaveFile::CanCreateIn(const std::string& folder)
{
    SaveFile probe; // discarded as it goes, whichever way it was made
    probe.folder_ = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!probe.folder_.valid())
        return errno;
    return probe.OpenTemporary();
}

SaveFile::~SaveFile()
{
    if (!committed_)
        Discard();
}

void SaveFile::Discard() noexcept
{
    fd_.Reset(); // an unnamed file goes with its descriptor
    if (!temporaryName_.empty())
        ::unlinkat(folder_.get(), temporaryName_.c_str(), 0);
    temporaryName_.clear();
}

void SaveFile::Write(std::span<const std::uint8_t> bytes)
{
    if (!fd_.valid())
        throw Error(kWriteError);
    while (!bytes.empty()) {
        // A piece at a time: one write of a whole large page takes several
        // times as long on some file systems, and unevenly.
        constexpr std::size_t kPiece = std::size_t(2) << 20;
        const ssize_t written = ::write(fd_.get(), bytes.data(), std::min(bytes.size(), kPiece));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw WriteError(errno);
        if (written == 0)
            throw WriteError(ENOSPC); // no byte taken and no reason given: nowhere to put it
        bytes = bytes.subspan(std::size_t(written));
    }
}

namespace {

void WriteAllAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    if (fd < 0)
        throw Error(kWriteError);
    while (!bytes.empty()) {
        constexpr std::size_t kPiece = std::size_t(2) << 20;
        const ssize_t written = ::pwrite(fd, bytes.data(), std::min(bytes.size(), kPiece), off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw WriteError(errno);
        if (written == 0)
            throw WriteError(ENOSPC);
        bytes = bytes.subspan(std::size_t(written));
        offset += std::uint64_t(written);
    }
}

std::size_t ReadAllAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (fd < 0)
        throw Error(kWriteError);
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw WriteError(errno);
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

} // namespace

void SaveFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    WriteAllAt(fd_.get(), offset, bytes);
}

std::size_t SaveFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    return ReadAllAt(fd_.get(), offset, out);
}

ScratchFile::ScratchFile(int folder)
{
    fd_ = UniqueFd(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd_.valid() && NoUnnamedFiles(errno)) {
        // Named for as long as it takes to unlink it.
        for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
            const std::string name = TemporaryName();
            fd_ = UniqueFd(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (fd_.valid())
                ::unlinkat(folder, name.c_str(), 0);
            else if (errno != EEXIST)
                break;
        }
    }
    if (!fd_.valid())
        throw WriteError(errno);
}

void ScratchFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    WriteAllAt(fd_.get(), offset, bytes);
}

std::size_t ScratchFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    return ReadAllAt(fd_.get(), offset, out);
}

std::uint64_t ScratchFile::Size() const
{
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0)
        throw WriteError(errno);
    return std::uint64_t(st.st_size);
}

// Gives the unnamed file `name`; 0 or the errno.
int SaveFile::LinkUnnamed(const std::string& name) const
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    if (::linkat(AT_FDCWD, self.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    return errno;
}

void SaveFile::StartWritingBack()
{
    // A hint: where the file system takes none, Commit's flush does it all.
    if (fd_.valid())
        (void)::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void SaveFile::Commit()
{
    Flush();
    PutInPlace();
}

void SaveFile::Flush()
{
    if (!fd_.valid())
        throw Error(kWriteError);
    // Some file systems report a full disk only when the data is flushed.
    if (::fdatasync(fd_.get()) != 0 && errno != EINVAL) {
        const int err = errno;
        Discard();
        throw WriteError(err);
    }
}

void SaveFile::PutInPlace()
{
    if (!fd_.valid())
        throw Error(kWriteError);
    int err = 0;
    bool inPlace = false;
    if (err == 0 && unnamed_) {
        // A new name takes the file at once; an existing one is replaced
        // through a link under a name of our own.
        err = LinkUnnamed(name_);
        inPlace = err == 0;
        if (err == EEXIST) {
            for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
                temporaryName_ = TemporaryName();
                err = LinkUnnamed(temporaryName_);
            }
            if (err != 0)
                temporaryName_.clear();
        }
    }
    // Put in place while still open, and so still held: no later run may
    // take it for a killed run's between the two.
    if (err == 0 && !inPlace) {
        if (::renameat(folder_.get(), temporaryName_.c_str(), folder_.get(), name_.c_str()) != 0)
            err = errno;
        else
            inPlace = true, temporaryName_.clear();
    }
    if (fd_.Close() != 0 && err == 0)
        err = errno;
    if (err != 0) {
        if (inPlace)
            ::unlinkat(folder_.get(), name_.c_str(), 0); // linked, then found bad: no half file under the name
        Discard();
        throw WriteError(err);
    }
    committed_ = true;
}

namespace {

void WriteAndCommit(SaveFile& out, EncodedFile file)
{
    out.Write(file.bytes);
    if (file.body)
        file.body->WriteTo(out);
    // The kernel holds the bytes now: the page's memory is free for the
    // next page during the flush.
    file = EncodedFile();
    out.Commit();
}

} // namespace

void SaveWhole(const std::string& path, EncodedFile file)
{
    SaveFile out(path);
    WriteAndCommit(out, std::move(file));
}

void SaveWhole(const OutputPlace& place, EncodedFile file)
{
    SaveFile out(place);
    WriteAndCommit(out, std::move(file));
}

void SaveWhole(const std::string& path, const std::function<EncodedFile()>& encode)
{
    SaveFile out(path);
    WriteAndCommit(out, encode());
}

std::optional<FileEnds> ReadFileEnds(const std::string& path, std::size_t headBytes, std::size_t tailBytes)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileEnds ends;
    ends.size = std::uint64_t(st.st_size);
    const auto readAt = [&](std::vector<std::uint8_t>& into, std::size_t bytes, std::uint64_t at) {
        into.resize(bytes);
        return ::pread(fd.get(), into.data(), bytes, off_t(at)) == ssize_t(bytes);
    };
    const std::size_t head = std::size_t(std::min<std::uint64_t>(headBytes, ends.size));
    const std::size_t tail = std::size_t(std::min<std::uint64_t>(tailBytes, ends.size));
    if (!readAt(ends.head, head, 0) || !readAt(ends.tail, tail, ends.size - tail))
        return std::nullopt;
    return ends;
}

void RemoveTemporariesOf(pid_t pid, int folder)
{
    ForEachTemporary(folder, TemporaryPrefix(pid), [](int dir, const std::string& name) { ::unlinkat(dir, name.c_str(), 0); });
}

void RemoveTemporariesNoRunHolds(int folder)
{
    ForEachTemporary(folder, ".pdgconv-", [](int dir, const std::string& name) {
        const UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        // Held while it is checked, so that its writer cannot take it meanwhile.
        if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
            IsStill(dir, name, fd.get()))
            ::unlinkat(dir, name.c_str(), 0);
    });
}

void RemoveTemporariesNoRunHolds(const std::string& folder)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        RemoveTemporariesNoRunHolds(fd.get());
}

} // namespace pdgconv
