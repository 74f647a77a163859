// SPDX-License-Identifier: GPL-3.0-or-later
// The module that has qpdf write a PDF book and judge one: built apart from
// the programs (lib/pdgconv/pdgconv-pdf.so) and loaded when a PDF is made.

#include "image/pdf_document.h"

// qpdf 11 asks its users to say they use no PointerHolder.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <string_view>
#include <stdexcept>
#include <sys/stat.h>

namespace pdgconv {
namespace {

constexpr const char* kOwnProfile = "/PdgconvOwnProfile"; // as the writer names a page's profile

// Hands the document's bytes to the book's file in pieces of a mebibyte:
// qpdf writes a few kilobytes at a time, a system call each (a tenth of a
// second in a book of 100 A4 JPEG pages).
class ToBook final : public Pipeline {
public:
    explicit ToBook(const PdfDocument& document) : Pipeline("book", nullptr), document_(document)
    {
        held_.reserve(kPiece);
    }
    void write(unsigned char const* data, size_t length) override
    {
        if (held_.size() + length > kPiece)
            Flush();
        if (length >= kPiece)
            document_.write({data, length});
        else
            held_.insert(held_.end(), data, data + length);
    }
    void finish() override { Flush(); }

private:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;
    void Flush()
    {
        if (!held_.empty())
            document_.write(held_);
        held_.clear();
    }
    const PdfDocument& document_;
    std::vector<std::uint8_t> held_;
};

// FNV-1a of 128 bits: fixed by its definition, for the file's identifier.
class Fnv128 {
public:
    void Add(std::string_view bytes)
    {
        for (const char c : bytes) {
            hash_ ^= static_cast<unsigned char>(c);
            hash_ *= kPrime;
        }
        hash_ ^= 0xFF; // where one part ends, so that parts do not run together
        hash_ *= kPrime;
    }
    std::string Bytes() const
    {
        std::string out(16, '\0');
        for (int i = 0; i < 16; ++i)
            out[std::size_t(i)] = char(static_cast<unsigned char>(hash_ >> (8 * (15 - i))));
        return out;
    }

private:
    using U128 = unsigned __int128;
    static constexpr U128 kPrime = (U128(1) << 88) + 0x13B;
    U128 hash_ = (U128(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
};

std::function<void(Pipeline*)> Provider(const PdfDocument& document, const Spooled& at)
{
    return [&document, at](Pipeline* out) {
        std::vector<unsigned char> bytes(at.length);
        if (!document.read(at.offset, bytes))
            throw std::runtime_error("Stream write error: the book's pages cannot be read back");
        out->write(bytes.data(), bytes.size());
        out->finish();
    };
}

QPDFObjectHandle ProfileStream(QPDF& pdf, const PdfDocument& document, const PdfDocument::Profile& p)
{
    QPDFObjectHandle profile = QPDFObjectHandle::newStream(&pdf);
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(p.components));
    profile.getDict().replaceKey("/Alternate", QPDFObjectHandle::newName(p.components == 1   ? "/DeviceGray"
                                                                         : p.components == 4 ? "/DeviceCMYK"
                                                                                             : "/DeviceRGB"));
    profile.replaceStreamData(Provider(document, p.bytes), QPDFObjectHandle::newName("/FlateDecode"),
                              QPDFObjectHandle::newNull());
    return profile;
}

void Write(const PdfDocument& document)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    // The file's identifier, from what it holds: each page's header, with
    // its image's fingerprint, and the title. qpdf's own deterministic one
    // hashes the whole file as it is written, a pass over every byte of the
    // book after its last page (an eighth of a 100-page JPEG book's time).
    Fnv128 identity;
    identity.Add(document.title);
    std::vector<QPDFObjectHandle> profiles(document.profiles.size());
    for (const PdfDocument::Page& p : document.pages) {
        double size[2] = {}, matrix[6] = {};
        int used = 0;
        char fingerprint[64] = {};
        if (std::sscanf(p.header.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %63s%n", &size[0], &size[1], &matrix[0],
                        &matrix[1], &matrix[2], &matrix[3], &matrix[4], &matrix[5], fingerprint, &used) != 9)
            throw std::runtime_error("A page of the book was not encoded whole");
        identity.Add(p.header);
        QPDFObjectHandle dict = QPDFObjectHandle::parse(p.header.substr(std::size_t(used)));
        if (!dict.isDictionary())
            throw std::runtime_error("A page of the book was not encoded whole");
        if (p.profile >= 0 && std::size_t(p.profile) < profiles.size()) {
            QPDFObjectHandle& profile = profiles[std::size_t(p.profile)];
            if (!profile.isInitialized())
                profile = ProfileStream(pdf, document, document.profiles[std::size_t(p.profile)]);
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
        image.replaceStreamData(Provider(document, p.image), filter, parms.isInitialized() ? parms : QPDFObjectHandle::newNull());
        char content[256];
        std::snprintf(content, sizeof content, "q %.6f %.6f %.6f %.6f %.6f %.6f cm /Im0 Do Q", matrix[0], matrix[1],
                      matrix[2], matrix[3], matrix[4], matrix[5]);
        char box[96];
        std::snprintf(box, sizeof box, "[0 0 %.4f %.4f]", size[0], size[1]);
        QPDFObjectHandle page = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox " + std::string(box) + " /Resources << /XObject << >> >> >>"));
        page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, std::string(content)));
        pages.addPage(page, false);
    }
    QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    // UTF-8 where the folder's name is, its bytes otherwise.
    info.replaceKey("/Title", document.titleIsUtf8 ? QPDFObjectHandle::newUnicodeString(document.title)
                                                   : QPDFObjectHandle::newString(document.title));
    info.replaceKey("/Producer", QPDFObjectHandle::newString("pdgconv"));
    pdf.getTrailer().replaceKey("/Info", info);
    const std::string permanent = identity.Bytes();
    QPDFObjectHandle ids = QPDFObjectHandle::newArray();
    ids.appendItem(QPDFObjectHandle::newString(permanent));
    ids.appendItem(QPDFObjectHandle::newString(permanent));
    pdf.getTrailer().replaceKey("/ID", ids);
    ToBook out(document);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&out);
    writer.setStreamDataMode(qpdf_s_preserve); // the images as encoded, never again
    // The first word of the identifier is ours (qpdf keeps a document's);
    // the second, which changes when a document is written again, is
    // qpdf's fixed one rather than a hash of the whole file: a new book is
    // no second version of anything.
    writer.setStaticID(true);
    writer.write();
    out.finish(); // whether or not qpdf has: what is held goes
}

std::string WriteDocument(const PdfDocument& document)
{
    try {
        Write(document);
        return {};
    } catch (const std::exception& e) {
        const std::string why = e.what();
        return why.empty() ? "the PDF file could not be written" : why;
    }
}

bool IsWhole(const std::string& path, PdfImages images, PageForms forms, std::size_t pages)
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
            const PageForm form = images == PdfImages::GrayJpeg          ? PageForm::Gray8
                                  : forms.Has(PageForm::Monochrome) ? PageForm::Monochrome
                                  : forms.Has(PageForm::Palette256) ? PageForm::Palette256
                                  : forms.Has(PageForm::Gray8)      ? PageForm::Gray8
                                                                    : PageForm::Colour24;
            const char* wanted = images == PdfImages::GrayJpeg    ? "/DCTDecode"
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

constexpr PdfDocumentModule kModule{WriteDocument, IsWhole};

} // namespace

extern "C" __attribute__((visibility("default"))) const PdfDocumentModule* pdgconv_pdf_document_module()
{
    return &kModule;
}

} // namespace pdgconv
