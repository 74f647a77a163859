// SPDX-License-Identifier: GPL-3.0-or-later
// The module that has qpdf judge a PDF book whole: built apart from the
// programs (lib/pdgconv/pdgconv-pdf.so) and loaded when a PDF is judged.

#include "image/pdf_document.h"

// qpdf 11 asks its users to say they use no PointerHolder.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <sys/stat.h>

namespace pdgconv {
namespace {

// Opens the file with qpdf and compares the page count, the record of what it was made of and each
// page's image dictionary with what PdfBook writes. The first mismatch ends it with false.
bool IsWhole(const std::string& path, PdfImages images, PageForms forms, std::size_t pages, const std::string* madeOf)
{
    struct stat st {};
    // A missing path or a folder is simply not a whole book; qpdf never sees it.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    try {
        QPDF pdf;
        // Warnings are kept from being printed but still counted, and anyWarnings below turns them
        // into a refusal.
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(false); // a file cut short is not mended but refused
        pdf.processFile(path.c_str());
        const std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(pdf).getAllPages();
        if (all.size() != pages || pdf.anyWarnings())
            return false;
        QPDFObjectHandle made = pdf.getTrailer().getKey("/Info").getKey(std::string("/") + kMadeOfKey);
        // Null when only the form matters, as from IsWholePdfFile. Otherwise the text must equal
        // the pages' lines joined by newlines, in page order, just as AddPage gathers them.
        if (madeOf && (!made.isString() || made.getStringValue() != *madeOf))
            return false;
        for (QPDFPageObjectHelper page : all) {
            // AddPage names every page's image /Im0, so a PDF that names its images otherwise is
            // refused.
            QPDFObjectHandle image = page.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
            if (!image.isStream())
                return false;
            QPDFObjectHandle dict = image.getDict();
            QPDFObjectHandle filter = dict.getKey("/Filter"), bits = dict.getKey("/BitsPerComponent");
            QPDFObjectHandle colours = dict.getKey("/ColorSpace");
            if (!bits.isInteger())
                return false;
            // Pages kept as they were may differ in depth and colour space, so only the filter is
            // held to the writer's three.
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
            // Gray8 in OfForms, for example, needs /FlateDecode, 8 bits and /DeviceGray;
            // Palette256 needs an array as colour space, which IndexedOver writes.
            if (!filter.isNameAndEquals(wanted) || bits.getIntValue() != (form == PageForm::Monochrome ? 1 : 8) ||
                indexed != (form == PageForm::Palette256) ||
                (!indexed && !colours.isNameAndEquals(form == PageForm::Colour24 ? "/DeviceRGB" : "/DeviceGray")))
                return false;
        }
        return true;
    } catch (const std::exception&) {
        // qpdf throws on a file it cannot parse; caught here, that means not whole, and no
        // exception reaches the program.
        return false;
    }
}

constexpr PdfDocumentModule kModule{IsWhole};

} // namespace

// C linkage keeps the name unmangled, so that dlsym finds it by kPdfDocumentModuleEntry.
extern "C" __attribute__((visibility("default"))) const PdfDocumentModule* pdgconv_pdf_document_module()
{
    return &kModule;
}

} // namespace pdgconv
