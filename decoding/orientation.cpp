// Pages stored turned or mirrored, as cameras and some scanners write them,
// come out upright: the orientation TIFF and EXIF record, numbered alike.

#include "decoding/decoding_steps.h"

#include "base/error.h"

namespace pdgconv::detail {

int ExifOrientation(const unsigned char* data, std::size_t size)
{
    if (size < 8)
        return 1;
    const bool little = data[0] == 'I' && data[1] == 'I';
    if (!little && !(data[0] == 'M' && data[1] == 'M'))
        return 1;
    const auto u16 = [&](std::size_t at) -> unsigned {
        return little ? unsigned(data[at]) | unsigned(data[at + 1]) << 8 : unsigned(data[at]) << 8 | unsigned(data[at + 1]);
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t { return little ? u16(at) | std::uint32_t(u16(at + 2)) << 16 : std::uint32_t(u16(at)) << 16 | u16(at + 2); };
    if (u16(2) != 42)
        return 1;
    const std::uint32_t ifd = u32(4);
    if (ifd > size - 2)
        return 1;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t at = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        if (at + 12 > size)
            break;
        if (u16(at) == 0x0112 && u16(at + 2) == 3 /* SHORT */) {
            const unsigned value = u16(at + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

QImage Oriented(QImage stored, int orientation)
{
    const auto turnedRight = [](const QImage& image) {
        QImage turned = image.transformed(QTransform(0, 1, -1, 0, 0, 0)); // a quarter turn clockwise
        if (turned.isNull())
            throw Error("not enough memory for the page");
        return turned;
    };
    switch (orientation) {
    case 2: return std::move(stored).mirrored(true, false);
    case 3: return std::move(stored).mirrored(true, true);
    case 4: return std::move(stored).mirrored(false, true);
    case 5: return turnedRight(stored).mirrored(true, false); // the rows were the columns
    case 6: return turnedRight(stored);
    case 7: return turnedRight(stored).mirrored(false, true);
    case 8: return turnedRight(stored).mirrored(true, true);
    default: return stored;
    }
}

} // namespace pdgconv::detail
