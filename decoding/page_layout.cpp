// One layout for every decoded page.

#include "decoding/decoding_steps.h"

#include "base/error.h"


namespace pdgconv::detail {

QRgb OnWhite(QRgb c)
{
    const int a = qAlpha(c);
    const auto blend = [a](int v) { return (v * a + 255 * (255 - a) + 127) / 255; };
    return qRgb(blend(qRed(c)), blend(qGreen(c)), blend(qBlue(c)));
}

bool IsBlackOrWhite(QRgb c) { return c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255); }

// Qt reads every GIF as 32-bit colour. A page whose pixels are all black and
// white, or all gray, goes on as 1 bit or 8 bits, as from any other format.
QImage Narrowed(QImage rgb)
{
    bool bilevel = true, gray = true;
    for (int y = 0; y < rgb.height() && (bilevel || gray); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = p[x] | 0xFF000000u;
            bilevel = bilevel && IsBlackOrWhite(c);
            gray = gray && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
        }
    }
    if (bilevel)
        return rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    if (gray)
        return rgb.convertToFormat(QImage::Format_Grayscale8);
    return rgb;
}

QImage Normalised(QImage image)
{
    switch (image.format()) {
    case QImage::Format_MonoLSB:
        image = image.convertToFormat(QImage::Format_Mono);
        [[fallthrough]];
    case QImage::Format_Mono:
    case QImage::Format_Indexed8: {
        QList<QRgb> table = image.colorTable();
        const qsizetype given = table.size();
        bool changed = false;
        for (QRgb& c : table) {
            changed = changed || qAlpha(c) != 255;
            c = OnWhite(c);
        }
        // A file may give fewer colours than its pixels use: every index
        // gets an entry, and those left out read as black.
        const qsizetype full = image.format() == QImage::Format_Indexed8 ? 256 : 2;
        for (; table.size() < full; changed = true)
            table.push_back(qRgb(0, 0, 0));
        if (changed)
            image.setColorTable(table);
        // Two colours, black and white: a bilevel page, which travels as 1 bit.
        if (image.format() == QImage::Format_Indexed8 && given <= 2 &&
            std::all_of(table.begin(), table.end(), IsBlackOrWhite))
            image = image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        return image;
    }
    case QImage::Format_Grayscale8:
    case QImage::Format_BGR888:
    case QImage::Format_RGB32: return image;
    case QImage::Format_Grayscale16: return std::move(image).convertToFormat(QImage::Format_Grayscale8);
    default: break;
    }
    // A page may be as large as the limits allow: each step works in place
    // where it can, so that no more than one other copy is ever alive.
    if (!image.hasAlphaChannel())
        return std::move(image).convertToFormat(QImage::Format_RGB32);
    QImage flat = std::move(image).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < flat.height(); ++y) {
        auto* p = reinterpret_cast<QRgb*>(flat.scanLine(y));
        for (int x = 0; x < flat.width(); ++x)
            p[x] = OnWhite(p[x]);
    }
    flat.reinterpretAsFormat(QImage::Format_RGB32); // every alpha is opaque now: the same bytes
    return flat;
}

} // namespace pdgconv::detail
