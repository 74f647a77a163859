// SPDX-License-Identifier: GPL-3.0-or-later
#include "png_writer.h"

#include "base/error.h"
#include "palette.h"
#include "raster_image.h"

#include <png.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

namespace pdgconv {
namespace {

extern "C" {

// Encodes a prepared page as a PNG in memory through libpng, and checks from a file's two ends
// whether it is such a PNG. EncodePng picks the header kind, palette and rows, then Compress
// drives libpng, whose output PngAppend adds to the result's vector. A libpng error jumps back
// into Compress, which returns false for EncodePng to turn into an exception. KindOf serves both
// directions, so the check accepts the same depth and colour type pairs that the encoder writes.
static void PngAppend(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + length);
    } catch (...) {
        // A C++ exception must not unwind through libpng's C frames, so a failed allocation leaves
        // by libpng's own error path.
        png_error(png, "out of memory");
    }
}

// Nothing to flush: the bytes are already in the vector.
static void PngFlush(png_structp) {}

// libpng requires that its error handler never return. The message is dropped, so the caller
// learns only that encoding failed.
static void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

static void PngWarning(png_structp, png_const_charp) {}

} // extern "C"

// The IHDR's bit depth and colour type of a form.
struct PngKind {
    int bitDepth, colourType;
};

// None for a form that has no PNG kind here, which EncodePng refuses and IsWholePngFile passes
// over.
std::optional<PngKind> KindOf(PageForm form)
{
    switch (form) {
    case PageForm::Monochrome: return PngKind{1, PNG_COLOR_TYPE_GRAY};
    case PageForm::Palette256:
    case PageForm::OwnPalette: return PngKind{8, PNG_COLOR_TYPE_PALETTE};
    case PageForm::Gray8: return PngKind{8, PNG_COLOR_TYPE_GRAY};
    case PageForm::Colour24: return PngKind{8, PNG_COLOR_TYPE_RGB};
    case PageForm::Colour32: break;
    }
    return std::nullopt;
}

// Owns libpng's structures; Compress holds every libpng call and no local
// with a destructor, so the long jumps are safe.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriter()
    {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (png)
            info = png_create_info_struct(png);
        if (!png || !info)
            throw Error("Out of system resources");
    }
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
    // A copy would destroy the same libpng structures twice.
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
};

// On false, `out` may already hold part of a file.
bool Compress(PngWriter& w, const PreparedPage& page, const PngKind& kind, const RowBand& rows,
              const png_color* palette, std::vector<std::uint8_t>& out)
{
    // Set before the other libpng calls, since an error in one of them lands here with a nonzero
    // value.
    if (setjmp(png_jmpbuf(w.png)))
        return false;
    png_set_write_fn(w.png, &out, PngAppend, PngFlush);
    png_set_compression_level(w.png, kPngCompressionLevel);
    png_set_IHDR(w.png, w.info, png_uint_32(page.Width()), png_uint_32(page.Height()), kind.bitDepth, kind.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(w.png, w.info, palette, 256);
    // Filters pay on rows of continuous tone only: a bilevel or palette
    // page's rows compress best as they are. Of the filters, "up" alone:
    // trying all five for each row took 1.4 times as long for 2% smaller files.
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE,
                   kind.colourType == PNG_COLOR_TYPE_RGB || page.Form() == PageForm::Gray8 ? PNG_FILTER_UP
                                                                                           : PNG_FILTER_NONE);
    // Dots per inch become dots per metre: 300 / 0.0254 rounds to 11811. Without a resolution the
    // chunk is left out.
    if (const std::optional<Resolution>& r = page.PageResolution())
        png_set_pHYs(w.png, w.info, png_uint_32(std::lround(r->x / 0.0254)), png_uint_32(std::lround(r->y / 0.0254)),
                     PNG_RESOLUTION_METER);
    // Writes the chunks that precede the pixels, so the header, palette and resolution must be set
    // by now.
    png_write_info(w.png, w.info);
    if (kind.colourType == PNG_COLOR_TYPE_RGB)
        png_set_bgr(w.png); // the rows are blue, green, red
    for (std::int32_t y = 0; y < rows.count; ++y)
        png_write_row(w.png, rows.Row(y));
    // Writes the closing IEND chunk that IsWholePngFile looks for.
    png_write_end(w.png, w.info);
    return true;
}

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// IEND carries no data, so its length, name and checksum are the same in every PNG.
constexpr std::array<std::uint8_t, 12> kEnd = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

} // namespace

// An empty page gives an empty file rather than an error; a form without a PNG kind throws.
EncodedFile EncodePng(PreparedPage page)
{
    EncodedFile file;
    if (page.IsEmpty())
        return file;
    const std::optional<PngKind> kind = KindOf(page.Form());
    if (!kind)
        throw Error("A PNG file is made from black and white, 256 colours, gray levels or 24-bit colour");
    // Filled for every form, but Compress reads it only for the palette kinds.
    std::array<png_color, 256> palette{};
    for (std::size_t i = 0; i < 256; ++i) {
        if (page.Form() == PageForm::OwnPalette) {
            const Argb c = page.OwnColours()[i];
            palette[i] = {png_byte(RedOf(c)), png_byte(GreenOf(c)), png_byte(BlueOf(c))};
        } else {
            palette[i] = {Palette256()[i].red, Palette256()[i].green, Palette256()[i].blue};
        }
    }
    // PNG stores its rows from the top down.
    const RowBand rows = page.WholeRows(RowOrder::TopFirst);
    PngWriter writer;
    if (!Compress(writer, page, *kind, rows, palette.data(), file.bytes))
        throw Error("Out of system resources");
    return file;
}

// Only the ends are read, so a file cut short is caught but damage to the pixel data between them
// is not.
bool IsWholePngFile(const std::string& path, PageForms forms)
{
    // The head is 29 bytes: signature 8, chunk length and name 8, IHDR data 13. That puts width at
    // 16, height at 20, bit depth at 24 and colour type at 25.
    const std::optional<FileEnds> file = ReadFileEnds(path, 8 + 8 + 13, kEnd.size());
    if (!file || file->head.size() < 8 + 8 + 13 || file->tail.size() < kEnd.size())
        return false;
    const std::vector<std::uint8_t>& h = file->head;
    const auto be32 = [&](std::size_t at) {
        // PNG numbers are big-endian. The casts keep a top byte of 128 or more from being shifted
        // into a signed int's sign bit.
        return std::uint32_t(h[at]) << 24 | std::uint32_t(h[at + 1]) << 16 | std::uint32_t(h[at + 2]) << 8 | h[at + 3];
    };
    bool ofAForm = false;
    for (PageForm form : kPageForms) {
        const std::optional<PngKind> kind = KindOf(form);
        // Depth and colour type must both match, as black and white and Gray8 differ in depth
        // alone. The two palette forms look the same here, so either one allows both.
        ofAForm = ofAForm || (kind && forms.Has(form) && h[24] == kind->bitDepth && h[25] == kind->colourType);
    }
    return ofAForm && std::equal(kSignature.begin(), kSignature.end(), h.begin()) && be32(8) == 13 &&
           std::memcmp(h.data() + 12, "IHDR", 4) == 0 && be32(16) > 0 && be32(20) > 0 &&
           std::equal(kEnd.begin(), kEnd.end(), file->tail.end() - kEnd.size());
}

} // namespace pdgconv
