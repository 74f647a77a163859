// SPDX-License-Identifier: GPL-3.0-or-later
// RasterImage::SaveBmp: the BMP file with the 40-byte info header, the
// colour table where the depth has one, and the rows bottom row first.

#include "bmp_writer.h"

#include "base/error.h"
#include "page_composition.h"
#include "raster_image.h"
#include "save_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <limits>
#include <vector>

namespace pdgconv {
namespace {

// Writes pages as uncompressed BMP files and tells whether a file on disk is such a page.
// BmpHeaders builds all that precedes the pixel array, and saving, encoding and checking go
// through it, so what is written and what is recognised agree byte for byte. SaveBmp writes
// headers and pixels at once, while EncodeBmp returns the headers as bytes and leaves the rows to
// a PreparedRows body, which produces them when its WriteTo is called. BmpRowStride gives the row
// length both for the sizes in the headers and for the rows written.
constexpr std::uint32_t kHeadersSize = 14 + 40;

// Low byte first, as BMP stores its numbers; bits above the sixteenth are dropped, so 300 (0x012C)
// goes out as 2C 01.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// These counts must agree with the tables TableOf returns, or BmpFileSize would differ from the
// size BmpHeaders states.
std::uint64_t ColorTableEntries(PixelDepth depth)
{
    switch (depth) {
    case PixelDepth::DepthMonochrome: return 2;
    case PixelDepth::Depth256Color: return 256;
    case PixelDepth::Depth24Bit: return 0;
    }
    return 0;
}

// The file's pixel array as the page hands its rows over: written as they
// are where they lie as the file holds them (a composed page's), else
// copied a band at a time with the file's padding.
class PreparedRows final : public FileBody {
public:
    explicit PreparedRows(PreparedPage page) : page_(std::move(page)) {}

