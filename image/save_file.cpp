#include "save_file.h"

#include "error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <sys/random.h>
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
    return Error(std::string(kWriteError) + ": " + std::strerror(err));
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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

} // namespace

SaveFile::SaveFile(std::string path) : path_(std::move(path))
{
    const std::string cannotCreate = "Cannot create file " + path_;
    struct stat existing {};
    const bool exists = ::stat(path_.c_str(), &existing) == 0;
    // Refuse what could not be opened for writing in place: a folder, or a
    // file we have no right to write.
    if (exists && (S_ISDIR(existing.st_mode) || ::access(path_.c_str(), W_OK) != 0))
        throw Error(cannotCreate);
    if (path_.empty() || path_.back() == '/')
        throw Error(cannotCreate);

    // A short name of our own, so that a target name near the length limit
    // still leaves room for it.
    const std::string folder = FolderOf(path_);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporaryPath_ = (folder == "/" ? "" : folder) + "/.pdgconv-" + RandomSuffix() + ".tmp";
        fd_ = ::open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0)
        throw Error(cannotCreate);
    // A replaced file keeps its permissions.
    if (exists && S_ISREG(existing.st_mode))
        (void)::fchmod(fd_, existing.st_mode & 07777);
}

SaveFile::~SaveFile()
{
    if (!committed_)
        Discard();
}

void SaveFile::Discard() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporaryPath_.empty())
        ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

void SaveFile::Write(std::span<const std::uint8_t> bytes)
{
    if (fd_ < 0)
        throw Error(kWriteError);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw WriteError(errno);
        if (written == 0)
            throw WriteError(ENOSPC); // no byte taken and no reason given: nowhere to put it
        bytes = bytes.subspan(std::size_t(written));
    }
}

void SaveFile::Commit()
{
    if (fd_ < 0)
        throw Error(kWriteError);
    // Some file systems report a full disk only when the data is flushed.
    int err = ::fdatasync(fd_) == 0 || errno == EINVAL ? 0 : errno;
    if (::close(fd_) != 0 && err == 0)
        err = errno;
    fd_ = -1;
    if (err == 0 && ::rename(temporaryPath_.c_str(), path_.c_str()) != 0)
        err = errno;
    if (err != 0) {
        Discard();
        throw WriteError(err);
    }
    committed_ = true;
}

} // namespace pdgconv
