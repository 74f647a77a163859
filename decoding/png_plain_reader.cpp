// SPDX-License-Identifier: GPL-3.0-or-later
// The plain PNG pages scanners write (8-bit gray or colour, or bilevel; not
// interlaced; no transparency, no palette) inflated whole with libdeflate,
// several times faster than zlib, and unfiltered here. Only a file that is
// sound in every part is read this way; anything else, or anything amiss,
// is left to libpng, which reads it or says what is wrong, so that both
// ways give the same page or the same failure.

#include "decoding/decoding_steps.h"

#include "base/error.h"
#include "image/page_memory.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <vector>

namespace pdgconv::detail {
namespace {

std::uint32_t Be32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsCritical(const unsigned char* type) { return (type[0] & 0x20) == 0; }

// Beyond these libpng warns, drops or refuses: its judgement is wanted then.
constexpr std::uint32_t kMaxAncillaryChunk = 8 << 20;
constexpr int kMaxAncillaryChunks = 1000;

// A sound chunk list: IHDR first, one run of IDAT, IEND, and between them
// only ancillary chunks; every critical chunk's CRC right.
struct PlainPng {
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    std::vector<std::pair<const unsigned char*, std::size_t>> idat;
    std::size_t idatBytes = 0;
};

bool CrcRight(const unsigned char* chunk, std::uint32_t length)
{
    return libdeflate_crc32(0, chunk + 4, std::size_t(length) + 4) == Be32(chunk + 8 + length);
}

bool ReadChunks(const unsigned char* b, std::size_t size, PlainPng& png)
{
    if (size < 8 || std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) != 0)
        return false;
    enum { BeforeIdat, InIdat, AfterIdat } at = BeforeIdat;
    int ancillary = 0;
    for (std::size_t pos = 8;;) {
        if (ancillary > kMaxAncillaryChunks || size - pos < 12)
            return false;
        const std::uint32_t length = Be32(b + pos);
        const unsigned char* type = b + pos + 4;
        if (length > 0x7FFFFFFFu || length > size - pos - 12)
            return false;
        if (!IsLetter(type[0]) || !IsLetter(type[1]) || !IsLetter(type[2]) || !IsLetter(type[3]))
            return false;
        const unsigned char* data = type + 4;
        const bool ihdr = std::memcmp(type, "IHDR", 4) == 0;
        if ((pos == 8) != ihdr)
            return false;
        if (ihdr) {
            if (length != 13 || !CrcRight(b + pos, length))
                return false;
            png.width = Be32(data);
            png.height = Be32(data + 4);
            png.bitDepth = data[8];
            png.colourType = data[9];
            const bool plainKind = (png.colourType == 0 && (png.bitDepth == 8 || png.bitDepth == 1)) ||
                                   (png.colourType == 2 && png.bitDepth == 8);
            // Compression and filter method 0, not interlaced.
            if (!plainKind || data[10] != 0 || data[11] != 0 || data[12] != 0 || png.width == 0 || png.height == 0 ||
                png.width > 0x7FFFFFFFu || png.height > 0x7FFFFFFFu)
                return false;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (at == AfterIdat || !CrcRight(b + pos, length))
                return false;
            at = InIdat;
            png.idat.emplace_back(data, length);
            png.idatBytes += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return at != BeforeIdat && length == 0 && CrcRight(b + pos, length);
        } else {
            // Transparency changes the page; any other critical chunk (a
            // palette among them) is libpng's to judge.
            if (IsCritical(type) || std::memcmp(type, "tRNS", 4) == 0 || length > kMaxAncillaryChunk)
                return false;
            ++ancillary;
            if (at == InIdat)
                at = AfterIdat;
        }
        pos += 12 + std::size_t(length);
    }
}

inline std::uint8_t Paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes one row's filter in place; `prior` is the row above, unfiltered
// (zeros above the first). False for a filter PNG does not have.
bool Unfilter(int filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::size_t bpp)
{
    switch (filter) {
    case 0: return true;
    case 1:
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = std::uint8_t(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::uint8_t(row[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < bpp && i < n; ++i)
            row[i] = std::uint8_t(row[i] + (prior[i] >> 1));
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = std::uint8_t(row[i] + ((row[i - bpp] + prior[i]) >> 1));
        return true;
    case 4:
        for (std::size_t i = 0; i < bpp && i < n; ++i)
            row[i] = std::uint8_t(row[i] + prior[i]);
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = std::uint8_t(row[i] + Paeth(row[i - bpp], prior[i], prior[i - bpp]));
        return true;
    default: return false;
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

} // namespace

std::optional<PagePixels> ReadPlainPng(std::string_view bytes, std::atomic<std::uint64_t>* progress)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    PlainPng png;
    if (!ReadChunks(b, std::size_t(bytes.size()), png))
        return std::nullopt;
    const bool colour = png.colourType == 2, bilevel = png.bitDepth == 1;
    const std::size_t bpp = colour ? 3 : 1; // bytes a filter reaches back; 1 for bilevel rows too
    const std::size_t rowBytes = bilevel ? (std::size_t(png.width) + 7) / 8 : std::size_t(png.width) * bpp;
    // The page's limits apply before any of it is inflated.
    CheckPageSize(png.width, png.height, int(bpp));
    const std::size_t stride = (rowBytes + 3) & ~std::size_t(3); // a row of the page, on four bytes
    const std::size_t filtered = (rowBytes + 1) * png.height;      // the stream: a filter byte before each row
    // One block holds the inflated stream, then the page: no second page
    // of memory is ever needed.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> block(
        static_cast<std::uint8_t*>(AllocatePageBlock(std::max(filtered, stride * png.height))), &std::free);
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(libdeflate_alloc_decompressor());
    if (!block || !inflater)
        throw Error("not enough memory for the page");

    std::vector<unsigned char> joined;
    const unsigned char* compressed = png.idat.front().first;
    if (png.idat.size() > 1) {
        joined.reserve(png.idatBytes);
        for (const auto& [data, length] : png.idat)
            joined.insert(joined.end(), data, data + length);
        compressed = joined.data();
    }
    std::size_t in = 0, out = 0;
    // The whole stream, to its checksum, and no byte more or less.
    if (libdeflate_zlib_decompress_ex(inflater.get(), compressed, png.idatBytes, block.get(), filtered, &in, &out) !=
            LIBDEFLATE_SUCCESS ||
        in != png.idatBytes || out != filtered)
        return std::nullopt;

    std::uint8_t* const rows = block.get();
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    for (std::uint32_t y = 0; y < png.height; ++y) {
        std::uint8_t* row = rows + std::size_t(y) * (rowBytes + 1);
        if (!Unfilter(row[0], row + 1, y == 0 ? zeros.data() : row - rowBytes, rowBytes, bpp))
            return std::nullopt;
        Advance(progress);
    }
    // Each row to its place in the page, which lies lower in the block than
    // the row does where the page's rows are the shorter, higher otherwise:
    // moved in the order that never writes over a row not yet moved.
    const auto place = [&](std::uint32_t y) {
        const std::uint8_t* from = rows + std::size_t(y) * (rowBytes + 1) + 1;
        std::uint8_t* to = rows + std::size_t(y) * stride;
        std::memmove(to, from, rowBytes);
        if (colour) // blue, green, red: the page's order
            for (std::size_t x = 0; x < rowBytes; x += 3)
                std::swap(to[x], to[x + 2]);
    };
    if (stride <= rowBytes + 1)
        for (std::uint32_t y = 0; y < png.height; ++y)
            place(y);
    else
        for (std::uint32_t y = png.height; y-- > 0;)
            place(y);

    std::uint8_t* const bits = block.release(); // the page's now, freed by its owner even if making that fails
    PagePixels page(int(png.width), int(png.height), bilevel ? PixelLayout::Mono : colour ? PixelLayout::Bgr24 : PixelLayout::Gray8,
                    stride, bits, std::shared_ptr<void>(bits, &std::free));
    if (bilevel)
        page.SetColorTable({kBlack, kWhite}); // 0 black, the first pixel in the high bit
    return page;
}

} // namespace pdgconv::detail
