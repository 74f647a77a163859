#include "described_image.h"

namespace pdgconv {
namespace {

ColorEntry Entry(QRgb rgb) { return {std::uint8_t(qBlue(rgb)), std::uint8_t(qGreen(rgb)), std::uint8_t(qRed(rgb)), 0}; }

// The layouts the description can carry as they are; anything else is
// converted once.
QImage Describable(QImage image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_BGR888:
    case QImage::Format_RGB32:
        return image;
    case QImage::Format_MonoLSB:
        return image.convertToFormat(QImage::Format_Mono);
    default:
        return image.convertToFormat(QImage::Format_RGB32);
    }
}

} // namespace

DescribedImage::DescribedImage(QImage image) : image_(Describable(std::move(image)))
{
    const QImage& im = image_;
    bitmap_.width = im.width();
    bitmap_.height = im.height();
    bitmap_.stride = im.bytesPerLine();
    // Up to the last row's last byte: a strip that views a wider page has no
    // bytes of its own beyond it.
    const qsizetype rowBytes = (qsizetype(im.width()) * im.depth() + 7) / 8;
    const qsizetype length = im.height() > 0 ? im.bytesPerLine() * (im.height() - 1) + rowBytes : 0;
    bitmap_.bits = std::span<const std::uint8_t>(im.constBits(), std::size_t(length));
    switch (im.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8:
        bitmap_.bitsPerPixel = im.depth();
        for (QRgb c : im.colorTable())
            bitmap_.colorTable.push_back(Entry(c));
        break;
    case QImage::Format_Grayscale8:
        bitmap_.bitsPerPixel = 8;
        for (int v = 0; v < 256; ++v)
            bitmap_.colorTable.push_back(ColorEntry{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 0});
        break;
    case QImage::Format_BGR888:
        bitmap_.bitsPerPixel = 24;
        break;
    default: // RGB32 holds blue, green, red, unused in memory order on little-endian machines
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "32-bit pixels are read as blue, green, red");
        bitmap_.bitsPerPixel = 32;
        break;
    }
}

} // namespace pdgconv
