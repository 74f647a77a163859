// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_format.h"

#include "image/bmp_writer.h"
#include "image/jpeg_writer.h"
#include "image/pdf_writer.h"
#include "image/png_writer.h"
#include "image/tiff_writer.h"
#include "image/raster_image.h"

#include <array>

namespace pdgconv {
namespace {

// The formats of bit formats (BMP itself, and the lossless files): the
// forms of the bits, made black and white by the threshold; their files
// need only the page; a whole one is judged by the forms.
template <class Options>
PageIntake TakesTheBits(const FormatOptions& options)
{
    // std::get throws std::bad_variant_access when the variant holds another format's options, so
    // the functions of a table row must be given the options of that row's format.
    const Options& o = std::get<Options>(options);
    // The threshold is handed on whatever the bits are. PreparePage reads it only when it makes a
    // page black and white outside the as-the-page case.
    return {FormsOf(o.bits), o.threshold, o.bits == PageBits::AsThePage};
}

// Fits a writer that needs nothing but the page to the table's `encode` signature. The writer is a
// template argument because a plain function pointer can carry no captured state.
template <EncodedFile (*Encode)(PreparedPage)>
EncodedFile FileOf(PreparedPage page, const FormatOptions&)
{
    return Encode(std::move(page));
}

// For formats of one page a file: any count but 1 is refused before the path is looked at.
template <class Options, bool (*IsWhole)(const std::string&, PageForms)>
bool IsWholeAtBits(const std::string& path, const FormatOptions& options, std::size_t pages)
{
    return pages == 1 && IsWhole(path, FormsOf(std::get<Options>(options).bits));
}

// Grayscale files: from a gray page's levels, or from colour rows as they
// are, with or without their unused byte.
PageIntake JpegTakes(const FormatOptions&) { return {{PageForm::Gray8, PageForm::Colour24, PageForm::Colour32}, {}}; }

EncodedFile JpegFile(PreparedPage page, const FormatOptions& options)
{
    return EncodeJpeg(std::move(page), std::get<JpegOptions>(options).quality);
}

// The options' quality is part of the question, so the writer's check is told which quality the
// file should have.
bool IsWholeJpeg(const std::string& path, const FormatOptions& options, std::size_t pages)
{
    return pages == 1 && IsWholeJpegFile(path, std::get<JpegOptions>(options).quality);
}

BookPage TiffBookPage(PreparedPage page, const FormatOptions&) { return TiffPageOf(std::move(page)); }
// Both arguments go unused: a TIFF book is opened without its title or options.
std::unique_ptr<BookWriter> TiffBook(const FormatOptions&, const std::string&) { return OpenTiffBook(); }
bool IsWholeTiffBookOf(const std::string& path, const FormatOptions& options, std::span<const std::string> madeOf)
{
    return IsWholeTiffBook(path, FormsOf(std::get<TiffOptions>(options).bits), madeOf);
}
bool IsWholeTiff(const std::string& path, const FormatOptions& options, std::size_t pages)
{
    // The page count goes on to the writer's check, where the one-page formats insist on 1, since
    // a TIFF file may hold several pages.
    return IsWholeTiffFile(path, FormsOf(std::get<TiffOptions>(options).bits), pages);
}

// PDF books: the bit formats, or gray JPEG pages at a quality.
PageIntake PdfTakes(const FormatOptions& options)
{
    // A given JPEG quality wins over the bits: with Monochrome and a quality of 75 the page is
    // taken in the JPEG writer's forms, and bits and threshold have no say. The test is for
    // presence, so a quality of 0 counts as given.
    return std::get<PdfOptions>(options).jpegQuality ? JpegTakes(options) : TakesTheBits<PdfOptions>(options);
}
BookPage PdfBookPage(PreparedPage page, const FormatOptions& options)
{
    const PdfOptions& o = std::get<PdfOptions>(options);
    // Must come before the page is moved into PdfPageOf. The one number serves both directions.
    if (o.dotsPerInch)
        page.SetResolution(Resolution{*o.dotsPerInch, *o.dotsPerInch});
    return PdfPageOf(std::move(page), o.jpegQuality);
}
// As the page, a page's own coded image goes as it is where a PDF holds it.
std::optional<BookPage> PdfCodedPage(const CodedImage& image, const PagePixels& decoded,
                                     const std::optional<Resolution>& resolution, const FormatOptions& options)
{
    const PdfOptions& o = std::get<PdfOptions>(options);
    // Coded bytes are kept only where the options ask for neither a fixed depth nor gray JPEG, as
    // either needs the page encoded anew. Returning none sends the caller to the ordinary path of
    // preparing and encoding.
    if (o.bits != PageBits::AsThePage || o.jpegQuality)
        return std::nullopt;
    // With 300 dots per inch given, the page gets 300 by 300 even if its file states otherwise;
    // with none given, the file's own resolution is passed on, which may itself be absent.
    return PdfPageAsCoded(image, decoded, o.dotsPerInch ? Resolution{*o.dotsPerInch, *o.dotsPerInch} : resolution);
}
std::unique_ptr<BookWriter> PdfBook(const FormatOptions& options, const std::string& title)
{
    return OpenPdfBook(title, std::get<PdfOptions>(options).author);
}
// Tests the JPEG quality before the bits, the same precedence as PdfTakes. The two must agree, or
// a finished PDF would be checked for images of a kind its pages were not written in.
PdfImages PdfImagesOf(const PdfOptions& o)
{
    return o.jpegQuality ? PdfImages::GrayJpeg : o.bits == PageBits::AsThePage ? PdfImages::AsThePages : PdfImages::OfForms;
}
bool IsWholePdf(const std::string& path, const FormatOptions& options, std::size_t pages)
{
    const PdfOptions& o = std::get<PdfOptions>(options);
    return IsWholePdfFile(path, PdfImagesOf(o), FormsOf(o.bits), pages);
}
bool IsWholePdfBookOf(const std::string& path, const FormatOptions& options, std::span<const std::string> madeOf)
{
    const PdfOptions& o = std::get<PdfOptions>(options);
    return IsWholePdfBook(path, PdfImagesOf(o), FormsOf(o.bits), madeOf);
}

// The initializers go by position, and several neighbouring members are pointers that may be null,
// so keep to the order of OutputFormatInfo. A null marks something the format does not do: test
// `encode`, `bookPage`, `codedBookPage`, `openBook` and `isWholeBook` before calling them. The
// order of the rows is also the window's order, and the first row is what InfoOf falls back to.
constexpr std::array kFormats = {
    OutputFormatInfo{OutputFormat::Bmp, "bmp", "BMP", ".bmp", true, true, false, std::nullopt, TakesTheBits<BmpOptions>,
                     FileOf<EncodeBmp>, nullptr, nullptr, nullptr, IsWholeAtBits<BmpOptions, IsWholeBmpFile>, nullptr},
    OutputFormatInfo{OutputFormat::Jpeg, "jpg", "JPG", ".jpg", true, false, false, OptionRange{1, 100, JpegOptions{}.quality},
                     JpegTakes, JpegFile, nullptr, nullptr, nullptr, IsWholeJpeg, nullptr},
    OutputFormatInfo{OutputFormat::Png, "png", "PNG", ".png", false, true, true, std::nullopt, TakesTheBits<PngOptions>,
                     FileOf<EncodePng>, nullptr, nullptr, nullptr, IsWholeAtBits<PngOptions, IsWholePngFile>, nullptr},
    OutputFormatInfo{OutputFormat::Tiff, "tiff", "TIFF", ".tif", false, true, true, std::nullopt, TakesTheBits<TiffOptions>,
                     FileOf<EncodeTiff>, TiffBookPage, nullptr, TiffBook, IsWholeTiff, IsWholeTiffBookOf},
    OutputFormatInfo{OutputFormat::Pdf, "pdf", "PDF", ".pdf", false, true, true, OptionRange{1, 100, JpegOptions{}.quality},
                     PdfTakes, nullptr, PdfBookPage, PdfCodedPage, PdfBook, IsWholePdf, IsWholePdfBookOf},
};

} // namespace

// The span views a constant with static lifetime, so it and references into it stay valid for the
// whole run.
std::span<const OutputFormatInfo> OutputFormats() { return kFormats; }

std::string SettingsText(OutputFormat format, const FormatOptions& options)
{
    // These words become part of the text a book keeps, so changing one makes books already
    // written count as out of date.
    const auto bits = [](PageBits b) {
        switch (b) {
        case PageBits::Monochrome: return "mono";
        case PageBits::Palette256: return "256";
        case PageBits::Colour24: return "24";
        case PageBits::Gray: return "gray";
        case PageBits::AsThePage: return "page";
        }
        return "";
    };
    // Returns std::string throughout because a lambda has one return type and the level is a
    // number turned to text: level 128 gives "128".
    const auto threshold = [](const WhiteThreshold& t) {
        switch (t.kind) {
        case WhiteThreshold::Kind::PureWhite: return std::string("pure");
        case WhiteThreshold::Kind::Level: return std::to_string(t.level);
        case WhiteThreshold::Kind::Automatic: return std::string("auto");
        }
        return std::string();
    };
    std::string text(InfoOf(format).name);
    // The name comes from `format` but the settings from whichever struct the variant holds, so
    // the two must match. Default PNG options give "png bits=page threshold=pure", default JPEG
    // options "jpg quality=50".
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, JpegOptions>) {
                text += " quality=" + std::to_string(o.quality);
            } else {
                text += std::string(" bits=") + bits(o.bits) + " threshold=" + threshold(o.threshold);
                if constexpr (std::is_same_v<T, PdfOptions>) {
                    // Absent values are spelt out as "none" and "file", so that setting one later
                    // changes the text.
                    text += " jpeg=" + (o.jpegQuality ? std::to_string(*o.jpegQuality) : std::string("none"));
                    text += " dpi=" + (o.dotsPerInch ? std::to_string(*o.dotsPerInch) : std::string("file"));
                    text += " author=" + o.author + " title=" + o.givenTitle;
                }
            }
        },
        options);
    return text;
}

