// SPDX-License-Identifier: GPL-3.0-or-later
// Plain PNG pages are inflated and unfiltered by our own reader: every row
// filter, split data and every plain kind give back the exact pixels they
// were made from, and a file with anything amiss is left to libpng, whose
// verdict stands.

#include "decoding/decoding_steps.h"
#include "decoding/page_decoder.h"

#include "support/child_process.h"
#include "support/page_bytes.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace pdgconv {
namespace {

using Bytes = std::vector<unsigned char>;

void Put32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

void Chunk(Bytes& out, const char* type, const Bytes& data, bool rightCrc = true)
{
    Put32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
    Put32(out, rightCrc ? crc : crc ^ 1);
}

// One row's bytes filtered by `filter`, as an encoder does; `prior` is the
// row above, unfiltered.
Bytes Filtered(int filter, const Bytes& row, const Bytes& prior, std::size_t bpp)
{
    Bytes out(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
        int predicted = 0;
        switch (filter) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            break;
        }
        default: break;
        }
        out[i] = static_cast<unsigned char>(row[i] - predicted);
    }
    return out;
}

// What can be done to a plain file on its way out.
struct Making {
    int filter = -1;             // 0 to 4 for every row, -1: each row its own, in turn
    std::size_t idatPiece = 0;   // data split into IDAT chunks of this many bytes; 0: one
    int filterByte = -1;         // this value in the first row's filter byte instead
    bool dropLastRow = false;    // a stream one row short
    bool trailing = false;       // bytes after the stream, in the IDAT
    bool badAdler = false;       // the stream's checksum wrong
    bool badIdatCrc = false, badIhdrCrc = false, noIend = false;
    const char* before = nullptr; // a chunk between IHDR and IDAT
    bool badBeforeCrc = false;
    bool chunkBetweenIdat = false; // IDAT, tEXt, IDAT
    int bitDepth = 8;              // 16 too
};

struct Page {
    int width, height, colourType, bitDepth;
    std::vector<Bytes> rows; // the raw rows, as the file's pixels are
};

Page RandomPage(int colourType, int bitDepth, std::uint32_t seed)
{
    Page page{37, 11, colourType, bitDepth, {}};
    const std::size_t bytes = bitDepth == 1 ? (37 + 7) / 8 : std::size_t(37) * (colourType == 2 ? 3 : 1) * (bitDepth / 8);
    std::mt19937 random(seed);
    for (int y = 0; y < page.height; ++y) {
        Bytes row(bytes);
        // Noise, smooth ramps, and few levels, whose neighbours tie where
        // a filter chooses between them.
        for (std::size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<unsigned char>(y % 3 == 0   ? random()
                                                : y % 3 == 1 ? (i * 7 + std::size_t(y) * 13) & 0xFF
                                                             : random() % 3 * 60);
        page.rows.push_back(row);
    }
    return page;
}

QByteArray MakePng(const Page& page, const Making& m)
{
    const std::size_t bpp = page.bitDepth == 1 ? 1 : (page.colourType == 2 ? 3 : 1) * std::size_t(page.bitDepth / 8);
    Bytes raw;
    Bytes prior(page.rows[0].size(), 0);
    const int rows = m.dropLastRow ? page.height - 1 : page.height;
    for (int y = 0; y < rows; ++y) {
        const int filter = m.filter >= 0 ? m.filter : y % 5;
        raw.push_back(static_cast<unsigned char>(y == 0 && m.filterByte >= 0 ? m.filterByte : filter));
        const Bytes f = Filtered(filter, page.rows[std::size_t(y)], prior, bpp);
        raw.insert(raw.end(), f.begin(), f.end());
        prior = page.rows[std::size_t(y)];
    }
    uLongf size = compressBound(uLong(raw.size()));
    Bytes stream(size);
    compress2(stream.data(), &size, raw.data(), uLong(raw.size()), 6);
    stream.resize(size);
    if (m.badAdler)
        stream.back() ^= 1;
    if (m.trailing)
        stream.insert(stream.end(), {1, 2, 3});

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Put32(ihdr, std::uint32_t(page.width));
    Put32(ihdr, std::uint32_t(page.height));
    ihdr.insert(ihdr.end(), {static_cast<unsigned char>(page.bitDepth), static_cast<unsigned char>(page.colourType), 0, 0, 0});
    Chunk(png, "IHDR", ihdr, !m.badIhdrCrc);
    if (m.before)
        Chunk(png, m.before, std::strcmp(m.before, "tRNS") == 0 ? Bytes{0, 0} : Bytes{'a', 0, 'b'}, !m.badBeforeCrc);
    const std::size_t piece = m.idatPiece > 0 ? m.idatPiece : stream.size();
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        Chunk(png, "IDAT", Bytes(stream.begin() + std::ptrdiff_t(at),
                                 stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + piece))),
              !m.badIdatCrc);
        if (m.chunkBetweenIdat && at == 0)
            Chunk(png, "tEXt", {'a', 0, 'b'});
    }
    if (!m.noIend)
        Chunk(png, "IEND", {});
    return QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
}

