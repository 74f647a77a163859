// SPDX-License-Identifier: GPL-3.0-or-later
// BMP pages, read by our own strict reader (Debian has no BMP library):
// every header version from OS/2's 12 bytes to Windows' 124, 1 to 32 bits,
// any bit-field masks, RLE4 and RLE8 with every run checked.

#include "decoding/decoding_steps.h"

#include "base/error.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace pdgconv::detail {

namespace {

constexpr std::size_t kFileHeader = 14;

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5, kAlphaBitFields = 6 };

class Bytes {
public:
    explicit Bytes(std::string_view b) : data_(reinterpret_cast<const std::uint8_t*>(b.data())), size_(b.size()) {}
    std::size_t size() const { return size_; }
    const std::uint8_t* at(std::size_t offset) const { return data_ + offset; }
    std::uint32_t U16(std::size_t at) const { return Has(at, 2) ? std::uint32_t(data_[at]) | std::uint32_t(data_[at + 1]) << 8 : 0; }
    std::uint32_t U32(std::size_t at) const { return Has(at, 4) ? U16(at) | U16(at + 2) << 16 : 0; }
    bool Has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// One channel of a bit-field pixel.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m = 0) : mask(m), shift(m ? std::countr_zero(m) : 0), max(m ? m >> shift : 0) {}
    // 0..255, the largest value full (5-bit white is 255, not 248).
    int operator()(std::uint32_t pixel) const
    {
        return max ? int((std::uint64_t((pixel & mask) >> shift) * 255 + max / 2) / max) : 0;
    }
};

struct BmpHeader {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    std::uint32_t compression = kRgb;
    std::size_t offset = 0;  // of the pixels
    std::size_t palette = 0; // where the colour table starts
    std::size_t entrySize = 4;
    std::size_t colours = 0; // in use, as the header says
    std::uint32_t xPerMetre = 0, yPerMetre = 0;
    Channel red, green, blue, alpha;
};

BmpHeader ReadHeader(const Bytes& b)
{
    BmpHeader h;
    h.headerSize = b.U32(kFileHeader);
    if (!b.Has(kFileHeader, std::max<std::size_t>(h.headerSize, 12)))
        Damaged("BMP");
    h.offset = b.U32(10);
    if (h.headerSize == 12) { // OS/2 1.x: 16-bit sizes, 3-byte colours
        h.width = b.U16(18);
        h.height = b.U16(20);
        h.bits = int(b.U16(24));
        h.entrySize = 3;
    } else if (h.headerSize >= 16 && h.headerSize <= 124) {
        h.width = std::int32_t(b.U32(18));
        const std::int32_t height = std::int32_t(b.U32(22));
        h.topDown = height < 0;
        h.height = std::abs(std::int64_t(height));
        h.bits = int(b.U16(28));
        if (h.headerSize >= 20)
            h.compression = b.U32(30);
        if (h.headerSize >= 36)
            h.colours = b.U32(46);
        if (h.headerSize >= 32)
            h.xPerMetre = b.U32(38), h.yPerMetre = b.U32(42);
    } else {
        Unsupported("BMP", "a header of " + std::to_string(h.headerSize) + " bytes");
    }
    // OS/2 2.x headers (16 or 64 bytes) number their own compressions.
    const bool os2 = h.headerSize == 16 || h.headerSize == 64;
    if (os2 && h.compression == 3)
        Unsupported("BMP", "Huffman compression");
    if (os2 && h.compression == 4)
        Unsupported("BMP", "RLE24 compression");
    h.palette = kFileHeader + h.headerSize;
    // The masks: inside a header of 52 bytes or more, or after a 40-byte one.
    if (!os2 && (h.compression == kBitFields || h.compression == kAlphaBitFields)) {
        std::size_t masks = kFileHeader + 40;
        if (h.headerSize == 40) {
            h.palette += h.compression == kAlphaBitFields ? 16 : 12;
            if (!b.Has(masks, h.palette - masks))
                Damaged("BMP");
        }
        h.red = Channel(b.U32(masks)), h.green = Channel(b.U32(masks + 4)), h.blue = Channel(b.U32(masks + 8));
        if (h.headerSize >= 56 || h.compression == kAlphaBitFields)
            h.alpha = Channel(b.U32(masks + 12));
    } else if (h.bits == 16) {
        h.red = Channel(0x7C00), h.green = Channel(0x03E0), h.blue = Channel(0x001F);
    } else if (h.bits == 32) {
        h.red = Channel(0xFF0000), h.green = Channel(0x00FF00), h.blue = Channel(0x0000FF);
        // The fourth byte of a plain 32-bit pixel is unused; with a V3 header or later, it may be alpha.
        if (h.headerSize >= 56 && !os2)
            h.alpha = Channel(b.U32(kFileHeader + 52));
    }
    return h;
}

