#include "output_format.h"

#include "conversion/conversion_request.h"
#include "image/jpeg_writer.h"
#include "image/page_composition.h"
#include "image/raster_image.h"
#include "image/save_file.h"

#include <array>

namespace pdgconv {
namespace {

EncodedFile EncodeBmp(RasterImage& page, const ConversionRequest& request)
{
    if (page.Depth() != request.bmpDepth) {
        const WhiteRule rule = RuleFor(request.threshold, [&] { return HistogramOf(page); });
        page.SetDepth(request.bmpDepth, rule);
    }
    return std::move(page).EncodeBmp();
}

EncodedFile EncodeColourJpeg(RasterImage& page, const ConversionRequest& request)
{
    return EncodeJpeg(page, request.quality);
}

EncodedFile EncodeGrayJpeg(const GrayPage& page, const ConversionRequest& request)
{
    return EncodeJpeg(page, request.quality);
}

constexpr std::array kFormats = {
    OutputFormatInfo{OutputFormat::Bmp, "bmp", "BMP", ".bmp", true, false, EncodeBmp, nullptr},
    OutputFormatInfo{OutputFormat::Jpeg, "jpg", "JPG", ".jpg", false, true, EncodeColourJpeg, EncodeGrayJpeg},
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

} // namespace pdgconv
