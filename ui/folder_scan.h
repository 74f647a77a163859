#pragma once

#include <string>
#include <vector>

namespace pdgconv {

// The paths "Add folder" gathers, in the order they are found.
using FoundFiles = std::vector<std::string>;

// Appends every entry of `folder` whose name matches "*.pdg" in any letter
// case, files and folders alike, hidden ones too, in name order.
void ScanFolderFiles(const std::string& folder, FoundFiles& found);

// For each subfolder of `folder` in name order, hidden ones and links
// excepted: its own matches, then everything below it.
void ScanSubfolders(const std::string& folder, FoundFiles& found);

// Both, for a chosen folder: its matches first, then the tree below,
// depth first. A folder that cannot be read adds nothing and says nothing.
FoundFiles FindPageFiles(const std::string& folder);

// Paths are bytes; the prefix is the folder with one "/" after it.
std::string FolderPrefix(const std::string& folder);

} // namespace pdgconv
