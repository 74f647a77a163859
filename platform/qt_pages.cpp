// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt_pages.h"

#include <memory>

namespace pdgconv {

// Both functions below copy colour tables entry by entry with no conversion, so a different
// channel order would silently swap colours; this stops the build instead.
static_assert(sizeof(QRgb) == sizeof(Argb) && Rgba(1, 2, 3, 4) == qRgba(1, 2, 3, 4), "a colour is the same value in both");

QImage AsQImage(PagePixels pixels)
{
    if (pixels.IsNull())
        return {};
    // Stays invalid for a layout without a case, which makes the QImage below null.
    QImage::Format format = QImage::Format_Invalid;
    switch (pixels.Layout()) {
    case PixelLayout::Mono: format = QImage::Format_Mono; break;
    case PixelLayout::Gray8: format = QImage::Format_Grayscale8; break;
    case PixelLayout::Indexed8: format = QImage::Format_Indexed8; break;
    case PixelLayout::Bgr24: format = QImage::Format_BGR888; break;
    case PixelLayout::Bgrx32: format = QImage::Format_RGB32; break;
    case PixelLayout::Bgra32: format = QImage::Format_ARGB32; break;
    case PixelLayout::Rgba32: format = QImage::Format_RGBA8888; break;
    }
    // The image keeps the page's owner alive, and lets it go with its last copy.
    auto owner = std::make_unique<std::shared_ptr<void>>(pixels.Owner());
    QImage image(pixels.Row(0), pixels.Width(), pixels.Height(), qsizetype(pixels.Stride()), format,
                 [](void* info) { delete static_cast<std::shared_ptr<void>*>(info); }, owner.get());
    // A null image never took the cleanup function, so `owner` must still hold the pointer here to
    // free it; releasing it earlier would leak it.
    if (image.isNull())
        return {};
    (void)owner.release(); // the image's now
    const std::vector<Argb>& table = pixels.ColorTable();
    if (!table.empty())
        image.setColorTable(QList<QRgb>(table.begin(), table.end()));
    return image;
}

PagePixels FromQImage(QImage image)
{
    PixelLayout layout = PixelLayout::Bgrx32;
    switch (image.format()) {
    case QImage::Format_Mono: layout = PixelLayout::Mono; break;
    // MonoLSB keeps the leftmost pixel in a byte's lowest bit, Mono in its highest, so the rows
    // can't be shared as they are.
    case QImage::Format_MonoLSB: image = image.convertToFormat(QImage::Format_Mono), layout = PixelLayout::Mono; break;
    case QImage::Format_Indexed8: layout = PixelLayout::Indexed8; break;
    case QImage::Format_Grayscale8: layout = PixelLayout::Gray8; break;
    case QImage::Format_BGR888: layout = PixelLayout::Bgr24; break;
    case QImage::Format_RGB32: break;
    // Formats with alpha land here too and lose it: a Bgra32 page sent through AsQImage comes back
    // as Bgrx32. A null image passes through still null.
    default: image = image.convertToFormat(QImage::Format_RGB32); break;
    }
    if (image.isNull())
        return {};
    const QList<QRgb> table = image.colorTable();
    // The rows stay the image's: a share of it is their owner. constBits
    // keeps a shared image from detaching.
    auto* rows = const_cast<std::uint8_t*>(image.constBits());
    // Read before the move below empties `image`.
    const int width = image.width(), height = image.height();
    // QImage pads the rows it allocates to 4 bytes: 10 pixels of Bgr24 fill 30 bytes of a 32-byte
    // stride.
    const auto stride = std::size_t(image.bytesPerLine());
    PagePixels pixels(width, height, layout, stride, rows, std::make_shared<QImage>(std::move(image)));
    pixels.SetColorTable(std::vector<Argb>(table.begin(), table.end()));
    return pixels;
}

} // namespace pdgconv
