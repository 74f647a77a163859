// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/book_writer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pdgconv {

// What a page is taken to be scanned at when its file states no resolution:
// the most common resolution of book scans, so that such a page comes out
// at about its printed size rather than as a poster.
constexpr double kAssumedDotsPerInch = 300;

// A writer of one PDF file for a book, through qpdf: a page a page file,
// sized by its resolution, its image embedded as its form asks: black and
// white as CCITT Group 4, 256 colours and 24-bit colour losslessly (Flate),
// or, given a quality, gray JPEG at it with the JPEG writer's own bytes.
// Each page is encoded as it comes into a spool file beside the book, so
// that only the page in hand is held; the document, titled, is written at
// the end, and the spool goes with the writer.
std::unique_ptr<BookWriter> OpenPdfBook(const std::string& title, std::optional<std::uint8_t> jpegQuality);

} // namespace pdgconv
