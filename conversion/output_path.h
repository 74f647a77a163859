// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/output_format.h"

#include <string>

namespace pdgconv {

// The last part of a path, as spelt: its file's name.
std::string_view FileNameOf(std::string_view path);

// The text without its leading and trailing characters of code 32 or less:
// the window's reading of its destination box.
std::string TrimBlanks(const std::string& text);

// The path made absolute, without "." steps or a closing "/", by its
// spelling alone: ".." stays, as through a link it is not the folder it
// seems. A path whose folder cannot be told stays as it is given.
std::string AbsoluteSpelling(const std::string& path);

// The output file for a source file: the source's name with the format's
// extension, in the destination folder, taken as spelt, or beside the
// source when the destination is empty. Touches no file. Paths are bytes.
std::string OutputPathFor(const std::string& source, const std::string& destination, OutputFormat format);

} // namespace pdgconv
