// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "page_control.h"

#include <QImage>

#include <cstdint>

namespace pdgconv {

class Clipboard;

// The part of a decoded page that CopyRectToClipboard hands over for a
// rectangle (right and bottom exclusive): what of it lies on the page, or a
// null image when nothing does.
QImage PageStrip(const QImage& page, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// The picture the control shows of a page: scaled into `area`, its shape
// kept, each pixel the page's nearest.
QImage Sampled(const QImage& page, QSize area);

// Makes our page-rendering controls, which copy to `clipboard`. LoadPage
// hands the file to a thread that decodes it; until it is done OrgPageWidth
// reads 0, and a file that cannot be decoded makes every property read fail
// with the reason.
ControlFactory PdgControlFactory(Clipboard& clipboard);

} // namespace pdgconv