// A linear search of the table; the reference returned points into it and never dangles.
const OutputFormatInfo& InfoOf(OutputFormat format)
{
    for (const OutputFormatInfo& info : kFormats)
        if (info.format == format)
            return info;
    // Reached only by a value that has no row; the first row, BMP, stands in so that there is
    // something to refer to.
    return kFormats[0];
}

FormatOptions OptionsFor(OutputFormat format, std::optional<PageBits> bits, std::uint8_t quality,
                         const WhiteThreshold& threshold)
{
    // With no bits given, PNG, TIFF and PDF write each page as its own kind, while BMP, which does
    // not offer that, falls to monochrome.
    const PageBits given = bits.value_or(InfoOf(format).offersPageBits ? PageBits::AsThePage : PageBits::Monochrome);
    switch (format) {
    case OutputFormat::Bmp: return BmpOptions{given, threshold};
    // JPEG takes the quality alone; bits and threshold are dropped here, as the quality is by the
    // other formats.
    case OutputFormat::Jpeg: return JpegOptions{quality};
    case OutputFormat::Png: return PngOptions{given, threshold};
    case OutputFormat::Tiff: return TiffOptions{given, threshold};
    // A PDF book's pages are gray JPEG only when the command line asks.
    case OutputFormat::Pdf: return PdfOptions{given, threshold, std::nullopt};
    }
    // Reached only by a value outside the enumeration; BMP matches the fallback of InfoOf.
    return BmpOptions{given, threshold};
}

} // namespace pdgconv
