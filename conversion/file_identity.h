#pragma once

#include <string>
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

bool SameFile(const FileIdentity& a, const FileIdentity& b);

// The refusal of an output that is one of the run's sources.
std::string OverwritesSourceMessage(const std::string& output, const std::string& source);

} // namespace pdgconv
