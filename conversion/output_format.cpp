#include "output_format.h"

#include "conversion/conversion_request.h"
#include "image/jpeg_writer.h"
#include "image/page_composition.h"
#include "image/raster_image.h"

#include <array>

namespace pdgconv {
namespace {

void WriteBmp(RasterImage& page, const std::string& path, const ConversionRequest& request)
{
    if (page.Depth() != request.bmpDepth) {
        const WhiteRule rule = RuleFor(request.threshold, [&] { return HistogramOf(page); });
        page.SetDepth(request.bmpDepth, rule);
    }
    page.SaveBmp(path);
}

void WriteJpeg(RasterImage& page, const std::string& path, const ConversionRequest& request)
{
    WriteJpegFile(page, path, request.quality);
}

void WriteGrayJpeg(const GrayPage& page, const std::string& path, const ConversionRequest& request)
{
    WriteJpegFile(page, path, request.quality);
}

constexpr std::array kFormats = {
    OutputFormatInfo{OutputFormat::Bmp, "bmp", "BMP", ".bmp", true, false, WriteBmp, nullptr},
    OutputFormatInfo{OutputFormat::Jpeg, "jpg", "JPG", ".jpg", false, true, WriteJpeg, WriteGrayJpeg},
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
