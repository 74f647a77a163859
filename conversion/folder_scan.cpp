// SPDX-License-Identifier: GPL-3.0-or-later
#include "folder_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace pdgconv {
namespace {

struct Entry {
    std::string name;
    bool isFolder; // a folder itself, not a link to one
    bool isPage;   // a PDG name on a regular file, or on a link to one
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Name order without regard to letter case, as users see their pages listed.
bool NameBefore(const std::string& a, const std::string& b)
{
    const auto folded = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                     [](char x, char y) { return Lower(x) < Lower(y); });
    if (folded)
        return true;
    const auto other = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                    [](char x, char y) { return Lower(x) < Lower(y); });
    return !other && a < b; // the same but for case: a fixed order still
}

bool MatchesPdg(const std::string& name)
{
    static const std::string kExtension = ".pdg";
    return name.size() >= kExtension.size() &&
           std::equal(kExtension.begin(), kExtension.end(), name.end() - std::ptrdiff_t(kExtension.size()),
                      [](char e, char c) { return e == Lower(c); });
}

bool IsRegularFile(const std::string& path) // following a link
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder's entries but "." and "..", sorted, read whole so that the
// folder is closed again before anything below it is opened. A folder that
// cannot be read is recorded in `scan`.
std::vector<Entry> ReadFolder(const std::string& folder, FolderScan& scan)
{
    std::vector<Entry> entries;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        scan.unreadable.push_back({folder, std::strerror(errno)});
        return entries;
    }
    const std::string prefix = FolderPrefix(folder);
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) {
            if (errno != 0) // what was read stays; the rest is lost, and said to be
                scan.unreadable.push_back({folder, std::strerror(errno)});
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) { // some file systems do not say
            struct stat st {};
            if (::lstat((prefix + name).c_str(), &st) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
        }
        const bool page = MatchesPdg(name) && (type == DT_REG || (type == DT_LNK && IsRegularFile(prefix + name)));
        entries.push_back({name, type == DT_DIR, page});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return NameBefore(a.name, b.name); });
    return entries;
}

void AddMatches(const std::string& prefix, const std::vector<Entry>& entries, FolderScan& scan)
{
    for (const Entry& entry : entries)
        if (entry.isPage)
            scan.files.push_back(prefix + entry.name);
}

// Each subfolder's own matches, then everything below it. Hidden folders
// are never entered; links are not followed, so no loop can form. Each
// folder is read once.
void AddSubfolders(const std::string& prefix, const std::vector<Entry>& entries, FolderScan& scan)
{
    for (const Entry& entry : entries) {
        if (!entry.isFolder || entry.name.front() == '.')
            continue;
        const std::string sub = prefix + entry.name;
        const std::vector<Entry> inside = ReadFolder(sub, scan);
        AddMatches(FolderPrefix(sub), inside, scan);
        AddSubfolders(FolderPrefix(sub), inside, scan);
    }
}

} // namespace

std::string UnreadableFolder::Message() const { return "Cannot read the folder " + path + ": " + reason; }

std::string FolderPrefix(const std::string& folder)
{
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

void ScanFolderFiles(const std::string& folder, FolderScan& scan)
{
    AddMatches(FolderPrefix(folder), ReadFolder(folder, scan), scan);
}

void ScanSubfolders(const std::string& folder, FolderScan& scan)
{
    AddSubfolders(FolderPrefix(folder), ReadFolder(folder, scan), scan);
}

FolderScan FindPageFiles(const std::string& folder)
{
    FolderScan scan;
    const std::vector<Entry> entries = ReadFolder(folder, scan);
    AddMatches(FolderPrefix(folder), entries, scan);
    AddSubfolders(FolderPrefix(folder), entries, scan);
    return scan;
}

} // namespace pdgconv
