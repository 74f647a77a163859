// Checks that a stream holds all the data its header promises, where Qt's
// readers would fill a page cut short in silence.

#include "decoding/decoding_steps.h"

#include "base/error.h"


namespace pdgconv::detail {

std::uint32_t Le32(const QByteArray& b, qsizetype at)
{
    return std::uint32_t(uchar(b[at])) | std::uint32_t(uchar(b[at + 1])) << 8 | std::uint32_t(uchar(b[at + 2])) << 16 |
           std::uint32_t(uchar(b[at + 3])) << 24;
}

// Run-length data has no fixed size: it must reach its end-of-bitmap code,
// or end once every row is given, before the file ends.
void CheckRleComplete(const QByteArray& b, std::int64_t offset, std::int64_t height, bool fourBits)
{
    const Error cutShort("the BMP data is cut short");
    std::int64_t at = offset, y = 0; // only rows count: columns are the reader's to clip
    const auto byte = [&]() -> int {
        if (at >= b.size())
            throw cutShort;
        return uchar(b[qsizetype(at++)]);
    };
    while (y < height) {
        const int count = byte(), code = byte();
        if (count > 0)
            continue; // a run
        switch (code) {
        case 0: ++y; break; // end of line
        case 1: return;     // end of bitmap
        case 2:             // delta: right, then down
            byte();
            y += byte();
            break;
        default: { // `code` pixels given as they are, padded to 16 bits
            const std::int64_t bytes = fourBits ? (code + 1) / 2 : code;
            at += bytes + (bytes & 1);
            if (at > b.size())
                throw cutShort;
        }
        }
    }
}

// Qt's BMP reader accepts a file cut short and fills the rest: an
// uncompressed bitmap must hold all its rows.
void CheckBmpComplete(const QByteArray& b)
{
    if (b.size() < 54)
        throw Error("the BMP header is cut short");
    const std::int64_t offset = Le32(b, 10);
    const std::uint32_t headerSize = Le32(b, 14);
    if (headerSize < 40)
        return; // the old OS/2 header: left to the reader
    const std::int64_t width = std::int32_t(Le32(b, 18));
    const std::int64_t height = std::abs(std::int64_t(std::int32_t(Le32(b, 22))));
    const int bits = uchar(b[28]) | uchar(b[29]) << 8;
    const std::uint32_t compression = Le32(b, 30);
    if (compression == 1 || compression == 2) {
        CheckRleComplete(b, offset, height, compression == 2);
        return;
    }
    if (compression != 0 && compression != 3)
        return; // left to the reader
    CheckPageSize(width, height, bits <= 8 ? 1 : 4);
    const std::int64_t stride = (width * bits + 31) / 32 * 4;
    if (offset + stride * height > b.size())
        throw Error("the BMP data is cut short");
}

// Qt's GIF reader accepts a stream cut short and fills the rest: the first
// image's data must be there to its terminating block.
void CheckGifComplete(const QByteArray& b)
{
    const auto at = [&](qsizetype i) -> int {
        if (i >= b.size())
            throw Error("the GIF data is cut short");
        return uchar(b[i]);
    };
    qsizetype i = 13;
    const int screenFlags = at(10);
    if (screenFlags & 0x80)
        i += 3 * (qsizetype(1) << ((screenFlags & 7) + 1));
    for (;;) {
        const int block = at(i++);
        if (block == 0x21) { // extension: label, then sub-blocks
            ++i;
            for (int n; (n = at(i++)) != 0;)
                i += n;
        } else if (block == 0x2C) { // image descriptor
            const int flags = at(i + 8);
            i += 9;
            if (flags & 0x80)
                i += 3 * (qsizetype(1) << ((flags & 7) + 1));
            ++i; // LZW minimum code size
            for (int n; (n = at(i++)) != 0;)
                i += n;
            return;
        } else {
            throw Error("the GIF stream holds no image");
        }
    }
}

} // namespace pdgconv::detail
