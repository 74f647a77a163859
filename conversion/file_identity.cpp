// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_identity.h"

#include <filesystem>
#include <sys/stat.h>

namespace pdgconv {

FileIdentity IdentityOf(const std::string& path) { return IdentityResolver().Of(path); }

FileIdentity IdentityResolver::Of(const std::string& path)
{
    namespace fs = std::filesystem;
    FileIdentity identity;
    std::error_code error;
    const fs::path given(path);
    fs::path absolute = fs::absolute(given, error);
    if (error)
        absolute = given;
    // The folder's links are resolved, not the file's own: a link in the
    // file's place is replaced, never written through.
    auto [held, fresh] = folders_.try_emplace(absolute.parent_path().string());
    if (fresh) {
        fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
        held->second = (error ? absolute.parent_path().lexically_normal() : folder).string();
    }
    identity.resolved = (fs::path(held->second) / absolute.filename()).string();

    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        identity.exists = true;
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
    }
    return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    if (a.exists && b.exists)
        return a.device == b.device && a.inode == b.inode;
    return a.resolved == b.resolved;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    const bool firstExists = ::stat(a.c_str(), &first) == 0;
    const bool secondExists = ::stat(b.c_str(), &second) == 0;
    if (firstExists && secondExists)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    if (firstExists || secondExists)
        return false;
    return SameFile(IdentityOf(a), IdentityOf(b));
}

std::string OverwritesSourceMessage(const std::string& output, const std::string& source)
{
    return "Cannot write " + output + ": it is the page file " + source + " itself";
}

std::optional<std::size_t> FileIndex::Add(const FileIdentity& file, std::size_t entry)
{
    if (const std::optional<std::size_t> held = Find(file))
        return held;
    // A file that exists is found by its inode alone: no other path names it
    // without naming its inode, and a run of a million pages keeps no paths.
    if (file.exists)
        byInode_.emplace(std::pair(file.device, file.inode), entry);
    else
        byPath_.emplace(file.resolved, entry);
    return std::nullopt;
}

std::optional<std::size_t> FileIndex::Find(const FileIdentity& file) const
{
    if (file.exists)
        if (const auto it = byInode_.find({file.device, file.inode}); it != byInode_.end())
            return it->second;
    if (const auto it = byPath_.find(file.resolved); it != byPath_.end())
        return it->second;
    return std::nullopt;
}

std::optional<Clash> FirstClash(const std::vector<PlannedOutput>& run)
{
    IdentityResolver identities;
    return FirstClash(
        run.size(), [&](std::size_t i) { return std::string(run[i].source); },
        [&](std::size_t i) { return std::string(run[i].output); }, identities);
}

std::optional<Clash> FirstClash(std::size_t entries, const EntryPath& sourceOf, const EntryPath& outputOf,
                                IdentityResolver& identities)
{
    FileIndex sources;
    std::vector<std::size_t> firstOf(entries); // each entry's first listing of the same source
    for (std::size_t i = 0; i < entries; ++i)
        firstOf[i] = sources.Add(identities.Of(sourceOf(i)), i).value_or(i);
    FileIndex outputs;
    for (std::size_t i = 0; i < entries; ++i) {
        const FileIdentity output = identities.Of(outputOf(i));
        if (const std::optional<std::size_t> source = sources.Find(output))
            return Clash{*source, i, true};
        if (const std::optional<std::size_t> writer = outputs.Add(output, i); writer && firstOf[*writer] != firstOf[i])
            return Clash{*writer, i};
    }
    return std::nullopt;
}

} // namespace pdgconv
