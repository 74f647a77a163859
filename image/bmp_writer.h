// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/prepared_page.h"
#include "image/save_file.h"

namespace pdgconv {

// The BMP file of a page in a form the writer takes: black and white, the
// fixed 256-colour palette or 24-bit colour. The rows are written as the
// page hands them over, bottom row first, each padded with zeros to four
// bytes; an empty page gives an empty file.
EncodedFile EncodeBmp(PreparedPage page);

} // namespace pdgconv
