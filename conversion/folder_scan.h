// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace pdgconv {

// The paths "Add folder" gathers, in the order they are found.
using FoundFiles = std::vector<std::string>;

// A folder the scan could not read, and the system's reason.
struct UnreadableFolder {
    std::string path;
    std::string reason;
    // "Cannot read the folder <path>: <reason>"
    std::string Message() const;
    friend bool operator==(const UnreadableFolder&, const UnreadableFolder&) = default;
};

// What a scan found, and the folders it had to pass over.
struct FolderScan {
    FoundFiles files;
    std::vector<UnreadableFolder> unreadable;
};

// Appends every page file of `folder` whose name matches "*.pdg" in any
// letter case, hidden ones too, in name order. Only regular files and links
// to them are pages: a folder is a folder, whatever its name.
void ScanFolderFiles(const std::string& folder, FolderScan& scan);

// For each subfolder of `folder` in name order, hidden ones and links
// excepted: its own matches, then everything below it.
void ScanSubfolders(const std::string& folder, FolderScan& scan);

// Both, for a chosen folder: its matches first, then the tree below,
// depth first. A folder that cannot be read, the chosen one included, adds
// nothing and is recorded with its reason; the scan goes on past it.
FolderScan FindPageFiles(const std::string& folder);

// Paths are bytes; the prefix is the folder with one "/" after it.
std::string FolderPrefix(const std::string& folder);

} // namespace pdgconv
