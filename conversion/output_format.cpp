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

// The formats at the BMP writer's depths (BMP itself, and the lossless
// files of its pixels): the one form of the depth, made black and white by
// the threshold; their files need only the page; a whole one is judged at
// the depth.
template <class Options>
PageIntake TakesTheBmpDepth(const FormatOptions& options)
{
    const Options& o = std::get<Options>(options);
    return {{FormOf(o.depth)}, o.threshold};
}

template <EncodedFile (*Encode)(PreparedPage)>
EncodedFile FileOf(PreparedPage page, const FormatOptions&)
{
    return Encode(std::move(page));
}

template <class Options, bool (*IsWhole)(const std::string&, PixelDepth)>
bool IsWholeAtDepth(const std::string& path, const FormatOptions& options, std::size_t pages)
{
    return pages == 1 && IsWhole(path, std::get<Options>(options).depth);
}

// Grayscale files: from a gray page's levels, or from colour rows as they
// are, with or without their unused byte.
PageIntake JpegTakes(const FormatOptions&) { return {{PageForm::Gray8, PageForm::Colour24, PageForm::Colour32}, {}}; }

EncodedFile JpegFile(PreparedPage page, const FormatOptions& options)
{
    return EncodeJpeg(std::move(page), std::get<JpegOptions>(options).quality);
}

bool IsWholeJpeg(const std::string& path, const FormatOptions& options, std::size_t pages)
{
    return pages == 1 && IsWholeJpegFile(path, std::get<JpegOptions>(options).quality);
}

BookPage TiffBookPage(PreparedPage page, const FormatOptions&) { return TiffPageOf(std::move(page)); }
std::unique_ptr<BookWriter> TiffBook(const FormatOptions&, const std::string&) { return OpenTiffBook(); }
bool IsWholeTiff(const std::string& path, const FormatOptions& options, std::size_t pages)
{
    return IsWholeTiffFile(path, std::get<TiffOptions>(options).depth, pages);
}

// PDF books: the BMP writer's depths, or gray JPEG pages at a quality.
PageIntake PdfTakes(const FormatOptions& options)
{
    return std::get<PdfOptions>(options).jpegQuality ? JpegTakes(options) : TakesTheBmpDepth<PdfOptions>(options);
}
BookPage PdfBookPage(PreparedPage page, const FormatOptions& options)
{
    return PdfPageOf(std::move(page), std::get<PdfOptions>(options).jpegQuality);
}
std::unique_ptr<BookWriter> PdfBook(const FormatOptions&, const std::string& title) { return OpenPdfBook(title); }
bool IsWholePdf(const std::string& path, const FormatOptions& options, std::size_t pages)
{
    const PdfOptions& o = std::get<PdfOptions>(options);
    return IsWholePdfFile(path, o.jpegQuality ? std::nullopt : std::optional(FormOf(o.depth)), pages);
}

constexpr std::array kFormats = {
    OutputFormatInfo{OutputFormat::Bmp, "bmp", "BMP", ".bmp", true, true, std::nullopt, TakesTheBmpDepth<BmpOptions>,
                     FileOf<EncodeBmp>, nullptr, nullptr, IsWholeAtDepth<BmpOptions, IsWholeBmpFile>},
    OutputFormatInfo{OutputFormat::Jpeg, "jpg", "JPG", ".jpg", true, false, OptionRange{1, 100, JpegOptions{}.quality},
                     JpegTakes, JpegFile, nullptr, nullptr, IsWholeJpeg},
    OutputFormatInfo{OutputFormat::Png, "png", "PNG", ".png", false, true, std::nullopt, TakesTheBmpDepth<PngOptions>,
                     FileOf<EncodePng>, nullptr, nullptr, IsWholeAtDepth<PngOptions, IsWholePngFile>},
    OutputFormatInfo{OutputFormat::Tiff, "tiff", "TIFF", ".tif", false, true, std::nullopt, TakesTheBmpDepth<TiffOptions>,
                     FileOf<EncodeTiff>, TiffBookPage, TiffBook, IsWholeTiff},
    OutputFormatInfo{OutputFormat::Pdf, "pdf", "PDF", ".pdf", false, true, OptionRange{1, 100, JpegOptions{}.quality},
                     PdfTakes, nullptr, PdfBookPage, PdfBook, IsWholePdf},
};

} // namespace

std::span<const OutputFormatInfo> OutputFormats() { return kFormats; }

const OutputFormatInfo& InfoOf(OutputFormat format)
{
    for (const OutputFormatInfo& info : kFormats)
        if (info.format == format)
            return info;
    return kFormats[0];
}

FormatOptions OptionsFor(OutputFormat format, PixelDepth bmpDepth, std::uint8_t quality, const WhiteThreshold& threshold)
{
    switch (format) {
    case OutputFormat::Bmp: return BmpOptions{bmpDepth, threshold};
    case OutputFormat::Jpeg: return JpegOptions{quality};
    case OutputFormat::Png: return PngOptions{bmpDepth, threshold};
    case OutputFormat::Tiff: return TiffOptions{bmpDepth, threshold};
    // A PDF book's pages are gray JPEG only when the command line asks.
    case OutputFormat::Pdf: return PdfOptions{bmpDepth, threshold, std::nullopt};
    }
    return BmpOptions{bmpDepth, threshold};
}

} // namespace pdgconv