void CheckKind(const BmpHeader& h)
{
    switch (h.compression) {
    case kRgb: break;
    case kRle8:
        if (h.bits != 8)
            Damaged("BMP");
        break;
    case kRle4:
        if (h.bits != 4)
            Damaged("BMP");
        break;
    case kBitFields:
    case kAlphaBitFields:
        if (h.bits != 16 && h.bits != 32)
            Damaged("BMP");
        break;
    case kJpeg: Unsupported("BMP", "JPEG compression");
    case kPng: Unsupported("BMP", "PNG compression");
    default: Unsupported("BMP", "compression " + std::to_string(h.compression));
    }
    if (h.bits != 1 && h.bits != 2 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        Unsupported("BMP", std::to_string(h.bits) + " bits a pixel");
    if ((h.compression == kRle4 || h.compression == kRle8) && h.topDown)
        Damaged("BMP"); // run-length data is bottom-up only
}

// The colour table, as much of it as the file holds before the pixels.
std::vector<Argb> ReadPalette(const Bytes& b, const BmpHeader& h)
{
    const std::size_t most = std::size_t(1) << h.bits;
    std::size_t count = h.colours == 0 || h.colours > most ? most : h.colours;
    const std::size_t end = std::min(h.offset, b.size());
    count = std::min(count, end > h.palette ? (end - h.palette) / h.entrySize : 0);
    std::vector<Argb> table;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = b.at(h.palette + i * h.entrySize);
        table.push_back(Rgb(e[2], e[1], e[0]));
    }
    return table;
}

// The page's row that holds file row `row`, counted as the file stores them.
int PageRow(const BmpHeader& h, std::int64_t row) { return int(h.topDown ? row : h.height - 1 - row); }

PagePixels ReadIndexed(const Bytes& b, const BmpHeader& h, std::vector<Argb> table, std::size_t stride,
                       std::atomic<std::uint64_t>* progress)
{
    PagePixels image = PagePixels::New(h.width, h.height, h.bits == 1 ? PixelLayout::Mono : PixelLayout::Indexed8);
    image.SetColorTable(std::move(table));
    const std::size_t rowBytes = (std::size_t(h.width) * std::size_t(h.bits) + 7) / 8;
    for (std::int64_t row = 0; row < h.height; ++row) {
        const std::uint8_t* in = b.at(h.offset + std::size_t(row) * stride);
        std::uint8_t* out = image.Row(PageRow(h, row));
        if (h.bits == 1 || h.bits == 8) {
            std::copy(in, in + rowBytes, out);
        } else { // 2 or 4 bits: each byte holds several pixels, the first in the high bits
            const int perByte = 8 / h.bits, mask = (1 << h.bits) - 1;
            std::int64_t x = 0;
            for (const std::uint8_t* byte = in; x < h.width; ++byte)
                for (int shift = 8 - h.bits, k = 0; k < perByte && x < h.width; ++k, shift -= h.bits)
                    out[x++] = std::uint8_t((*byte >> shift) & mask);
        }
        Advance(progress);
    }
    return image;
}

