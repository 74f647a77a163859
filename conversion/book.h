// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/output_format.h"

#include <span>
#include <string>

namespace pdgconv {

// The page file at `path` decoded, prepared as the book format's writer
// takes it and encoded for its book; fails with the project error.
BookPage BookPageOf(const std::string& path, const OutputFormatInfo& format, const FormatOptions& options);

// One book's pages gathered into one file by a book format's writer: each
// page decoded, prepared as the writer takes it and handed over as it
// comes, so that only the page in hand is held. The file is put in place
// only when whole; when a page fails, the project error goes on and
// nothing is left behind, the file it was to replace included.
void WriteBook(std::span<const std::string> pages, const std::string& output, const OutputFormatInfo& format,
               const FormatOptions& options, const std::string& title);

} // namespace pdgconv
