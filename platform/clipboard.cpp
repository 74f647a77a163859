// SPDX-License-Identifier: GPL-3.0-or-later
#include "clipboard.h"

#include "platform/qt_pages.h"

#include <unistd.h>

namespace pdgconv {

// Makes the text that identifies a strip, and holds one image in memory under such a text until it
// is replaced or emptied.
std::string StripStamp(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    // The spaces keep the numbers apart: without them 1, 23 and 12, 3 would give the same stamp.
    return "pdgconv " + std::to_string(getpid()) + " " + std::to_string(left) + " " + std::to_string(top) + " " +
           std::to_string(right) + " " + std::to_string(bottom);
}

void ProcessClipboard::Empty()
{
    image_ = QImage();
    stamp_.clear();
}

bool ProcessClipboard::HasBitmap(const std::string& stamp) { return !image_.isNull() && stamp_ == stamp; }

std::optional<PagePixels> ProcessClipboard::TakeBitmap()
{
    if (image_.isNull())
        return std::nullopt;
    // The image and its stamp stay in place, so a second call still finds them.
    return FromQImage(image_);
}

void ProcessClipboard::PutBitmap(const QImage& image, const std::string& stamp)
{
    image_ = image;
    stamp_ = stamp;
}

} // namespace pdgconv
