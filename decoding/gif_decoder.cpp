// SPDX-License-Identifier: GPL-3.0-or-later
// GIF pages through giflib: the first image on its logical screen, as a
// reader shows it; later images of an animation are counted, not decoded.

#include "decoding/decoding_steps.h"

#include "base/error.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <vector>

namespace pdgconv::detail {

namespace {

struct GifSource {
    std::string_view bytes;
    std::size_t at = 0;
};

extern "C" {

static int GifRead(GifFileType* gif, GifByteType* out, int length)
{
    auto* s = static_cast<GifSource*>(gif->UserData);
    const int n = int(std::min<std::size_t>(std::size_t(std::max(length, 0)), s->bytes.size() - s->at));
    std::memcpy(out, s->bytes.data() + s->at, std::size_t(n));
    s->at += std::size_t(n);
    return n;
}

} // extern "C"

struct GifCloser {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

[[noreturn]] void Failed(int error)
{
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM)
        throw Error("not enough memory for the page");
    Damaged("GIF");
}

// Reads an extension's blocks to their end: false if they are cut short.
// A graphic control block with a transparent colour gives its index.
bool ReadExtension(GifFileType* gif, int& transparent)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
        transparent = block[4];
    while (block)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
    return true;
}

PagePixels ReadFirstImage(GifFileType* gif, int transparent, std::atomic<std::uint64_t>* progress)
{
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (frame.Width <= 0 || frame.Height <= 0)
        Damaged("GIF");
    const std::int64_t width = std::max<std::int64_t>(gif->SWidth, std::int64_t(frame.Left) + frame.Width);
    const std::int64_t height = std::max<std::int64_t>(gif->SHeight, std::int64_t(frame.Top) + frame.Height);
    PagePixels image = PagePixels::New(width, height, PixelLayout::Indexed8);
    // With no table at all the format leaves the colours to the reader:
    // black and white, as other readers give them.
    std::vector<Argb> table;
    if (!colours)
        table = {kBlack, kWhite};
    for (int i = 0; colours && i < colours->ColorCount; ++i)
        table.push_back(Rgb(colours->Colors[i].Red, colours->Colors[i].Green, colours->Colors[i].Blue));
    // What the image leaves of the screen is paper: the transparent colour,
    // or white, or where the table is full, the background colour.
    int paper = gif->SBackGroundColor;
    if (transparent >= 0 && std::size_t(transparent) < table.size()) {
        table[std::size_t(transparent)] = Rgba(255, 255, 255, 0);
        paper = transparent;
    } else if (table.size() < 256) {
        paper = int(table.size());
        table.push_back(kWhite);
    }
    image.SetColorTable(std::move(table));
    image.Fill(std::uint8_t(paper));
    // An interlaced image gives every eighth row, then the fourth ones...
    static constexpr int kFirst[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = frame.Interlace ? kFirst[pass] : 0; y < frame.Height; y += frame.Interlace ? kStep[pass] : 1) {
            if (DGifGetLine(gif, image.Row(frame.Top + y) + frame.Left, frame.Width) != GIF_OK)
                Failed(gif->Error);
            Advance(progress);
        }
    return image;
}

} // namespace

// The images that follow the first, counted by walking the blocks'
// lengths: giflib would keep a record of each, and a file may hold millions.
// A stream cut short ends the count: the first page is whole.
int ImagesFrom(std::string_view b, std::ptrdiff_t at)
{
    const auto byte = [&](std::ptrdiff_t i) { return i >= 0 && std::size_t(i) < b.size() ? int(std::uint8_t(b[std::size_t(i)])) : -1; };
    const auto skipSubBlocks = [&](std::ptrdiff_t i) -> std::ptrdiff_t {
        for (int n; (n = byte(i)) > 0;)
            i += 1 + n;
        return byte(i) == 0 ? i + 1 : -1;
    };
    int images = 0;
    while (at >= 0) {
        const int block = byte(at);
        if (block == 0x21) { // extension: its label, then sub-blocks
            at = skipSubBlocks(at + 2);
        } else if (block == 0x2C && byte(at + 9) >= 0) { // image: descriptor, colours, code size, data
            const int flags = byte(at + 9);
            at += 10 + ((flags & 0x80) ? 3 * (std::ptrdiff_t(1) << ((flags & 7) + 1)) : 0) + 1;
            at = skipSubBlocks(at);
            if (at >= 0)
                ++images;
        } else {
            break; // the trailer, or whatever follows
        }
    }
    return images;
}

DecodedPage DecodeGif(std::string_view bytes, std::atomic<std::uint64_t>* progress)
{
    GifSource source{bytes};
    int error = 0;
    const GifFile gif(DGifOpen(&source, GifRead, &error));
    if (!gif)
        Failed(error);
    int transparent = -1; // of the first image, from the graphic control block before it
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK)
            Failed(gif->Error);
        if (record == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif.get(), transparent))
                Failed(gif->Error);
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) != GIF_OK)
                Failed(gif->Error);
            PagePixels image = ReadFirstImage(gif.get(), transparent, progress);
            // giflib reads no further than the first image's last block.
            return {Narrowed(std::move(image)), 1 + ImagesFrom(bytes, std::ptrdiff_t(source.at)), std::nullopt}; // GIF states no resolution
        } else {
            Damaged("GIF"); // no image at all
        }
    }
}

} // namespace pdgconv::detail
