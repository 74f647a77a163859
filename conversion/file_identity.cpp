#include "file_identity.h"

#include <filesystem>
#include <sys/stat.h>

namespace pdgconv {

FileIdentity IdentityOf(const std::string& path)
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
    fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
    if (error)
        folder = absolute.parent_path().lexically_normal();
    identity.resolved = (folder / absolute.filename()).string();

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

std::string OverwritesSourceMessage(const std::string& output, const std::string& source)
{
    return "Cannot write " + output + ": it is the page file " + source + " itself";
}

} // namespace pdgconv