// The page's rows as the decoder laid them: gray levels, bits, or colour
// with red and blue swapped back to the file's order.
std::vector<Bytes> RowsOf(const PagePixels& image, const Page& page)
{
    std::vector<Bytes> rows;
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* line = image.Row(y);
        Bytes row(line, line + page.rows[0].size());
        if (page.colourType == 2)
            for (std::size_t x = 0; x + 2 < row.size(); x += 3)
                std::swap(row[x], row[x + 2]);
        rows.push_back(row);
    }
    return rows;
}

TEST(PlainPng, GivesBackThePixelsOfEveryKindFilterAndSplit)
{
    const struct {
        const char* name;
        int colourType, bitDepth;
        PixelLayout layout;
    } kinds[] = {
        {"gray", 0, 8, PixelLayout::Gray8},
        {"colour", 2, 8, PixelLayout::Bgr24},
        {"bilevel", 0, 1, PixelLayout::Mono},
    };
    for (const auto& kind : kinds)
        for (const int filter : {0, 1, 2, 3, 4, -1})
            for (const std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(100)}) {
                const Page page = RandomPage(kind.colourType, kind.bitDepth, std::uint32_t(filter + 7));
                Making m;
                m.filter = filter;
                m.idatPiece = piece;
                const std::string what = std::string(kind.name) + ", filter " + std::to_string(filter) + ", IDAT pieces of " +
                                         std::to_string(piece);
                const std::optional<PagePixels> plain = detail::ReadPlainPng(test::View(MakePng(page, m)), nullptr);
                ASSERT_TRUE(plain) << what;
                EXPECT_EQ(plain->Layout(), kind.layout) << what;
                EXPECT_EQ(RowsOf(*plain, page), page.rows) << what;
            }
}

// Each file here holds something the plain reader does not judge: it reads
// none of them, and libpng's verdict is the page's.
TEST(PlainPng, LeavesEveryFileWithAnythingAmissToLibpng)
{
    const std::string damaged = "the PNG data is damaged or cut short";
    const auto with = [](auto change) {
        Making m;
        change(m);
        return m;
    };
    const struct {
        const char* name;
        Making making;
        std::string verdict; // libpng's failure, or "ok" where it reads the page
    } cases[] = {
        {"IDAT CRC wrong", with([](Making& m) { m.badIdatCrc = true; }), damaged},
        {"IHDR CRC wrong", with([](Making& m) { m.badIhdrCrc = true; }), damaged},
        {"no IEND", with([](Making& m) { m.noIend = true; }), damaged},
        {"a filter PNG does not have", with([](Making& m) { m.filterByte = 5; }), damaged},
        {"a row short", with([](Making& m) { m.dropLastRow = true; }), damaged},
        {"an unknown critical chunk", with([](Making& m) { m.before = "ABCD"; }), damaged},
        {"stream checksum wrong", with([](Making& m) { m.badAdler = true; }), "?"},
        {"bytes after the stream", with([](Making& m) { m.trailing = true; }), "ok"},
        {"transparency", with([](Making& m) { m.before = "tRNS"; }), "ok"},
        {"16 bits", with([](Making& m) { m.bitDepth = 16; }), "ok"},
        {"a chunk between IDATs", with([](Making& m) { m.chunkBetweenIdat = true; m.idatPiece = 50; }), "?"},
    };
    for (const auto& c : cases) {
        const Page page = RandomPage(0, c.making.bitDepth, 3);
        const QByteArray file = MakePng(page, c.making);
        EXPECT_FALSE(detail::ReadPlainPng(test::View(file), nullptr)) << c.name;
        if (c.verdict == "?")
            continue; // libpng's own call: only that it is libpng's
        const std::string message = test::MessageOf([&] { (void)DecodePageBytes(test::View(file)); });
        EXPECT_EQ(message, c.verdict) << c.name;
    }
}

// An ancillary chunk's CRC is no matter to the page: libpng drops such a
// chunk and reads on, and so does the plain reader.
TEST(PlainPng, ReadsPastAnAncillaryChunkWithAWrongCrc)
{
    const Page page = RandomPage(0, 8, 9);
    Making m;
    m.before = "tEXt";
    m.badBeforeCrc = true;
    const std::optional<PagePixels> plain = detail::ReadPlainPng(test::View(MakePng(page, m)), nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(RowsOf(*plain, page), page.rows);
}

} // namespace
} // namespace pdgconv
