// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf_writer.h"

#include "base/error.h"
#include "base/utf8.h"
#include "jpeg_writer.h"
#include "palette.h"
#include "pdf_document.h"
#include "pixel_rows.h"
#include "raster_image.h"
#include "tiff_writer.h"

#include <zlib.h>

#include <cstdio>
#include <limits>
#include <cstring>
#include <vector>

namespace pdgconv {
namespace {

// A page's image as the book holds it, before it has a place, as PdfPageOf
// and PdfPageAsCoded hand it on: the image's dictionary in PDF syntax (its
// colour space kOwnProfile where its ICC profile goes, or an array with it
// as base), the profile, the page's size in points and the matrix that
// draws the image on it, then the image's stream.
constexpr const char* kOwnProfile = "/PdgconvOwnProfile";
constexpr std::size_t kLongestHeader = 1 << 16; // a palette in hex and a few keys

struct PageLayoutText {
    std::string dictionary;
    std::vector<std::uint8_t> profile;
    double width = 0, height = 0; // in points
    double matrix[6] = {1, 0, 0, 1, 0, 0};
};

void PutLength(std::vector<std::uint8_t>& out, std::size_t n)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(n >> (8 * i)));
}

std::vector<std::uint8_t> PageBytes(const PageLayoutText& layout, std::span<const std::uint8_t> stream)
{
    // The stream's fingerprint, for the book's identifier: worked out here,
    // where pages are made on every processor, not over the whole book at its end.
    const auto length = uInt(std::min<std::size_t>(stream.size(), std::numeric_limits<uInt>::max()));
    const unsigned long crc = crc32(0, stream.data(), length), adler = adler32(1, stream.data(), length);
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, "%.4f %.4f %.6f %.6f %.6f %.6f %.4f %.4f %08lx%08lx%zx\n", layout.width,
                  layout.height, layout.matrix[0], layout.matrix[1], layout.matrix[2], layout.matrix[3],
                  layout.matrix[4], layout.matrix[5], crc, adler, stream.size());
    const std::string header = numbers + layout.dictionary;
    std::vector<std::uint8_t> out;
    out.reserve(8 + header.size() + layout.profile.size() + stream.size());
    PutLength(out, header.size());
    out.insert(out.end(), header.begin(), header.end());
    PutLength(out, layout.profile.size());
    out.insert(out.end(), layout.profile.begin(), layout.profile.end());
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// The parts of PageBytes' bytes; fails with the project error when they are no such page.
struct PageParts {
    std::string header;
    std::span<const std::uint8_t> profile, stream;
};
PageParts PartsOf(std::span<const std::uint8_t> bytes)
{
    const auto length = [&](std::size_t at) {
        if (at + 4 > bytes.size())
            throw Error("A page of the book was not encoded whole");
        return std::size_t(bytes[at]) | std::size_t(bytes[at + 1]) << 8 | std::size_t(bytes[at + 2]) << 16 |
               std::size_t(bytes[at + 3]) << 24;
    };
    const std::size_t header = length(0);
    if (header > kLongestHeader || 4 + header > bytes.size())
        throw Error("A page of the book was not encoded whole");
    const std::size_t profile = length(4 + header);
    if (profile > bytes.size() - 8 - header)
        throw Error("A page of the book was not encoded whole");
    PageParts parts;
    parts.header.assign(reinterpret_cast<const char*>(bytes.data()) + 4, header);
    parts.profile = bytes.subspan(8 + header, profile);
    parts.stream = bytes.subspan(8 + header + profile);
    if (parts.stream.empty())
        throw Error("A page of the book has no size");
    return parts;
}

// The page's size in points at its resolution, as the file states it or
// as book scans are; `across` and `down` are the upright page's pixels.
void SizePage(PageLayoutText& layout, std::int32_t across, std::int32_t down, const std::optional<Resolution>& resolution)
{
    const Resolution r = resolution.value_or(Resolution{kAssumedDotsPerInch, kAssumedDotsPerInch});
    layout.width = across / r.x * 72;
    layout.height = down / r.y * 72;
}

// The matrix that draws an image stored in `orientation` upright on a page
// of `width` by `height` points: the image's unit square, its first row at
// the top, turned and mirrored as the orientation says.
void DrawUpright(PageLayoutText& layout, int orientation)
{
    const double w = layout.width, h = layout.height;
    const double matrices[8][6] = {
        {w, 0, 0, h, 0, 0},   {-w, 0, 0, h, w, 0}, {-w, 0, 0, -h, w, h}, {w, 0, 0, -h, 0, h},
        {0, -h, -w, 0, w, h}, {0, -h, w, 0, 0, h}, {0, h, w, 0, 0, 0},   {0, h, -w, 0, w, 0},
    };
    const int at = orientation >= 1 && orientation <= 8 ? orientation - 1 : 0;
    std::copy(std::begin(matrices[at]), std::end(matrices[at]), layout.matrix);
}

