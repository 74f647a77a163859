// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg_writer.h"

#include "base/error.h"
#include "prepared_page.h"
#include "pixel_depth.h"
#include "raster_image.h"
#include "save_file.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "jpeg_errors.h"

#include <jerror.h>

namespace pdgconv {
namespace {

// The first buffer holds a page's file at one byte for two pixels, and the
// whole file of a small page: zeroing 256 KiB for a file of a few hundred
// bytes was a tenth of the cost of a tiny page.
constexpr std::size_t kLeastBufferSize = 4 * 1024;
constexpr std::size_t kMostFirstBufferSize = 256 * 1024;

std::size_t FirstBufferSize(std::uint64_t pixels)
{
    return std::size_t(std::clamp<std::uint64_t>(pixels / 2, kLeastBufferSize, kMostFirstBufferSize));
}

struct MemoryDestination {
    jpeg_destination_mgr manager{};
    std::vector<std::uint8_t>* buffer = nullptr;
    std::size_t firstSize = kMostFirstBufferSize;
    bool outOfMemory = false;
};

// Never throws: the callback runs inside libjpeg's C frames.
bool GrowBuffer(std::vector<std::uint8_t>& buffer, std::size_t firstSize) noexcept
{
    try {
        buffer.resize(buffer.empty() ? firstSize : buffer.size() * 2);
        return true;
    } catch (...) {
        return false;
    }
}

extern "C" {

static void InitDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    if (!GrowBuffer(*dest->buffer, dest->firstSize)) {
        dest->outOfMemory = true;
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    }
    dest->manager.next_output_byte = dest->buffer->data();
    dest->manager.free_in_buffer = dest->buffer->size();
}

// libjpeg calls this when the whole window is full.
static boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    const std::size_t used = dest->buffer->size();
    if (!GrowBuffer(*dest->buffer, dest->firstSize)) {
        dest->outOfMemory = true;
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    }
    dest->manager.next_output_byte = dest->buffer->data() + used;
    dest->manager.free_in_buffer = dest->buffer->size() - used;
    return TRUE;
}

static void TermDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->buffer->resize(dest->buffer->size() - dest->manager.free_in_buffer); // shrinking cannot throw
}

} // extern "C"

// The rows a page hands libjpeg, top row first: blue, green, red pixels,
// or gray levels, `step` bytes apart (less than 0 for rows stored bottom
// first).
struct JpegRows {
    JDIMENSION width = 0, height = 0;
    int bytesPerPixel = 3; // 1 gray, 3 blue green red, 4 blue green red unused
    const std::uint8_t* top = nullptr;
    std::ptrdiff_t step = 0;
};

// Every libjpeg call lives here. Its locals have no destructors, so leaving
// through longjmp is safe; it returns 0 or the library's message code.
// `swapRow` holds one row for a libjpeg that takes red first.
int Compress(const JpegRows& rows, std::uint8_t quality, MemoryDestination& dest, JpegErrors& errors,
             std::uint8_t* swapRow)
{
    jpeg_compress_struct cinfo{};
    cinfo.err = InstallJpegErrors(errors, false);
    if (setjmp(errors.jump)) {
        const int code = errors.manager.msg_code;
        jpeg_destroy_compress(&cinfo);
        return code != 0 ? code : -1;
    }

    jpeg_create_compress(&cinfo);
    dest.manager.init_destination = InitDestination;
    dest.manager.empty_output_buffer = EmptyOutputBuffer;
    dest.manager.term_destination = TermDestination;
    cinfo.dest = &dest.manager;

    cinfo.image_width = rows.width;
    cinfo.image_height = rows.height;
    const bool gray = rows.bytesPerPixel == 1;
#ifdef JCS_EXTENSIONS
    // The rows' own order: no reordering.
    cinfo.input_components = rows.bytesPerPixel;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : rows.bytesPerPixel == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
#else
    cinfo.input_components = gray ? 1 : 3;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
#endif
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_start_compress(&cinfo, TRUE);

    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t* given = rows.top + std::ptrdiff_t(cinfo.next_scanline) * rows.step;
        JSAMPROW row = const_cast<JSAMPROW>(given);
#ifndef JCS_EXTENSIONS
        if (!gray) {
            const std::size_t n = std::size_t(rows.bytesPerPixel);
            for (JDIMENSION x = 0; x < cinfo.image_width; ++x) {
                swapRow[3 * x] = given[n * x + 2];
                swapRow[3 * x + 1] = given[n * x + 1];
                swapRow[3 * x + 2] = given[n * x];
            }
            row = swapRow;
        }
#else
        (void)swapRow;
#endif
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

// The compressed file, or throws.
EncodedFile CompressRows(const JpegRows& rows, std::uint8_t quality)
{
    EncodedFile file;
    std::vector<std::uint8_t> swapRow;
#ifndef JCS_EXTENSIONS
    swapRow.resize(std::size_t(rows.width) * 3);
#endif
    MemoryDestination dest;
    dest.buffer = &file.bytes;
    dest.firstSize = FirstBufferSize(std::uint64_t(rows.width) * rows.height);
    JpegErrors errors;
    const int code = Compress(rows, quality, dest, errors, swapRow.data());
    if (dest.outOfMemory)
        throw Error("Out of memory while expanding memory stream");
    if (code == JERR_OUT_OF_MEMORY)
        throw Error("Out of memory");
    if (code != 0)
        throw Error("JPEG error #" + std::to_string(code));
    return file;
}

} // namespace

