// One layout for every decoded page.

#include "decoding/decoding_steps.h"

#include "base/error.h"

#include <algorithm>


namespace pdgconv::detail {

QRgb OnWhite(QRgb c)
{
    const int a = qAlpha(c);
    return qRgb(OnWhite(qRed(c), a), OnWhite(qGreen(c), a), OnWhite(qBlue(c), a));
}

bool IsBlackOrWhite(QRgb c) { return c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255); }

// A GIF is always indexed. A page whose pixels are all black and white, or
// all gray, goes on as 1 bit or 8 bits, as from any other format; the
// colours its pixels do not use do not count.
QImage Narrowed(QImage indexed)
{
    if (indexed.format() != QImage::Format_Indexed8)
        return indexed;
    bool used[256] = {};
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* p = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x)
            used[p[x]] = true;
    }
    const QList<QRgb> table = indexed.colorTable();
    bool bilevel = true, gray = true;
    for (int i = 0; i < 256; ++i) {
        if (!used[i])
            continue;
        const QRgb c = OnWhite(i < table.size() ? table[i] : qRgb(0, 0, 0));
        bilevel = bilevel && IsBlackOrWhite(c);
        gray = gray && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
    }
    if (!gray)
        return indexed;
    QImage narrowed(indexed.size(), bilevel ? QImage::Format_Mono : QImage::Format_Grayscale8);
    if (narrowed.isNull())
        return indexed;
    uchar level[256] = {};
    for (int i = 0; i < 256; ++i)
        level[i] = uchar(qRed(OnWhite(i < table.size() ? table[i] : qRgb(0, 0, 0))));
    if (bilevel) {
        narrowed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        narrowed.fill(0);
    }
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* p = indexed.constScanLine(y);
        uchar* q = narrowed.scanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            if (!bilevel)
                q[x] = level[p[x]];
            else if (level[p[x]])
                q[x >> 3] |= uchar(0x80 >> (x & 7));
        }
    }
    return narrowed;
}

QImage Normalised(QImage image)
{
    switch (image.format()) {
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