std::string Hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (std::uint8_t b : bytes)
        out += {kDigits[b >> 4], kDigits[b & 15]};
    return out + ">";
}

std::string IndexedOver(const std::string& base, const std::vector<std::uint8_t>& rgb)
{
    return "[/Indexed " + base + " " + std::to_string(rgb.size() / 3 - 1) + " " + Hex(rgb) + "]";
}

std::string Dictionary(std::int32_t width, std::int32_t height, const std::string& colours, int bits,
                       const std::string& filter, const std::string& parms = {}, const std::string& extra = {})
{
    return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
           " /ColorSpace " + colours + " /BitsPerComponent " + std::to_string(bits) + " /Filter " + filter +
           (parms.empty() ? "" : " /DecodeParms " + parms) + extra + " >>";
}

std::string PngPredictors(int colours, int bits, std::int32_t columns)
{
    return "<< /Predictor 15 /Colors " + std::to_string(colours) + " /BitsPerComponent " + std::to_string(bits) +
           " /Columns " + std::to_string(columns) + " >>";
}

// A page's rows compressed with zlib as they are read, each as the PDF
// image holds it (indices, gray levels, or red, green, blue), those of
// continuous tone behind PNG's "up" filter, which pays on them as in PNG files.
std::vector<std::uint8_t> Flated(const PreparedPage& page, bool upFilter)
{
    z_stream z{};
    if (deflateInit(&z, 6) != Z_OK)
        throw Error("Out of system resources");
    std::vector<std::uint8_t> out, row, above;
    std::uint8_t chunk[65536];
    const bool colour = page.Form() == PageForm::Colour24;
    const std::size_t rowBytes = std::size_t(page.Width()) * (colour ? 3 : 1);
    row.resize(rowBytes + 1);
    above.assign(rowBytes, 0);
    const auto pump = [&](int flush) {
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            deflate(&z, flush);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (z.avail_out == 0);
    };
    page.ReadRows(RowOrder::TopFirst, [&](const RowBand& rows) {
        for (std::int32_t y = 0; y < rows.count; ++y) {
            const std::uint8_t* given = rows.Row(y);
            std::uint8_t* pixels = row.data() + 1;
            if (colour)
                SwapRedAndBlueRow(given, pixels, page.Width());
            else
                std::memcpy(pixels, given, rowBytes);
            if (upFilter) {
                row[0] = 2; // up
                for (std::size_t i = 0; i < rowBytes; ++i) {
                    const std::uint8_t value = pixels[i];
                    pixels[i] = std::uint8_t(value - above[i]);
                    above[i] = value;
                }
                z.next_in = row.data();
                z.avail_in = uInt(rowBytes + 1);
            } else {
                z.next_in = pixels;
                z.avail_in = uInt(rowBytes);
            }
            pump(Z_NO_FLUSH);
        }
    });
    pump(Z_FINISH);
    deflateEnd(&z);
    return out;
}

std::vector<std::uint8_t> RgbOf(const std::vector<Argb>& colours)
{
    std::vector<std::uint8_t> rgb;
    for (Argb c : colours)
        rgb.insert(rgb.end(), {std::uint8_t(RedOf(c)), std::uint8_t(GreenOf(c)), std::uint8_t(BlueOf(c))});
    return rgb;
}

// The device colour space of so many components.
std::string DeviceSpace(int components)
{
    return components == 1 ? "/DeviceGray" : components == 4 ? "/DeviceCMYK" : "/DeviceRGB";
}