namespace {

// The bytes from the start of a JPEG file to the end of its first scan
// header, and where its baseline frame's size is; none if it has no such.
struct JpegHeader {
    std::vector<std::uint8_t> bytes;
    std::size_t frameSize = 0; // of the height and width fields
};

std::optional<JpegHeader> HeaderOf(const std::vector<std::uint8_t>& file)
{
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8)
        return std::nullopt;
    JpegHeader header;
    for (std::size_t at = 2; at + 4 <= file.size();) {
        if (file[at] != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = file[at + 1];
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        if (length < 2 || at + 2 + length > file.size())
            return std::nullopt;
        if (marker == 0xC0 && length >= 8)
            header.frameSize = at + 5;
        at += 2 + length;
        if (marker == 0xDA) {
            if (header.frameSize == 0)
                return std::nullopt;
            header.bytes.assign(file.begin(), file.begin() + std::ptrdiff_t(at));
            return header;
        }
    }
    return std::nullopt;
}

} // namespace

bool IsWholeJpegFile(const std::string& path, std::uint8_t quality)
{
    std::optional<FileEnds> file = ReadFileEnds(path, 64 << 10, 2);
    if (!file || file->tail != std::vector<std::uint8_t>{0xFF, 0xD9})
        return false;
    std::optional<JpegHeader> got = HeaderOf(file->head);
    // The writer's own header at this quality, for a small page: the same
    // bytes but for the frame's size.
    const std::vector<std::uint8_t> gray(8 * 8, 128);
    const std::optional<JpegHeader> expected =
        HeaderOf(CompressRows({8, 8, 1, gray.data(), 8}, quality).bytes);
    if (!got || !expected || got->bytes.size() != expected->bytes.size() || got->frameSize != expected->frameSize)
        return false;
    const auto sizeField = got->bytes.begin() + std::ptrdiff_t(got->frameSize);
    if (std::all_of(sizeField, sizeField + 2, [](std::uint8_t b) { return b == 0; }) ||
        std::all_of(sizeField + 2, sizeField + 4, [](std::uint8_t b) { return b == 0; }))
        return false; // no height or no width
    std::copy_n(expected->bytes.begin() + std::ptrdiff_t(expected->frameSize), 4, sizeField);
    return got->bytes == expected->bytes;
}

EncodedFile EncodeJpeg(const RasterImage& page, std::uint8_t quality)
{
    if (page.IsEmpty())
        return {};
    // The page is already 24-bit whenever the program writes a JPEG; only
    // another depth needs a converted copy.
    std::optional<RasterImage> converted;
    if (page.Depth() != PixelDepth::Depth24Bit) {
        converted = page;
        converted->SetDepth(PixelDepth::Depth24Bit);
    }
    const RasterImage& image = converted ? *converted : page;
    const std::size_t stride = image.RowStride();
    // Rows are stored bottom first; libjpeg wants the top row first.
    return CompressRows({JDIMENSION(image.Width()), JDIMENSION(image.Height()), 3,
                         image.Pixels().data() + std::size_t(image.Height() - 1) * stride, -std::ptrdiff_t(stride)},
                        quality);
}

EncodedFile EncodeJpeg(PreparedPage page, std::uint8_t quality)
{
    if (page.IsEmpty())
        return {};
    int bytesPerPixel = 0;
    switch (page.Form()) {
    case PageForm::Gray8: bytesPerPixel = 1; break;
    case PageForm::Colour24: bytesPerPixel = 3; break;
    case PageForm::Colour32: bytesPerPixel = 4; break;
    case PageForm::Monochrome:
    case PageForm::Palette256:
    case PageForm::OwnPalette: throw Error("A JPEG file is made from gray levels or colours");
    }
    const RowBand rows = page.WholeRows(RowOrder::TopFirst);
    return CompressRows({JDIMENSION(page.Width()), JDIMENSION(page.Height()), bytesPerPixel, rows.first, rows.step},
                        quality);
}

void WriteJpegFile(const RasterImage& page, const std::string& path, std::uint8_t quality)
{
    SaveWhole(path, [&] { return EncodeJpeg(page, quality); });
}

} // namespace pdgconv
