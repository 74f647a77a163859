// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/page_form.h"
#include "image/prepared_page.h"
#include "image/save_file.h"

#include <string>

namespace pdgconv {

// zlib's level for PNG files: its own default. On A4 pages at 300 dpi, one
// process, this machine: 22 ms a bilevel page in black and white, 63 ms a
// page of 256 colours, 390 ms a colour page at 24 bits; level 1 saved a
// quarter of the time for files a third larger.
constexpr int kPngCompressionLevel = 6;

// The PNG file of a page in a form the writer takes, with the pixels of the
// BMP file at that form: black and white as 1-bit gray (0 black), the fixed
// palette or the page's own as 8-bit indices with that palette, gray levels
// as 8-bit gray, 24-bit colour as 8-bit RGB.
// The page's resolution, where it has one, as pHYs; none otherwise. An
// empty page gives an empty file.
EncodedFile EncodePng(PreparedPage page);

// Whether the file at `path` is a whole PNG file of this writer's in one of
// `forms`, judged by its ends alone: the signature, a header of a form's bit
// depth and colour type, and the end chunk last.
bool IsWholePngFile(const std::string& path, PageForms forms);

} // namespace pdgconv