// Whether the book's title is UTF-8 as it stands (a folder's name may be any bytes).
bool IsUtf8(const std::string& title)
{
    for (std::size_t at = 0; at < title.size();) {
        const std::size_t n = Utf8SequenceAt(title, at).length;
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

// Where each page's image lies in the spool, and how to place it.
using SpooledPage = PdfDocument::Page;

class PdfBook final : public BookWriter {
public:
    explicit PdfBook(std::string title) : title_(std::move(title)) {}

    void AddPage(BookPage page, SaveFile& file) override
    {
        if (page.width <= 0 || page.height <= 0 || page.bytes.empty())
            throw Error("A page of a book has no size");
        const PageParts parts = PartsOf(page.bytes);
        // The pages wait beside the book, on its disk, not in memory.
        if (!spool_)
            spool_ = std::make_unique<SaveFile>(file.Place());
        SpooledPage spooled{parts.header, Spool(parts.stream), -1};
        if (!parts.profile.empty())
            spooled.profile = SpoolProfile(parts.profile);
        pages_.push_back(std::move(spooled));
    }

    void Finish(SaveFile& file) override
    {
        if (pages_.empty())
            throw Error("A book has no pages");
        const PdfDocumentModule& module = LoadedPdfDocumentModule();
        PdfDocument document;
        document.title = title_;
        document.titleIsUtf8 = IsUtf8(title_);
        document.pages = std::move(pages_); // the book is written once
        document.profiles = profiles_;
        const SaveFile* spool = spool_.get();
        document.read = [spool](std::uint64_t offset, std::span<std::uint8_t> out) {
            return spool->ReadAt(offset, out) == out.size();
        };
        document.write = [&file](std::span<const std::uint8_t> bytes) { file.Write(bytes); };
        const std::string failure = module.write(document);
        if (!failure.empty())
            throw Error(failure);
    }

private:
    Spooled Spool(std::span<const std::uint8_t> bytes)
    {
        const Spooled at{spooled_, bytes.size()};
        spool_->WriteAt(spooled_, bytes);
        spooled_ += bytes.size();
        return at;
    }

    std::vector<std::uint8_t> ReadBack(const Spooled& at) const
    {
        std::vector<std::uint8_t> bytes(at.length);
        if (spool_->ReadAt(at.offset, bytes) != bytes.size())
            throw Error("Stream write error: the book's pages cannot be read back");
        return bytes;
    }

    // A profile goes into the book once, however many pages have it: its
    // index among the book's.
    int SpoolProfile(std::span<const std::uint8_t> profile)
    {
        if (profile.size() < 128)
            throw Error("A page of the book was not encoded whole");
        const std::string_view space(reinterpret_cast<const char*>(profile.data()) + 16, 4);
        const int components = space == "GRAY" ? 1 : space == "CMYK" ? 4 : 3;
        std::vector<std::uint8_t> packed(compressBound(uLong(profile.size())));
        uLongf packedLength = uLongf(packed.size());
        if (compress2(packed.data(), &packedLength, profile.data(), uLong(profile.size()), 9) != Z_OK)
            throw Error("Out of system resources");
        packed.resize(packedLength);
        const std::size_t hash = std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size()));
        for (std::size_t i = 0; i < profiles_.size(); ++i)
            if (profileHashes_[i] == hash && profiles_[i].bytes.length == packed.size() &&
                ReadBack(profiles_[i].bytes) == packed)
                return int(i);
        profiles_.push_back({Spool(packed), components});
        profileHashes_.push_back(hash);
        return int(profiles_.size() - 1);
    }

    std::string title_;
    std::unique_ptr<SaveFile> spool_; // never committed: it goes with the writer
    std::uint64_t spooled_ = 0;
    std::vector<SpooledPage> pages_;
    std::vector<PdfDocument::Profile> profiles_;
    std::vector<std::size_t> profileHashes_; // of each profile's bytes
};

// The kind a decoded page is of, for the writers that say it.
PageForm KindOf(const PagePixels& page)
{
    switch (page.Layout()) {
    case PixelLayout::Mono: return PageForm::Monochrome;
    case PixelLayout::Gray8: return PageForm::Gray8;
    case PixelLayout::Indexed8: return PageForm::OwnPalette;
    default: return PageForm::Colour24;
    }
}

// Whether an ICC profile describes colours of so many components.
bool ProfileFits(const std::vector<std::uint8_t>& profile, int components)
{
    if (profile.size() < 128)
        return false;
    const std::string_view space(reinterpret_cast<const char*>(profile.data()) + 16, 4);
    return (components == 1 && space == "GRAY") || (components == 3 && space == "RGB ") ||
           (components == 4 && space == "CMYK");
}

} // namespace

