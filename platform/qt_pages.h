// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/page_pixels.h"

#include <QImage>

namespace pdgconv {

// A decoded page as the toolkit's image, over the same rows: no copy.
QImage AsQImage(PagePixels pixels);

// The toolkit's image as a page's pixels, over the same rows where its
// layout is one of a page's, converted once where it is not.
PagePixels FromQImage(QImage image);

} // namespace pdgconv
