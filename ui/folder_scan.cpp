#include "folder_scan.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace pdgconv {
namespace {

struct Entry {
    std::string name;
    bool isFolder; // a folder itself, not a link to one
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

// The folder's entries but "." and "..", sorted, read whole so that the
// folder is closed again before anything below it is opened.
std::vector<Entry> ReadFolder(const std::string& folder)
{
    std::vector<Entry> entries;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return entries;
    const std::string prefix = FolderPrefix(folder);
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) { // some file systems do not say
            struct stat st {};
            isFolder = ::lstat((prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({name, isFolder});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return NameBefore(a.name, b.name); });
    return entries;
}

} // namespace

std::string FolderPrefix(const std::string& folder)
{
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

namespace {

void AddMatches(const std::string& prefix, const std::vector<Entry>& entries, FoundFiles& found)
{
    for (const Entry& entry : entries)
        if (MatchesPdg(entry.name))
            found.push_back(prefix + entry.name);
}

// Each subfolder's own matches, then everything below it. Hidden folders
// are never entered; links are not followed, so no loop can form. Each
// folder is read once.
void AddSubfolders(const std::string& prefix, const std::vector<Entry>& entries, FoundFiles& found)
{
    for (const Entry& entry : entries) {
        if (!entry.isFolder || entry.name.front() == '.')
            continue;
        const std::string sub = prefix + entry.name;
        const std::vector<Entry> inside = ReadFolder(sub);
        AddMatches(FolderPrefix(sub), inside, found);
        AddSubfolders(FolderPrefix(sub), inside, found);
    }
}

} // namespace

void ScanFolderFiles(const std::string& folder, FoundFiles& found)
{
    AddMatches(FolderPrefix(folder), ReadFolder(folder), found);
}

void ScanSubfolders(const std::string& folder, FoundFiles& found)
{
    AddSubfolders(FolderPrefix(folder), ReadFolder(folder), found);
}

FoundFiles FindPageFiles(const std::string& folder)
{
    FoundFiles found;
    const std::vector<Entry> entries = ReadFolder(folder);
    AddMatches(FolderPrefix(folder), entries, found);
    AddSubfolders(FolderPrefix(folder), entries, found);
    return found;
}

} // namespace pdgconv
