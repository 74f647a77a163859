// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/unique_fd.h"

#include <string>

namespace pdgconv {

// Whether `path` is a folder, or a link to one.
bool IsFolder(const std::string& path);

// Makes the destination folder with its missing parents. Fails with
// "Cannot create the folder <folder>: <reason>".
void MakeDestinationFolder(const std::string& folder);

// Fails with "Cannot write into the folder <folder>: <reason>" unless a
// file can be made in it; leaves nothing behind.
void CheckFolderWritable(const std::string& folder);

// Makes the folders of `below` (a relative path) inside the open folder
// `top`, shown as `shownTop`, one by one, entering each without following a
// link: a link planted below the destination must not lead the output
// elsewhere. Gives the last folder, open. Fails with "Cannot create the
// folder <path>: <reason>" for the first folder that is not one.
UniqueFd MakeFoldersBelow(int top, const std::string& shownTop, const std::string& below);

} // namespace pdgconv