PagePixels ReadDirect(const Bytes& b, const BmpHeader& h, std::size_t stride, std::atomic<std::uint64_t>* progress)
{
    if (h.bits == 24) { // blue, green, red: the page's own layout
        PagePixels image = PagePixels::New(h.width, h.height, PixelLayout::Bgr24);
        for (std::int64_t row = 0; row < h.height; ++row) {
            const std::uint8_t* in = b.at(h.offset + std::size_t(row) * stride);
            std::copy(in, in + 3 * h.width, image.Row(PageRow(h, row)));
            Advance(progress);
        }
        return image;
    }
    PagePixels image = PagePixels::New(h.width, h.height, h.alpha.mask ? PixelLayout::Bgra32 : PixelLayout::Bgrx32);
    bool anyAlpha = false;
    for (std::int64_t row = 0; row < h.height; ++row) {
        const std::uint8_t* in = b.at(h.offset + std::size_t(row) * stride);
        std::uint8_t* out = image.Row(PageRow(h, row));
        for (std::int64_t x = 0; x < h.width; ++x) {
            const std::uint32_t p = h.bits == 16 ? std::uint32_t(in[2 * x]) | std::uint32_t(in[2 * x + 1]) << 8
                                                 : std::uint32_t(in[4 * x]) | std::uint32_t(in[4 * x + 1]) << 8 |
                                                       std::uint32_t(in[4 * x + 2]) << 16 | std::uint32_t(in[4 * x + 3]) << 24;
            const int a = h.alpha.mask ? h.alpha(p) : 255;
            anyAlpha = anyAlpha || a != 0;
            out[4 * x] = std::uint8_t(h.blue(p)), out[4 * x + 1] = std::uint8_t(h.green(p));
            out[4 * x + 2] = std::uint8_t(h.red(p)), out[4 * x + 3] = std::uint8_t(a);
        }
        Advance(progress);
    }
    // Many writers leave the alpha bytes zero: such a page is opaque.
    if (h.alpha.mask && !anyAlpha)
        image.Reinterpret(PixelLayout::Bgrx32);
    return image;
}

// Run-length data. Pixels the runs leave out (a delta, an early end of a
// line or of the bitmap) are white. A run or delta past its row's end is
// clipped there, as other readers draw such files; a run or delta below
// the image's last row is damage.
PagePixels ReadRle(const Bytes& b, const BmpHeader& h, std::vector<Argb> table, std::atomic<std::uint64_t>* progress)
{
    while (table.size() < 256 && table.size() < (std::size_t(1) << h.bits))
        table.push_back(kBlack); // the indices the table leaves out read as black, as elsewhere
    const auto found = std::find(table.begin(), table.end(), kWhite);
    int white = found != table.end() ? int(found - table.begin()) : -1;
    if (white < 0 && table.size() < 256) {
        white = int(table.size());
        table.push_back(kWhite);
    }
    // With 256 colours and no white among them, the page is drawn in colour.
    const bool indexed = white >= 0;
    PagePixels image = PagePixels::New(h.width, h.height, indexed ? PixelLayout::Indexed8 : PixelLayout::Bgrx32);
    image.Fill(indexed ? std::uint8_t(white) : std::uint8_t(255));
    if (indexed)
        image.SetColorTable(table);
    // The page's row for file row y, the last row first; none past the top.
    std::uint8_t* line = nullptr;
    std::int64_t lineOf = -1;
    const auto row = [&](std::int64_t y) {
        if (y != lineOf)
            line = y < h.height ? image.Row(int(h.height - 1 - y)) : nullptr, lineOf = y;
        return line;
    };
    // `n` pixels from x, those past the row's end left out; index(i) gives each.
    const auto put = [&](std::int64_t x, std::int64_t y, std::int64_t n, auto index) {
        std::uint8_t* out = row(y);
        if (!out)
            Damaged("BMP");
        n = std::max<std::int64_t>(0, std::min(n, h.width - x));
        if (indexed)
            for (std::int64_t i = 0; i < n; ++i)
                out[x + i] = std::uint8_t(index(i));
        else
            for (std::int64_t i = 0; i < n; ++i) {
                const std::size_t at = std::size_t(index(i));
                const Argb c = at < table.size() ? table[at] : kBlack;
                std::uint8_t* p = out + 4 * (x + i);
                p[0] = std::uint8_t(BlueOf(c)), p[1] = std::uint8_t(GreenOf(c)), p[2] = std::uint8_t(RedOf(c)), p[3] = 255;
            }
    };
    const bool four = h.bits == 4;
    std::size_t at = h.offset;
    const auto next = [&]() -> int {
        if (at >= b.size())
            Damaged("BMP");
        return *b.at(at++);
    };
    std::int64_t x = 0, y = 0;
    while (y < h.height) {
        const int count = next(), code = next();
        if (count > 0) { // a run of one index, or of two alternating
            if (four)
                put(x, y, count, [code](std::int64_t i) { return i % 2 ? code & 15 : code >> 4; });
            else
                put(x, y, count, [code](std::int64_t) { return code; });
            x += count;
            continue;
        }
        switch (code) {
        case 0: // end of line
            x = 0, ++y;
            Advance(progress);
            break;
        case 1: // end of bitmap
            return image;
        case 2: // delta: right, then down
            x += next();
            y += next();
            if (y > h.height || (y == h.height && x > 0))
                Damaged("BMP");
            break;
        default: { // `code` indices as they are, padded to 16 bits
            const std::size_t bytes = four ? std::size_t(code + 1) / 2 : std::size_t(code);
            if (!b.Has(at, bytes + (bytes & 1)))
                Damaged("BMP");
            const std::uint8_t* given = b.at(at);
            if (four)
                put(x, y, code, [given](std::int64_t i) { return i % 2 ? given[i / 2] & 15 : given[i / 2] >> 4; });
            else
                put(x, y, code, [given](std::int64_t i) { return given[i]; });
            x += code;
            at += bytes + (bytes & 1);
        }
        }
    }
    return image; // every row given, with no end-of-bitmap code: whole
}

