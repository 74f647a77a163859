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

// Where each page's image lies in the spool, and how to read it.
struct SpooledPage {
    std::uint64_t offset = 0;
    std::size_t length = 0;
    std::int32_t width = 0, height = 0;
    PageForm form = PageForm::Monochrome;
    bool jpeg = false;
    Resolution resolution;
};

// Hands the document's bytes to the file being saved.
class ToSaveFile final : public Pipeline {
public:
    explicit ToSaveFile(SaveFile& file) : Pipeline("saved file", nullptr), file_(file) {}
    void write(unsigned char const* data, size_t length) override { file_.Write({data, length}); }
    void finish() override {}

private:
    SaveFile& file_;
};

// A page's rows compressed with zlib as they are read, each as the PDF
// image holds it: indices, or red, green, blue.
std::vector<std::uint8_t> Flated(const PreparedPage& page)
{
    z_stream z{};
    if (deflateInit(&z, 6) != Z_OK)
        throw Error("Out of system resources");
    std::vector<std::uint8_t> out, row;
    std::uint8_t chunk[65536];
    const bool colour = page.Form() == PageForm::Colour24;
    const std::size_t rowBytes = std::size_t(page.Width()) * (colour ? 3 : 1);
    row.resize(rowBytes);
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
            if (colour)
                SwapRedAndBlueRow(given, row.data(), page.Width());
            else
                std::memcpy(row.data(), given, rowBytes);
            z.next_in = row.data();
            z.avail_in = uInt(rowBytes);
            pump(Z_NO_FLUSH);
        }
    });
    pump(Z_FINISH);
    deflateEnd(&z);
    return out;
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

class PdfBook final : public BookWriter {
public:
    explicit PdfBook(std::string title) : title_(std::move(title)) {}

    void AddPage(BookPage page, SaveFile& file) override
    {
        if (page.width <= 0 || page.height <= 0 || page.bytes.empty())
            throw Error("A page of a book has no size");
        if (page.form != PageForm::Monochrome && page.form != PageForm::Palette256 && page.form != PageForm::Colour24 &&
            page.form != PageForm::Gray8)
            throw Error("A PDF page is made from black and white, 256 colours, 24-bit colour or a JPEG file");
        // The pages wait beside the book, on its disk, not in memory.
        if (!spool_)
            spool_ = std::make_unique<SaveFile>(file.Place());
        SpooledPage spooled{spooled_, page.bytes.size(), page.width, page.height, page.form, page.form == PageForm::Gray8,
                            page.resolution.value_or(Resolution{kAssumedDotsPerInch, kAssumedDotsPerInch})};
        spool_->WriteAt(spooled_, page.bytes);
        spooled_ += page.bytes.size();
        pages_.push_back(spooled);
    }

    void Finish(SaveFile& file) override
    {
        if (pages_.empty())
            throw Error("A book has no pages");
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper document(pdf);
        std::string palette;
        for (const ColorEntry& c : Palette256())
            palette += {char(c.red), char(c.green), char(c.blue)};
        for (const SpooledPage& p : pages_) {
            QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
            QPDFObjectHandle dict = image.getDict();
            dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
            dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
            dict.replaceKey("/Width", QPDFObjectHandle::newInteger(p.width));
            dict.replaceKey("/Height", QPDFObjectHandle::newInteger(p.height));
            QPDFObjectHandle filter, parms = QPDFObjectHandle::newNull();
            if (p.jpeg) {
                dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
                dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
                filter = QPDFObjectHandle::newName("/DCTDecode");
            } else if (p.form == PageForm::Monochrome) {
                dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
                dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
                filter = QPDFObjectHandle::newName("/CCITTFaxDecode");
                parms = QPDFObjectHandle::parse("<< /K -1 /Columns " + std::to_string(p.width) + " /Rows " +
                                                std::to_string(p.height) + " >>");
            } else if (p.form == PageForm::Palette256) {
                QPDFObjectHandle indexed = QPDFObjectHandle::newArray();
                indexed.appendItem(QPDFObjectHandle::newName("/Indexed"));
                indexed.appendItem(QPDFObjectHandle::newName("/DeviceRGB"));
                indexed.appendItem(QPDFObjectHandle::newInteger(255));
                indexed.appendItem(QPDFObjectHandle::newString(palette));
                dict.replaceKey("/ColorSpace", indexed);
                dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
                filter = QPDFObjectHandle::newName("/FlateDecode");
            } else {
                dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
                dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
                filter = QPDFObjectHandle::newName("/FlateDecode");
            }
            const SaveFile* spool = spool_.get();
            image.replaceStreamData(
                [spool, p](Pipeline* out) {
                    std::vector<unsigned char> bytes(p.length);
                    if (spool->ReadAt(p.offset, bytes) != bytes.size())
                        throw Error("Stream write error: the book's pages cannot be read back");
                    out->write(bytes.data(), bytes.size());
                    out->finish();
                },
                filter, parms);
            // The page's size in points, from its resolution.
            const double width = p.width / p.resolution.x * 72, height = p.height / p.resolution.y * 72;
            char content[128];
            std::snprintf(content, sizeof content, "q %.4f 0 0 %.4f 0 0 cm /Im0 Do Q", width, height);
            char box[96];
            std::snprintf(box, sizeof box, "[0 0 %.4f %.4f]", width, height);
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
    std::string title_;
    std::unique_ptr<SaveFile> spool_; // never committed: it goes with the writer
    std::uint64_t spooled_ = 0;
    std::vector<SpooledPage> pages_;
};

} // namespace

BookPage PdfPageOf(PreparedPage page, std::optional<std::uint8_t> jpegQuality)
{
    if (page.IsEmpty())
        throw Error("A page of a book has no size");
    BookPage encoded{jpegQuality ? PageForm::Gray8 : page.Form(), page.Width(), page.Height(), page.PageResolution(), {}};
    if (jpegQuality)
        encoded.bytes = EncodeJpeg(std::move(page), *jpegQuality).bytes;
    else if (page.Form() == PageForm::Monochrome)
        encoded.bytes = Group4Of(std::move(page));
    else if (page.Form() == PageForm::Palette256 || page.Form() == PageForm::Colour24)
        encoded.bytes = Flated(page);
    else
        throw Error("A PDF page is made from black and white, 256 colours, 24-bit colour or a JPEG file");
    return encoded;
}

std::unique_ptr<BookWriter> OpenPdfBook(const std::string& title) { return std::make_unique<PdfBook>(title); }

bool IsWholePdfFile(const std::string& path, std::optional<PageForm> form, std::size_t pages)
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
        const char* filter = !form                          ? "/DCTDecode"
                             : *form == PageForm::Monochrome ? "/CCITTFaxDecode"
                                                              : "/FlateDecode";
        const int bits = form == PageForm::Monochrome ? 1 : 8;
        for (QPDFPageObjectHelper page : all) {
            QPDFObjectHandle image = page.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
            if (!image.isStream())
                return false;
            QPDFObjectHandle dict = image.getDict();
            QPDFObjectHandle colours = dict.getKey("/ColorSpace");
            const bool indexed = colours.isArray();
            if (!dict.getKey("/Filter").isNameAndEquals(filter) || !dict.getKey("/BitsPerComponent").isInteger() ||
                dict.getKey("/BitsPerComponent").getIntValue() != bits ||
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
