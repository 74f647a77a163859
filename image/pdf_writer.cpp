// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf_writer.h"

// qpdf 11 asks its users to say they use no PointerHolder.
#define POINTERHOLDER_TRANSITION 4

#include "base/error.h"
#include "base/utf8.h"
#include "jpeg_writer.h"
#include "palette.h"
#include "pixel_rows.h"
#include "raster_image.h"
#include "tiff_writer.h"

#include <map>
#include <cmath>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include <cstdio>
#include <sys/stat.h>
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
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, "%.4f %.4f %.6f %.6f %.6f %.6f %.4f %.4f\n", layout.width, layout.height,
                  layout.matrix[0], layout.matrix[1], layout.matrix[2], layout.matrix[3], layout.matrix[4],
                  layout.matrix[5]);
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

// The book's title as a PDF text string: UTF-8 where the folder's name is,
// its bytes otherwise.
QPDFObjectHandle TitleOf(const std::string& title)
{
    for (std::size_t at = 0; at < title.size();) {
        const std::size_t n = Utf8SequenceAt(title, at).length;
        if (n == 0)
            return QPDFObjectHandle::newString(title);
        at += n;
    }
    return QPDFObjectHandle::newUnicodeString(title);
}

// Hands the document's bytes to the file being saved.
class ToSaveFile final : public Pipeline {
public:
    explicit ToSaveFile(SaveFile& file) : Pipeline("saved file", nullptr), file_(file) {}
    void write(unsigned char const* data, size_t length) override { file_.Write({data, length}); }
    void finish() override {}

private:
    SaveFile& file_;
};

// Where a run of bytes lies in the spool.
struct Spooled {
    std::uint64_t offset = 0;
    std::size_t length = 0;
};

