// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_folder.h"

#include "base/error.h"
#include "base/unique_fd.h"
#include "image/save_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pdgconv {
namespace {

Error CannotCreate(const std::string& folder, int err)
{
    const std::string reason = err == ELOOP ? "it is a link, which is not followed" : std::strerror(err);
    return Error("Cannot create the folder " + folder + ": " + reason);
}

} // namespace

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeDestinationFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder), error);
    if (IsFolder(folder))
        return;
    throw CannotCreate(folder, error ? error.value() : ENOTDIR);
}

void CheckFolderWritable(const std::string& folder)
{
    // The writers' own way of making a file, so that the answer is theirs.
    if (const int err = SaveFile::CanCreateIn(folder))
        throw Error("Cannot write into the folder " + folder + ": " + std::strerror(err));
}

UniqueFd MakeFoldersBelow(int top, const std::string& shownTop, const std::string& below)
{
    UniqueFd folder(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    if (folder.get() < 0)
        throw CannotCreate(shownTop, errno);
    std::string path = shownTop;
    std::size_t start = 0;
    while (start < below.size()) {
        std::size_t end = below.find('/', start);
        if (end == std::string::npos)
            end = below.size();
        const std::string name = below.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        path += (path.empty() || path.back() == '/' ? "" : "/") + name;
        if (name == "..")
            throw CannotCreate(path, EINVAL);
        if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            throw CannotCreate(path, errno);
        UniqueFd next(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            const int err = errno;
            struct stat st {};
            const bool link = ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            throw CannotCreate(path, link ? ELOOP : err);
        }
        folder = std::move(next);
    }
    return folder;
}

} // namespace pdgconv