BookPage PdfPageOf(PreparedPage page, std::optional<std::uint8_t> jpegQuality)
{
    if (page.IsEmpty())
        throw Error("A page of a book has no size");
    const std::int32_t w = page.Width(), h = page.Height();
    BookPage encoded{jpegQuality ? PageForm::Gray8 : page.Form(), w, h, page.PageResolution(), {}};
    PageLayoutText layout;
    SizePage(layout, w, h, page.PageResolution());
    DrawUpright(layout, 1);
    std::vector<std::uint8_t> stream;
    if (jpegQuality) {
        layout.dictionary = Dictionary(w, h, "/DeviceGray", 8, "/DCTDecode");
        stream = EncodeJpeg(std::move(page), *jpegQuality).bytes;
    } else if (page.Form() == PageForm::Monochrome) {
        layout.dictionary = Dictionary(w, h, "/DeviceGray", 1, "/CCITTFaxDecode",
                                       "<< /K -1 /Columns " + std::to_string(w) + " /Rows " + std::to_string(h) + " >>");
        stream = Group4Of(std::move(page));
    } else if (page.Form() == PageForm::Palette256 || page.Form() == PageForm::OwnPalette) {
        std::vector<std::uint8_t> rgb;
        if (page.Form() == PageForm::OwnPalette)
            rgb = RgbOf(page.OwnColours());
        else
            for (const ColorEntry& c : Palette256())
                rgb.insert(rgb.end(), {c.red, c.green, c.blue});
        layout.dictionary = Dictionary(w, h, IndexedOver("/DeviceRGB", rgb), 8, "/FlateDecode");
        stream = Flated(page, false);
    } else if (page.Form() == PageForm::Gray8 || page.Form() == PageForm::Colour24) {
        const int colours = page.Form() == PageForm::Gray8 ? 1 : 3;
        layout.dictionary = Dictionary(w, h, DeviceSpace(colours), 8, "/FlateDecode", PngPredictors(colours, 8, w));
        stream = Flated(page, true);
    } else {
        throw Error("A PDF page is made from black and white, 256 colours, gray levels, 24-bit colour or a JPEG file");
    }
    encoded.bytes = PageBytes(layout, stream);
    return encoded;
}

std::optional<BookPage> PdfPageAsCoded(const CodedImage& image, const PagePixels& decoded,
                                       const std::optional<Resolution>& resolution)
{
    const bool turned = image.orientation >= 5 && image.orientation <= 8;
    if (image.width <= 0 || image.height <= 0 || image.bytes.empty() ||
        (turned ? image.height : image.width) != decoded.Width() || (turned ? image.width : image.height) != decoded.Height())
        return std::nullopt;
    const std::int32_t w = image.width, h = image.height;
    PageLayoutText layout;
    SizePage(layout, decoded.Width(), decoded.Height(), resolution);
    DrawUpright(layout, image.orientation);
    const int colours = image.coding == CodedImage::Coding::Png && !image.palette.empty() ? 3 : image.components;
    const bool profiled = !image.iccProfile.empty() && ProfileFits(image.iccProfile, colours);
    if (profiled)
        layout.profile = image.iccProfile;
    const std::string space = profiled ? kOwnProfile : DeviceSpace(colours);
    std::string decode;
    if (image.inverted) {
        decode = " /Decode [";
        for (int i = 0; i < image.components; ++i)
            decode += i == 0 ? "1 0" : " 1 0";
        decode += "]";
    }
    switch (image.coding) {
    case CodedImage::Coding::Jpeg:
        if (image.components != 1 && image.components != 3 && image.components != 4)
            return std::nullopt;
        layout.dictionary = Dictionary(w, h, space, 8, "/DCTDecode",
                                       image.components == 1 ? ""
                                                             : "<< /ColorTransform " + std::to_string(image.colourTransform) + " >>",
                                       decode);
        break;
    case CodedImage::Coding::Fax:
        if (image.components != 1 || image.bitsPerComponent != 1)
            return std::nullopt;
        layout.profile.clear();
        layout.dictionary =
            Dictionary(w, h, "/DeviceGray", 1, "/CCITTFaxDecode",
                       "<< /K " + std::to_string(image.faxK) + " /Columns " + std::to_string(w) + " /Rows " +
                           std::to_string(h) + (image.faxByteAligned ? " /EncodedByteAlign true" : "") +
                           " /EndOfBlock false >>",
                       decode);
        break;
    case CodedImage::Coding::Png: {
        const int bits = image.bitsPerComponent;
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
            return std::nullopt;
        if (!image.palette.empty()) {
            if (image.palette.size() > 256 || image.components != 1)
                return std::nullopt;
            layout.dictionary = Dictionary(w, h, IndexedOver(space, RgbOf(image.palette)), bits, "/FlateDecode",
                                           PngPredictors(1, bits, w));
        } else {
            if (image.components != 1 && !(image.components == 3 && bits == 8))
                return std::nullopt;
            layout.dictionary = Dictionary(w, h, space, bits, "/FlateDecode", PngPredictors(image.components, bits, w));
        }
        break;
    }
    }
    BookPage page{KindOf(decoded), decoded.Width(), decoded.Height(), resolution, {}};
    page.bytes = PageBytes(layout, image.bytes);
    return page;
}

std::unique_ptr<BookWriter> OpenPdfBook(const std::string& title) { return std::make_unique<PdfBook>(title); }

bool IsWholePdfFile(const std::string& path, PdfImages images, PageForms forms, std::size_t pages)
{
    return LoadedPdfDocumentModule().isWhole(path, images, forms, pages);
}

} // namespace pdgconv