// Where each page's image lies in the spool, and how to place it.
struct SpooledPage {
    std::string header;
    Spooled image;
    std::optional<Spooled> profile; // compressed, shared by the pages that have the same
    int profileComponents = 0;
};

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
        SpooledPage spooled{parts.header, Spool(parts.stream), std::nullopt, 0};
        if (!parts.profile.empty())
            spooled.profile = SpoolProfile(parts.profile), spooled.profileComponents = ComponentsOf(parts.profile);
        pages_.push_back(std::move(spooled));
    }

    void Finish(SaveFile& file) override
    {
        if (pages_.empty())
            throw Error("A book has no pages");
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper document(pdf);
        std::map<std::uint64_t, QPDFObjectHandle> profiles; // by their place in the spool
        for (const SpooledPage& p : pages_) {
            double size[2] = {}, matrix[6] = {};
            int used = 0;
            if (std::sscanf(p.header.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf%n", &size[0], &size[1], &matrix[0],
                            &matrix[1], &matrix[2], &matrix[3], &matrix[4], &matrix[5], &used) != 8)
                throw Error("A page of the book was not encoded whole");
            QPDFObjectHandle dict = QPDFObjectHandle::parse(p.header.substr(std::size_t(used)));
            if (!dict.isDictionary())
                throw Error("A page of the book was not encoded whole");
            if (p.profile) {
                QPDFObjectHandle& profile = profiles[p.profile->offset];
                if (!profile.isInitialized())
                    profile = ProfileStream(pdf, *p.profile, p.profileComponents);
                QPDFObjectHandle iccBased = QPDFObjectHandle::newArray();
                iccBased.appendItem(QPDFObjectHandle::newName("/ICCBased"));
                iccBased.appendItem(profile);
                QPDFObjectHandle colours = dict.getKey("/ColorSpace");
                if (colours.isNameAndEquals(kOwnProfile))
                    dict.replaceKey("/ColorSpace", iccBased);
                else if (colours.isArray() && colours.getArrayNItems() > 1 && colours.getArrayItem(1).isNameAndEquals(kOwnProfile))
                    colours.setArrayItem(1, iccBased);
            }
            QPDFObjectHandle filter = dict.getKey("/Filter"), parms = dict.getKey("/DecodeParms");
            dict.removeKey("/Filter");
            dict.removeKey("/DecodeParms");
            QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
            image.replaceDict(dict);
            image.replaceStreamData(Provider(p.image), filter, parms.isInitialized() ? parms : QPDFObjectHandle::newNull());
            char content[256];
            std::snprintf(content, sizeof content, "q %.6f %.6f %.6f %.6f %.6f %.6f cm /Im0 Do Q", matrix[0], matrix[1],
                          matrix[2], matrix[3], matrix[4], matrix[5]);
            char box[96];
            std::snprintf(box, sizeof box, "[0 0 %.4f %.4f]", size[0], size[1]);
            QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Page /MediaBox " + std::string(box) + " /Resources << /XObject << >> >> >>"));
            page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, std::string(content)));
            document.addPage(page, false);
        }
        QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        info.replaceKey("/Title", TitleOf(title_));
        info.replaceKey("/Producer", QPDFObjectHandle::newString("pdgconv"));
        pdf.getTrailer().replaceKey("/Info", info);
        ToSaveFile out(file);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&out);
        writer.setStreamDataMode(qpdf_s_preserve); // the images as encoded, never again
        writer.setDeterministicID(true);
        writer.write();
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

    // A profile goes into the book once, however many pages have it.
    Spooled SpoolProfile(std::span<const std::uint8_t> profile)
    {
        std::vector<std::uint8_t> packed(compressBound(uLong(profile.size())));
        uLongf packedLength = uLongf(packed.size());
        if (compress2(packed.data(), &packedLength, profile.data(), uLong(profile.size()), 9) != Z_OK)
            throw Error("Out of system resources");
        packed.resize(packedLength);
        const std::string key(packed.begin(), packed.end());
        const std::size_t hash = std::hash<std::string>()(key);
        for (const auto& [h, at] : profileList_)
            if (h == hash && at.length == packed.size() && ReadBack(at) == packed)
                return at;
        const Spooled at = Spool(packed);
        profileList_.emplace_back(hash, at);
        return at;
    }

    static int ComponentsOf(std::span<const std::uint8_t> profile)
    {
        if (profile.size() < 128)
            throw Error("A page of the book was not encoded whole");
        const std::string_view space(reinterpret_cast<const char*>(profile.data()) + 16, 4);
        return space == "GRAY" ? 1 : space == "CMYK" ? 4 : 3;
    }

    QPDFObjectHandle ProfileStream(QPDF& pdf, const Spooled& at, int components) const
    {
        QPDFObjectHandle profile = QPDFObjectHandle::newStream(&pdf);
        profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(components));
        profile.getDict().replaceKey("/Alternate", QPDFObjectHandle::newName(DeviceSpace(components)));
        profile.replaceStreamData(Provider(at), QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        return profile;
    }

    std::function<void(Pipeline*)> Provider(const Spooled& at) const
    {
        const SaveFile* spool = spool_.get();
        return [spool, at](Pipeline* out) {
            std::vector<unsigned char> bytes(at.length);
            if (spool->ReadAt(at.offset, bytes) != bytes.size())
                throw Error("Stream write error: the book's pages cannot be read back");
            out->write(bytes.data(), bytes.size());
            out->finish();
        };
    }

    std::string title_;
    std::unique_ptr<SaveFile> spool_; // never committed: it goes with the writer
    std::uint64_t spooled_ = 0;
    std::vector<SpooledPage> pages_;
    std::vector<std::pair<std::size_t, Spooled>> profileList_;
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
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(false); // a file cut short is not mended but refused
        pdf.processFile(path.c_str());
        const std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(pdf).getAllPages();
        if (all.size() != pages || pdf.anyWarnings())
            return false;
        for (QPDFPageObjectHelper page : all) {
            QPDFObjectHandle image = page.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
            if (!image.isStream())
                return false;
            QPDFObjectHandle dict = image.getDict();
            QPDFObjectHandle filter = dict.getKey("/Filter"), bits = dict.getKey("/BitsPerComponent");
            QPDFObjectHandle colours = dict.getKey("/ColorSpace");
            if (!bits.isInteger())
                return false;
            if (images == PdfImages::AsThePages) {
                if (!filter.isNameAndEquals("/DCTDecode") && !filter.isNameAndEquals("/CCITTFaxDecode") &&
                    !filter.isNameAndEquals("/FlateDecode"))
                    return false;
                continue;
            }
            // One form, or gray JPEG: each image of it.
            const PageForm form = images == PdfImages::GrayJpeg ? PageForm::Gray8
                                  : forms.Has(PageForm::Monochrome) ? PageForm::Monochrome
                                  : forms.Has(PageForm::Palette256) ? PageForm::Palette256
                                  : forms.Has(PageForm::Gray8)      ? PageForm::Gray8
                                                                    : PageForm::Colour24;
            const char* wanted = images == PdfImages::GrayJpeg        ? "/DCTDecode"
                                 : form == PageForm::Monochrome ? "/CCITTFaxDecode"
                                                                : "/FlateDecode";
            const bool indexed = colours.isArray();
            if (!filter.isNameAndEquals(wanted) || bits.getIntValue() != (form == PageForm::Monochrome ? 1 : 8) ||
                indexed != (form == PageForm::Palette256) ||
                (!indexed && !colours.isNameAndEquals(form == PageForm::Colour24 ? "/DeviceRGB" : "/DeviceGray")))
                return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace pdgconv
