// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_format.h"

#include "image/bmp_writer.h"
#include "image/jpeg_writer.h"
#include "image/png_writer.h"
#include "image/tiff_writer.h"
#include "image/raster_image.h"

#include <array>

namespace pdgconv {
namespace {

PageIntake BmpTakes(const FormatOptions& options)
{
    const BmpOptions& bmp = std::get<BmpOptions>(options);
    return {{FormOf(bmp.depth)}, bmp.threshold};
}

EncodedFile BmpFile(PreparedPage page, const FormatOptions&) { return EncodeBmp(std::move(page)); }

bool IsWholeBmp(const std::string& path, const FormatOptions& options)
{
    return IsWholeBmpFile(path, std::get<BmpOptions>(options).depth);
}

// Grayscale files: from a gray page's levels, or from colour rows as they
// are, with or without their unused byte.
PageIntake JpegTakes(const FormatOptions&) { return {{PageForm::Gray8, PageForm::Colour24, PageForm::Colour32}, {}}; }

EncodedFile JpegFile(PreparedPage page, const FormatOptions& options)
{
    return EncodeJpeg(std::move(page), std::get<JpegOptions>(options).quality);
}

bool IsWholeJpeg(const std::string& path, const FormatOptions& options)
{
    return IsWholeJpegFile(path, std::get<JpegOptions>(options).quality);
}

// Lossless files of the BMP file's pixels at its depth.
template <class Options>
PageIntake TakesTheBmpDepth(const FormatOptions& options)
{
    const Options& o = std::get<Options>(options);
    return {{FormOf(o.depth)}, o.threshold};
}

EncodedFile PngFile(PreparedPage page, const FormatOptions&) { return EncodePng(std::move(page)); }

bool IsWholePng(const std::string& path, const FormatOptions& options)
{
    return IsWholePngFile(path, std::get<PngOptions>(options).depth);
}

EncodedFile TiffFile(PreparedPage page, const FormatOptions&) { return EncodeTiff(std::move(page)); }

std::unique_ptr<BookWriter> TiffBook(const FormatOptions&, const std::string&) { return OpenTiffBook(); }

bool IsWholeTiff(const std::string& path, const FormatOptions& options)
{
    return IsWholeTiffFile(path, std::get<TiffOptions>(options).depth);
}

constexpr std::array kFormats = {
    OutputFormatInfo{OutputFormat::Bmp, "bmp", "BMP", ".bmp", true, true, std::nullopt, BmpTakes, BmpFile, nullptr,
                     IsWholeBmp},
    OutputFormatInfo{OutputFormat::Jpeg, "jpg", "JPG", ".jpg", true, false, OptionRange{1, 100, JpegOptions{}.quality},
                     JpegTakes, JpegFile, nullptr, IsWholeJpeg},
    OutputFormatInfo{OutputFormat::Png, "png", "PNG", ".png", false, true, std::nullopt, TakesTheBmpDepth<PngOptions>,
                     PngFile, nullptr, IsWholePng},
    OutputFormatInfo{OutputFormat::Tiff, "tiff", "TIFF", ".tif", false, true, std::nullopt, TakesTheBmpDepth<TiffOptions>,
                     TiffFile, TiffBook, IsWholeTiff},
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
    }
    return BmpOptions{bmpDepth, threshold};
}

} // namespace pdgconv
