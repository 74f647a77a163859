// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace pdgconv {

// What makes two paths one file, whatever their spelling: the folder they
// lie in with its links resolved, plus the name; and, for a file that
// exists, its device and inode, which also sees hard links.
struct FileIdentity {
    std::string resolved;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// Touches nothing; a path whose folder does not exist yet resolves as far
// as it does and is normalised for the rest.
FileIdentity IdentityOf(const std::string& path);

// The same for many paths, each folder resolved once: a run of thousands of
// pages in a few folders resolves a few folders.
class IdentityResolver {
public:
    FileIdentity Of(const std::string& path);

private:
    std::map<std::string, std::string> folders_; // absolute, as spelt -> with its links resolved
};

bool SameFile(const FileIdentity& a, const FileIdentity& b);
// The same for two paths, resolving folders only when neither file exists:
// a file that exists is never one that does not.
bool SameFile(const std::string& a, const std::string& b);

// The refusal of an output that is one of the run's sources.
std::string OverwritesSourceMessage(const std::string& output, const std::string& source);

// Files by identity, each with the number of the first entry seen for it.
class FileIndex {
public:
    // The number already held for the same file; none: this one is added.
    std::optional<std::size_t> Add(const FileIdentity& file, std::size_t entry);
    std::optional<std::size_t> Find(const FileIdentity& file) const;

private:
    std::map<std::pair<dev_t, ino_t>, std::size_t> byInode_;
    std::map<std::string, std::size_t> byPath_;
};

// One conversion of a run: a page file and the output it writes.
struct PlannedOutput {
    std::string source;
    std::string output;
};

// What stops a run before it writes anything: an output that is one of the
// run's sources, or two different sources that would write the same file.
struct Clash {
    std::size_t first;  // the entry whose source is overwritten, or the earlier writer
    std::size_t second; // the entry that writes over it, or the later writer
    bool overwritesSource = false;
};

// The first clash of the run, by identity, never by spelling. The same
// source listed twice writes its output twice, which is no clash.
std::optional<Clash> FirstClash(const std::vector<PlannedOutput>& run);
// The same for a run too large to hold its outputs twice: entry i's source
// and output are asked for as they are needed.
using EntryPath = std::function<std::string(std::size_t entry)>;
std::optional<Clash> FirstClash(std::size_t entries, const EntryPath& sourceOf, const EntryPath& outputOf,
                                IdentityResolver& identities);

} // namespace pdgconv
