// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/book_writer.h"
#include "image/page_form.h"
#include "image/prepared_page.h"
#include "image/save_file.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pdgconv {

// The TIFF file of a page in a form the writer takes, with the pixels of
// the BMP file at that form: black and white as CCITT Group 4 (white is
// zero, as fax readers expect), the fixed palette or the page's own as
// 8-bit indices with that colour map, gray levels as 8-bit gray (black is
// zero) and 24-bit colour as RGB, LZW-compressed with the horizontal
// predictor. The page's resolution, where it has one, per
// inch; none otherwise. An empty page gives an empty file.
EncodedFile EncodeTiff(PreparedPage page);

// The page's black and white coded as CCITT Group 4, as a TIFF file holds
// it (white is zero, the page one strip): what a PDF's CCITTFaxDecode takes.
std::vector<std::uint8_t> Group4Of(PreparedPage page);

// A page of a multi-page TIFF file: the file EncodeTiff makes of it.
BookPage TiffPageOf(PreparedPage page);

// A writer of one multi-page TIFF file: each page that TiffPageOf made, as
// the book's next directory, written to the file as it comes.
// The largest a classic TIFF file is written: past it a book goes on as
// BigTIFF. A smaller limit serves tests.
constexpr std::uint64_t kClassicTiffLimit = (std::uint64_t(1) << 32) - 1;
std::unique_ptr<BookWriter> OpenTiffBook(std::uint64_t classicLimit = kClassicTiffLimit);

// Whether the file at `path` is a whole TIFF file of this writer's in
// `forms`, judged by its directories alone: `pages` pages, each of the size
// it states, with a form's samples and compression, whose strips and
// directory lie within the file.
bool IsWholeTiffFile(const std::string& path, PageForms forms, std::size_t pages);
// The same for a book, whose pages keep what they were made of: `madeOf`,
// a line a page.
bool IsWholeTiffBook(const std::string& path, PageForms forms, std::span<const std::string> madeOf);

} // namespace pdgconv