PagePixels BmpPixels(const Bytes& b, const BmpHeader& h, std::atomic<std::uint64_t>* progress)
{
    CheckPageSize(h.width, h.height, h.bits <= 8 ? 1 : 4);
    CheckKind(h);
    // Pixels that start inside the headers, the masks or a colour table
    // whose size the header states would be drawn from those: the file is
    // wrong. A table of unstated size ends where the pixels start.
    if (h.offset < h.palette || h.offset > b.size())
        Damaged("BMP");
    if (h.bits <= 8 && h.colours != 0 && h.colours <= (std::size_t(1) << h.bits) &&
        h.offset < h.palette + h.colours * h.entrySize)
        Damaged("BMP");
    std::vector<Argb> table;
    if (h.bits <= 8) {
        table = ReadPalette(b, h);
        if (table.empty()) { // no table at all: gray levels, as readers take it
            const int n = 1 << h.bits;
            for (int i = 0; i < n; ++i)
                table.push_back(Rgb(i * 255 / (n - 1), i * 255 / (n - 1), i * 255 / (n - 1)));
        }
    }
    if (h.compression == kRle4 || h.compression == kRle8)
        return ReadRle(b, h, table, progress);
    const std::size_t stride = (std::size_t(h.width) * std::size_t(h.bits) + 31) / 32 * 4;
    const std::size_t lastRow = (std::size_t(h.width) * std::size_t(h.bits) + 7) / 8;
    // The last row's padding may be left out; its pixels may not.
    if (!b.Has(h.offset, stride * std::size_t(h.height - 1) + lastRow))
        Damaged("BMP");
    return h.bits <= 8 ? ReadIndexed(b, h, table, stride, progress) : ReadDirect(b, h, stride, progress);
}

} // namespace

DecodedPage DecodeBmp(std::string_view bytes, std::atomic<std::uint64_t>* progress)
{
    const Bytes b(bytes);
    if (b.size() < kFileHeader + 12)
        Damaged("BMP");
    const BmpHeader h = ReadHeader(b);
    // OS/2 2.x headers hold other fields at those places.
    const bool os2 = h.headerSize == 16 || h.headerSize == 64;
    return {BmpPixels(b, h, progress), 1, os2 ? std::nullopt : ResolutionOf(h.xPerMetre, h.yPerMetre, 3)};
}

} // namespace pdgconv::detail
