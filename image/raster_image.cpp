// SPDX-License-Identifier: GPL-3.0-or-later
#include "raster_image.h"

#include "base/error.h"
#include "palette.h"
#include "pixel_rows.h"
#include "white_rule.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <new>
#include <utility>

namespace pdgconv {
namespace {

static_assert(std::endian::native == std::endian::little, "colours are packed blue first in memory");

constexpr std::array<ColorEntry, 2> kMonochromeTable{ColorEntry{0, 0, 0, 0}, ColorEntry{255, 255, 255, 0}};
constexpr std::uint8_t kPaletteWhite = 215;

const char kOutOfMemory[] = "Out of system resources";

bool IsWhite(const ColorEntry& c) { return c.blue == 255 && c.green == 255 && c.red == 255; }
bool IsBlack(const ColorEntry& c) { return c.blue == 0 && c.green == 0 && c.red == 0; }

// Zeroes the bytes after the first `used` of a row.
void ClearPadding(std::uint8_t* row, std::size_t used, std::size_t stride) { std::memset(row + used, 0, stride - used); }

// Bit helpers for 1-bit rows, leftmost pixel in the top bit.
inline bool GetBit(const std::uint8_t* row, std::int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void PutBit(std::uint8_t* row, std::int64_t x, bool on)
{
    const auto mask = std::uint8_t(0x80u >> (x & 7));
    if (on)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= std::uint8_t(~mask);
}

// Clears the bits after the last pixel of a 1-bit row, so padding stays zero.
void ClearMonochromeTail(std::uint8_t* row, std::int32_t width, std::size_t stride)
{
    const std::size_t used = (std::size_t(width) + 7) / 8;
    if (width % 8)
        row[used - 1] &= std::uint8_t(0xFF00u >> (width % 8));
    std::memset(row + used, 0, stride - used);
}

void CopyBits(const std::uint8_t* src, std::int64_t srcX, std::uint8_t* dst, std::int64_t dstX, std::int64_t count)
{
    if (srcX % 8 == 0 && dstX % 8 == 0) {
        const std::int64_t whole = count / 8;
        std::memcpy(dst + dstX / 8, src + srcX / 8, std::size_t(whole));
        srcX += whole * 8;
        dstX += whole * 8;
        count -= whole * 8;
    }
    for (std::int64_t i = 0; i < count; ++i)
        PutBit(dst, dstX + i, GetBit(src, srcX + i));
}

// Pixels of any depth as blue, green, red bytes.
void DecodeToBgr(PixelDepth depth, const std::uint8_t* row, std::int64_t x, std::int64_t count, std::uint8_t* bgr)
{
    switch (depth) {
    case PixelDepth::Depth24Bit:
        std::memcpy(bgr, row + x * 3, std::size_t(count * 3));
        return;
    case PixelDepth::DepthMonochrome:
        for (std::int64_t i = 0; i < count; ++i, bgr += 3)
            std::memset(bgr, GetBit(row, x + i) ? 0xFF : 0x00, 3);
        return;
    case PixelDepth::Depth256Color: {
        const auto& palette = Palette256();
        for (std::int64_t i = 0; i < count; ++i, bgr += 3) {
            const ColorEntry& c = palette[row[x + i]];
            bgr[0] = c.blue;
            bgr[1] = c.green;
            bgr[2] = c.red;
        }
        return;
    }
    }
}

// Whether one blue, green, red pixel stays white under the rule.
inline bool IsWhiteBgr(const std::uint8_t* p, const WhiteRule& rule)
{
    if (rule.threshold)
        return GrayLevel(p[2], p[1], p[0]) >= *rule.threshold;
    return (p[0] & p[1] & p[2]) == 0xFF;
}

// One mark a pixel (1: white) to `count` bits of a 1-bit row from bit x.
void PutMarks(const std::uint8_t* marks, std::uint8_t* row, std::int64_t x, std::int64_t count)
{
    std::int64_t i = 0;
    for (; i < count && (x + i) % 8 != 0; ++i)
        PutBit(row, x + i, marks[i] != 0);
    const std::int64_t whole = (count - i) / 8 * 8;
    if (whole > 0) {
        PackMarksRow(marks + i, row + (x + i) / 8, int(whole));
        i += whole;
    }
    for (; i < count; ++i)
        PutBit(row, x + i, marks[i] != 0);
}

// Only what the rule keeps white stays white on a 1-bit row. `scratch`
// holds the row's marks.
void EncodeBgrToMonochrome(const std::uint8_t* bgr, std::uint8_t* row, std::int64_t x, std::int64_t count,
                           const WhiteRule& rule, std::vector<std::uint8_t>& scratch)
{
    scratch.resize(std::size_t(count));
    if (rule.threshold)
        MarkAtLeastRow(bgr, scratch.data(), int(count), *rule.threshold);
    else
        MarkWhiteRow(bgr, scratch.data(), int(count));
    PutMarks(scratch.data(), row, x, count);
}

void EncodeFromBgr(PixelDepth depth, const std::uint8_t* bgr, std::uint8_t* row, std::int64_t x, std::int64_t count,
                   const WhiteRule& rule, std::vector<std::uint8_t>& scratch)
{
    switch (depth) {
    case PixelDepth::Depth24Bit:
        std::memcpy(row + x * 3, bgr, std::size_t(count * 3));
        return;
    case PixelDepth::DepthMonochrome:
        EncodeBgrToMonochrome(bgr, row, x, count, rule, scratch);
        return;
    case PixelDepth::Depth256Color:
        MapBgrRowToPalette(bgr, row + x, int(count));
        return;
    }
}

// Buffers a conversion reuses from row to row.
struct Scratch {
    std::vector<std::uint8_t> bgr;   // a row decoded to blue, green, red
    std::vector<std::uint8_t> marks; // a row's white marks
};

// Copies `count` pixels from one row to another, converting the depth.
void ConvertPixels(PixelDepth from, const std::uint8_t* src, std::int64_t srcX, PixelDepth to, std::uint8_t* dst,
                   std::int64_t dstX, std::int64_t count, const WhiteRule& rule, Scratch& scratch)
{
    if (from == to && to == PixelDepth::DepthMonochrome) {
        CopyBits(src, srcX, dst, dstX, count);
        return;
    }
    if (from == PixelDepth::Depth24Bit) {
        EncodeFromBgr(to, src + srcX * 3, dst, dstX, count, rule, scratch.marks);
        return;
    }
    if (from == to) { // 8 bits
        std::memcpy(dst + dstX, src + srcX, std::size_t(count));
        return;
    }
    scratch.bgr.resize(std::size_t(count) * 3);
    DecodeToBgr(from, src, srcX, count, scratch.bgr.data());
    EncodeFromBgr(to, scratch.bgr.data(), dst, dstX, count, rule, scratch.marks);
}

// Writes `width` pixels of 3 bytes, colour(x) giving blue, green, red in its
// low bytes. Each is stored as 4 bytes whose last the next pixel overwrites,
// so that a pixel is one store; the last pixel is stored exactly.
template <class Colour>
void ExpandRow(std::uint8_t* dst, std::int32_t width, Colour colour)
{
    const std::int32_t last = width - 1;
    for (std::int32_t x = 0; x < last; ++x) {
        const std::uint32_t c = colour(x);
        std::memcpy(dst + 3 * std::size_t(x), &c, 4);
    }
    const std::uint32_t c = colour(last);
    std::memcpy(dst + 3 * std::size_t(last), &c, 3);
}

std::uint8_t WhiteFill(PixelDepth depth)
{
    return depth == PixelDepth::Depth256Color ? kPaletteWhite : 0xFF;
}

// Pixels seen as a bitmap's rows: bits a pixel and a colour table (a gray
// page's is the ramp), as the conversions below read them.
struct BitmapRows {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bitsPerPixel = 0; // 1, 8, 24 or 32 (blue, green, red, unused)
    std::vector<ColorEntry> colorTable;
    std::ptrdiff_t stride = 0;
    const std::uint8_t* bits = nullptr;
};

ColorEntry EntryOf(Argb c) { return {std::uint8_t(BlueOf(c)), std::uint8_t(GreenOf(c)), std::uint8_t(RedOf(c)), 0}; }

BitmapRows ViewOf(const PagePixels& p)
{
    BitmapRows b{p.Width(), p.Height(), BitsPerPixel(p.Layout()), {}, std::ptrdiff_t(p.Stride()), p.Row(0)};
    if (p.Layout() == PixelLayout::Gray8)
        for (int v = 0; v < 256; ++v)
            b.colorTable.push_back(ColorEntry{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 0});
    else
        for (Argb c : p.ColorTable())
            b.colorTable.push_back(EntryOf(c));
    return b;
}

// A bitmap's colour table as its rows are converted: entries beyond the
// table read as black; each colour also as 4 bytes, blue, green, red, 0, so
// that a pixel is one store.
struct BitmapColours {
    explicit BitmapColours(const BitmapRows& b)
    {
        std::copy_n(b.colorTable.begin(), std::min<std::size_t>(b.colorTable.size(), 256), table.begin());
        grayRamp = b.bitsPerPixel == 8 && b.colorTable.size() == 256;
        for (std::size_t i = 0; i < 256; ++i) {
            packed[i] = std::uint32_t(table[i].blue) | std::uint32_t(table[i].green) << 8 | std::uint32_t(table[i].red) << 16;
            grayRamp = grayRamp && table[i] == ColorEntry{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
        }
        if (b.bitsPerPixel == 1)
            bilevel.emplace(Bgr(table[0]), Bgr(table[1]));
    }

    static BitExpander<3>::Pixel Bgr(const ColorEntry& c) { return {c.blue, c.green, c.red}; }

    std::array<ColorEntry, 256> table{};
    std::array<std::uint32_t, 256> packed{};
    bool grayRamp = false; // an 8-bit bitmap whose bytes are levels
    std::optional<BitExpander<3>> bilevel; // a 1-bit bitmap's rows
};

// `count` pixels of a 1-, 8-, 24- or 32-bit bitmap row as blue, green, red;
// a 1-bit row from the high bit of its first byte.
void BitmapRowToBgr(const BitmapColours& colours, int bitsPerPixel, const std::uint8_t* src, std::uint8_t* bgr,
                    std::int32_t count)
{
    switch (bitsPerPixel) {
    case 1: colours.bilevel->Row(src, bgr, count); break;
    case 8:
        if (colours.grayRamp)
            ExpandGrayRow(src, bgr, count);
        else
            ExpandRow(bgr, count, [&](std::int32_t x) { return colours.packed[src[x]]; });
        break;
    case 24: std::memcpy(bgr, src, std::size_t(count) * 3); break;
    default: DropFourthByteRow(src, bgr, count); break;
    }
}

// The part of a width x height image placed at x, y that falls on an image
// of `width` x `height`, in 64 bits so nothing wraps; none when nothing does.
struct Overlap {
    std::int64_t left, top, right, bottom;
};

std::optional<Overlap> OverlapOf(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::int32_t onWidth, std::int32_t onHeight)
{
    const Overlap o{std::max<std::int64_t>(x, 0), std::max<std::int64_t>(y, 0),
                    std::min<std::int64_t>(std::int64_t(x) + width, onWidth),
                    std::min<std::int64_t>(std::int64_t(y) + height, onHeight)};
    if (o.left >= o.right || o.top >= o.bottom)
        return std::nullopt;
    return o;
}

} // namespace

PixelBuffer AllocatePixels(std::uint64_t size)
{
    if (size > std::uint64_t(std::numeric_limits<std::ptrdiff_t>::max()))
        throw Error(kOutOfMemory);
    try {
        return PixelBuffer(std::size_t(size));
    } catch (const std::bad_alloc&) {
        throw Error(kOutOfMemory);
    } catch (const std::length_error&) {
        throw Error(kOutOfMemory);
    }
}

void CheckLoadable(const PagePixels* pixels)
{
    if (!pixels)
        throw Error("Unsupported clipboard format");
    CheckLoadable(*pixels);
}

void CheckLoadable(const PagePixels& p)
{
    const std::size_t entries = p.ColorTable().size();
    switch (p.Layout()) {
    case PixelLayout::Mono:
        if (entries < 2)
            throw Error("Unsupported clipboard format");
        break;
    case PixelLayout::Indexed8:
        if (entries == 0)
            throw Error("Unsupported clipboard format");
        break;
    case PixelLayout::Gray8:
    case PixelLayout::Bgr24:
    case PixelLayout::Bgrx32: break;
    case PixelLayout::Bgra32: // laid on white before they leave the decoder
    case PixelLayout::Rgba32: throw Error("Unsupported clipboard format");
    }
}

std::uint64_t BmpRowStride(std::int64_t width, int bitsPerPixel)
{
    return (std::uint64_t(width) * std::uint64_t(bitsPerPixel) + 31) / 32 * 4;
}

std::size_t RasterImage::RowStride() const
{
    return depth_ ? std::size_t(BmpRowStride(width_, BitsPerPixel(*depth_))) : 0;
}

void RasterImage::SetDepth(PixelDepth depth, const WhiteRule& rule)
{
    if (depth_ == depth)
        return;
    if (IsEmpty()) {
        depth_ = depth;
        return;
    }
    if (!depth_)
        throw Error("An image without a pixel depth cannot be converted");
    const std::uint64_t newStride = BmpRowStride(width_, BitsPerPixel(depth));
    PixelBuffer converted = AllocatePixels(newStride * std::uint64_t(height_));
    Scratch scratch;
    const std::size_t oldStride = RowStride();
    for (std::int32_t r = 0; r < height_; ++r) {
        std::uint8_t* dst = converted.data() + std::size_t(r) * newStride;
        if (depth == PixelDepth::DepthMonochrome)
            std::memset(dst, 0, std::size_t(newStride)); // bits are set one by one
        ConvertPixels(*depth_, pixels_.data() + std::size_t(r) * oldStride, 0, depth, dst, 0, width_, rule, scratch);
        if (depth == PixelDepth::DepthMonochrome)
            ClearMonochromeTail(dst, width_, newStride);
        else
            ClearPadding(dst, std::size_t(width_) * std::size_t(BitsPerPixel(depth) / 8), newStride);
    }
    pixels_ = std::move(converted);
    depth_ = depth;
}

void RasterImage::Resize(std::int32_t width, std::int32_t height)
{
    if (width < 0 || height < 0)
        throw Error("Invalid image size");
    if (width == width_ && height == height_)
        return;
    if (width == 0 || height == 0) {
        pixels_.clear();
        pixels_.shrink_to_fit();
        width_ = width;
        height_ = height;
        return;
    }
    if (!depth_)
        throw Error("An image without a pixel depth cannot be sized");
    const std::uint64_t stride = BmpRowStride(width, BitsPerPixel(*depth_));
    PixelBuffer pixels = AllocatePixels(stride * std::uint64_t(height));
    std::memset(pixels.data(), WhiteFill(*depth_), pixels.size());
    for (std::int32_t r = 0; r < height; ++r) {
        std::uint8_t* row = pixels.data() + std::size_t(r) * stride;
        if (depth_ == PixelDepth::DepthMonochrome)
            ClearMonochromeTail(row, width, stride);
        else
            ClearPadding(row, std::size_t(width) * std::size_t(BitsPerPixel(*depth_) / 8), stride);
    }
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
}

void RasterImage::Load(const PagePixels* pixels)
{
    CheckLoadable(pixels);
    const BitmapRows b = ViewOf(*pixels);
    const int bpp = b.bitsPerPixel;

    const bool monochrome = bpp == 1 && std::all_of(b.colorTable.begin(), b.colorTable.begin() + 2,
                                                    [](const ColorEntry& c) { return IsWhite(c) || IsBlack(c); });
    const PixelDepth depth = monochrome ? PixelDepth::DepthMonochrome : PixelDepth::Depth24Bit;
    if (b.width <= 0 || b.height <= 0) {
        RasterImage empty;
        empty.depth_ = depth;
        empty.width_ = std::max<std::int32_t>(b.width, 0);
        empty.height_ = std::max<std::int32_t>(b.height, 0);
        *this = std::move(empty);
        return;
    }
    const std::uint64_t sourceRowBytes = (std::uint64_t(b.width) * std::uint64_t(bpp) + 7) / 8;

    RasterImage loaded;
    loaded.depth_ = depth;
    loaded.width_ = b.width;
    loaded.height_ = b.height;
    const std::size_t stride = loaded.RowStride();
    loaded.pixels_ = AllocatePixels(std::uint64_t(stride) * std::uint64_t(b.height));

    const BitmapColours colours(b);
    const auto whiteWhenSet = std::uint8_t(IsWhite(colours.table[1]) ? 0xFF : 0x00);
    const auto whiteWhenClear = std::uint8_t(IsWhite(colours.table[0]) ? 0xFF : 0x00);
    const std::size_t rowBytes = std::size_t(b.width) * 3;
    for (std::int32_t y = 0; y < b.height; ++y) {
        const std::uint8_t* src = b.bits + std::size_t(y) * std::size_t(b.stride);
        std::uint8_t* dst = loaded.Row(y).data();
        if (monochrome) {
            for (std::size_t i = 0; i < sourceRowBytes; ++i)
                dst[i] = std::uint8_t((src[i] & whiteWhenSet) | (~src[i] & whiteWhenClear));
            ClearMonochromeTail(dst, b.width, stride);
            continue;
        }
        BitmapRowToBgr(colours, bpp, src, dst, b.width);
        ClearPadding(dst, rowBytes, stride);
    }
    *this = std::move(loaded);
}

void RasterImage::DrawImage(std::int32_t x, std::int32_t y, const RasterImage& source)
{
    if (IsEmpty() || source.IsEmpty() || !depth_ || !source.depth_)
        return;
    const std::optional<Overlap> o = OverlapOf(x, y, source.width_, source.height_, width_, height_);
    if (!o)
        return;
    Scratch scratch;
    for (std::int64_t row = o->top; row < o->bottom; ++row) {
        const std::uint8_t* src = source.Row(std::int32_t(row - y)).data();
        std::uint8_t* dst = Row(std::int32_t(row)).data();
        ConvertPixels(*source.depth_, src, o->left - x, *depth_, dst, o->left, o->right - o->left, {}, scratch);
    }
}

void RasterImage::DrawPixels(std::int32_t x, std::int32_t y, const PagePixels* pixels, RasterImage& strip)
{
    const int bpp = pixels ? BitsPerPixel(pixels->Layout()) : 0;
    // A 1-bit bitmap's rows are read from a whole byte: from its first, or
    // from a byte's edge where it lies partly left of this image.
    const bool direct = ((depth_ == PixelDepth::DepthMonochrome || depth_ == PixelDepth::Depth24Bit) && bpp >= 8) ||
                        (depth_ != PixelDepth::DepthMonochrome && bpp == 1 && (x >= 0 || -std::int64_t(x) % 8 == 0)) ||
                        (depth_ == PixelDepth::Depth256Color && (bpp == 8 || bpp == 24));
    if (!direct) {
        strip.Load(pixels);
        DrawImage(x, y, strip);
        return;
    }
    // Straight from the page's rows to this image's: a copy of the page at
    // 24 bits is three bytes a pixel made only to be read once or copied.
    CheckLoadable(*pixels);
    const BitmapRows b = ViewOf(*pixels);
    if (IsEmpty() || b.width <= 0 || b.height <= 0)
        return;
    const std::optional<Overlap> o = OverlapOf(x, y, b.width, b.height, width_, height_);
    if (!o)
        return;
    const bool monochrome = depth_ == PixelDepth::DepthMonochrome;
    // What each colour table entry becomes on this image: white or not, or
    // its palette entry.
    const BitmapColours colours(b);
    std::array<std::uint8_t, 256> entryOf{};
    if (bpp == 8 || bpp == 1) {
        std::array<std::uint8_t, 3 * 256> bgr{};
        for (std::size_t i = 0; i < 256; ++i) {
            entryOf[i] = IsWhite(colours.table[i]) ? 1 : 0;
            bgr[3 * i] = colours.table[i].blue;
            bgr[3 * i + 1] = colours.table[i].green;
            bgr[3 * i + 2] = colours.table[i].red;
        }
        if (!monochrome)
            MapBgrRowToPalette(bgr.data(), entryOf.data(), 256);
    }
    // A gray page's table has one white, which a comparison finds faster than a look-up.
    const auto firstWhite = std::find(entryOf.begin(), entryOf.end(), 1);
    const bool oneWhite = monochrome && firstWhite != entryOf.end() &&
                          std::find(firstWhite + 1, entryOf.end(), 1) == entryOf.end();
    const auto whiteIndex = std::uint8_t(firstWhite - entryOf.begin());
    // A 1-bit bitmap's pixels as their palette entries.
    std::optional<BitExpander<1>> entries;
    if (bpp == 1 && depth_ == PixelDepth::Depth256Color)
        entries.emplace(BitExpander<1>::Pixel{entryOf[0]}, BitExpander<1>::Pixel{entryOf[1]});

    const auto count = std::int32_t(o->right - o->left);
    std::vector<std::uint8_t> marks(monochrome ? static_cast<std::size_t>(count) : 0);
    for (std::int64_t row = o->top; row < o->bottom; ++row) {
        const std::uint8_t* src = b.bits + std::size_t(row - y) * std::size_t(b.stride) +
                                  std::size_t(o->left - x) * std::size_t(bpp) / 8;
        std::uint8_t* dst = Row(std::int32_t(row)).data();
        if (depth_ == PixelDepth::Depth24Bit) {
            BitmapRowToBgr(colours, bpp, src, dst + 3 * o->left, count);
            continue;
        }
        if (!monochrome) {
            if (bpp == 1)
                entries->Row(src, dst + o->left, count);
            else if (bpp == 8)
                LookUpRow(src, entryOf.data(), dst + o->left, count);
            else
                MapBgrRowToPalette(src, dst + o->left, count);
            continue;
        }
        if (bpp == 8 && oneWhite)
            MarkEqualRow(src, marks.data(), count, whiteIndex);
        else if (bpp == 8)
            LookUpRow(src, entryOf.data(), marks.data(), count);
        else if (bpp == 24)
            MarkWhiteRow(src, marks.data(), count);
        else
            MarkWhiteBgrxRow(src, marks.data(), count);
        PutMarks(marks.data(), dst, o->left, count);
    }
}

std::span<const std::uint8_t> RasterImage::Row(std::int32_t y) const
{
    if (y < 0 || y >= height_ || pixels_.empty())
        throw Error("Row out of range");
    const std::size_t stride = RowStride();
    return {pixels_.data() + std::size_t(height_ - 1 - y) * stride, stride};
}

std::span<std::uint8_t> RasterImage::Row(std::int32_t y)
{
    const auto row = std::as_const(*this).Row(y);
    return {const_cast<std::uint8_t*>(row.data()), row.size()};
}

std::span<const ColorEntry> RasterImage::ColorTable() const
{
    if (depth_ == PixelDepth::DepthMonochrome)
        return kMonochromeTable;
    if (depth_ == PixelDepth::Depth256Color)
        return Palette256();
    return {};
}

} // namespace pdgconv