    void WriteTo(SaveFile& file) const override
    {
        const std::size_t stride = BmpRowStride(page_.Width(), BitsPerPixel(page_.Form()));
        // Bytes of a row that carry pixels, rounded up from bits: 10 pixels at 1 bit take (10 + 7)
        // / 8 = 2, and the rest of the 4-byte stride is padding.
        const std::size_t rowBytes = (std::size_t(page_.Width()) * std::size_t(BitsPerPixel(page_.Form())) + 7) / 8;
        PixelBuffer band;
        page_.ReadRows(RowOrder::BottomFirst, [&](const RowBand& rows) {
            // Only rows that follow each other in memory at exactly the file's stride can go out
            // in one write; a negative step or another length takes the copy below.
            if (rows.step == std::ptrdiff_t(stride)) {
                file.Write({rows.first, std::size_t(rows.count) * stride});
                return;
            }
            for (std::int32_t done = 0; done < rows.count;) {
                const std::int32_t count = std::min(kBandRows, rows.count - done);
                if (band.empty())
                    band = AllocatePixels(std::uint64_t(std::min(kBandRows, rows.count)) * stride);
                for (std::int32_t i = 0; i < count; ++i) {
                    std::uint8_t* row = band.data() + std::size_t(i) * stride;
                    std::memcpy(row, rows.Row(done + i), rowBytes);
                    // Without this the padding would put whatever the band's memory held into the
                    // file.
                    std::memset(row + rowBytes, 0, stride - rowBytes);
                }
                file.Write({band.data(), std::size_t(count) * stride});
                done += count;
            }
        });
    }

private:
    PreparedPage page_;
};

} // namespace

// For 3 by 2 pixels at 24 bits this is 54 + 0 + 12 * 2 = 78. The result can exceed the file's
// 32-bit size field; it is BmpHeaders that refuses such a page.
std::uint64_t BmpFileSize(std::int64_t width, std::int64_t height, PixelDepth depth)
{
    return kHeadersSize + 4 * ColorTableEntries(depth) + BmpRowStride(width, BitsPerPixel(depth)) * std::uint64_t(height);
}

namespace {

// The colour table a form's file holds: its depth's, the gray ramp, or the page's own.
std::vector<ColorEntry> TableOf(PageForm form, const std::vector<Argb>& ownColours)
{
    std::vector<ColorEntry> table;
    if (const std::optional<PixelDepth> depth = DepthOf(form)) {
        // An image given a depth but no size supplies that depth's fixed table; the entries are
        // copied out because the image ends with this block.
        RasterImage empty;
        empty.SetDepth(*depth);
        const auto fixed = empty.ColorTable();
        table.assign(fixed.begin(), fixed.end());
    } else if (form == PageForm::Gray8) {
        for (int i = 0; i < 256; ++i)
            table.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    } else if (form == PageForm::OwnPalette) {
        for (Argb c : ownColours)
            table.push_back({std::uint8_t(BlueOf(c)), std::uint8_t(GreenOf(c)), std::uint8_t(RedOf(c)), 0});
    } else {
        throw Error("A BMP file is made from black and white, 256 colours, gray levels or 24-bit colour");
    }
    return table;
}

} // namespace

std::vector<std::uint8_t> BmpHeaders(std::int32_t width, std::int32_t height, PageForm form,
                                     const std::vector<Argb>& ownColours)
{
    const int bits = BitsPerPixel(form);
    const std::vector<ColorEntry> table = TableOf(form, ownColours);
    const std::uint64_t imageSize = BmpRowStride(width, bits) * std::uint64_t(height);
    // The table lies between headers and pixels: 54 + 4 * 2 = 62 for black and white, 54 + 4 * 256
    // = 1078 for a full table, 54 for 24-bit colour.
    const std::uint64_t pixelOffset = kHeadersSize + 4 * std::uint64_t(table.size());
    const std::uint64_t fileSize = pixelOffset + imageSize;
    // Must come before the casts below, which would cut larger sizes to their low 32 bits.
    if (fileSize > std::numeric_limits<std::uint32_t>::max())
        throw Error("The page is too large for a BMP file");

    std::vector<std::uint8_t> head;
    head.reserve(std::size_t(pixelOffset));
    head.push_back('B');
    head.push_back('M');
    Put32(head, std::uint32_t(fileSize));
    Put16(head, 0); // bfReserved1
    Put16(head, 0); // bfReserved2
    Put32(head, std::uint32_t(pixelOffset));
    Put32(head, 40); // biSize
    Put32(head, std::uint32_t(width));
    Put32(head, std::uint32_t(height)); // positive: bottom row first
    Put16(head, 1);                      // biPlanes
    Put16(head, std::uint32_t(bits));
    Put32(head, 0); // biCompression: none
    Put32(head, std::uint32_t(imageSize));
    Put32(head, 0); // biXPelsPerMeter
    Put32(head, 0); // biYPelsPerMeter
    Put32(head, std::uint32_t(table.size()));
    Put32(head, 0); // biClrImportant
    for (const ColorEntry& c : table) {
        head.push_back(c.blue);
        head.push_back(c.green);
        head.push_back(c.red);
        head.push_back(0);
    }
    return head;
}

std::vector<std::uint8_t> BmpHeaders(std::int32_t width, std::int32_t height, PixelDepth depth)
{
    return BmpHeaders(width, height, FormOf(depth));
}

// Rebuilds the headers for the size the file states, in each allowed form, and compares them and
// the file's length; the pixels themselves are not compared.
bool IsWholeBmpFile(const std::string& path, PageForms forms)
{
    const std::optional<FileEnds> file = ReadFileEnds(path, kHeadersSize + 4 * 256, 0);
    // The reads at offsets 18 and 22 rely on these 54 bytes being there.
    if (!file || file->head.size() < kHeadersSize)
        return false;
    const auto le32 = [&](std::size_t at) {
        return std::int32_t(std::uint32_t(file->head[at]) | std::uint32_t(file->head[at + 1]) << 8 |
                            std::uint32_t(file->head[at + 2]) << 16 | std::uint32_t(file->head[at + 3]) << 24);
    };
    const std::int32_t width = le32(18), height = le32(22);
    // Keeps a negative height from turning into a huge unsigned one in the size computed below.
    if (width <= 0 || height <= 0)
        return false;
    for (PageForm form : {PageForm::Monochrome, PageForm::Palette256, PageForm::Gray8, PageForm::Colour24}) {
        if (!forms.Has(form))
            continue;
        try {
            const std::vector<std::uint8_t> expected = BmpHeaders(width, height, form);
            // Palette256 and Gray8 give equal lengths, so the table bytes tell them apart. The
            // head's length is tested before std::equal, which would otherwise read past a short
            // head.
            if (expected.size() + BmpRowStride(width, BitsPerPixel(form)) * std::uint64_t(height) == file->size &&
                file->head.size() >= expected.size() && std::equal(expected.begin(), expected.end(), file->head.begin()))
                return true;
        } catch (const Error&) {
            return false; // too large to be one of ours
        }
    }
    return false;
}

void RasterImage::SaveBmp(const std::string& path) const
{
    SaveFile file(path);
    if (!IsEmpty()) {
        file.Write(BmpHeaders(width_, height_, *depth_));
        file.Write(pixels_); // already the file's pixel array
    }
    // An exception above skips this step; an empty image commits a file to which nothing was
    // written.
    file.Commit();
}

EncodedFile EncodeBmp(PreparedPage page)
{
    EncodedFile file;
    if (page.IsEmpty())
        return file;
    if (page.Form() == PageForm::Colour32)
        throw Error("A BMP file is made from black and white, 256 colours, gray levels or 24-bit colour");
    // The page must be read here, before the next statement moves it into the body.
    file.bytes = BmpHeaders(page.Width(), page.Height(), page.Form(), page.OwnColours());
    file.body = std::make_unique<PreparedRows>(std::move(page));
    return file;
}

EncodedFile RasterImage::EncodeBmp() &&
{
    RasterImage page = std::move(*this);
    // Leaves this image empty in both pixels and size, whatever the move left behind.
    pixels_.clear();
    width_ = height_ = 0;
    // Qualified because the plain name would find this member function instead of the free one.
    return pdgconv::EncodeBmp(PreparedPage(std::move(page)));
}

} // namespace pdgconv
