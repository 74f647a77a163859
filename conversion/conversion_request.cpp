#include "conversion_request.h"

#include "base/error.h"
#include "conversion/file_identity.h"
#include "conversion/output_path.h"
#include "decoding/described_image.h"
#include "image/gray_page.h"
#include "image/page_composition.h"
#include "image/raster_image.h"

#include <algorithm>
#include <memory>

namespace pdgconv {

WhiteRule RuleFor(const WhiteThreshold& threshold, const std::function<GrayHistogram()>& histogram)
{
    switch (threshold.kind) {
    case WhiteThreshold::Kind::PureWhite: return {};
    case WhiteThreshold::Kind::Level: return {threshold.level};
    case WhiteThreshold::Kind::Automatic: return {OtsuThreshold(histogram())};
    }
    return {};
}

PixelDepth WorkingDepth(const ConversionRequest& request)
{
    const auto* bmp = std::get_if<BmpOptions>(&request.options);
    return bmp ? bmp->depth : PixelDepth::Depth24Bit;
}

FormatOptions OptionsFor(OutputFormat format, PixelDepth bmpDepth, std::uint8_t quality, const WhiteThreshold& threshold)
{
    switch (format) {
    case OutputFormat::Bmp: return BmpOptions{bmpDepth, threshold};
    case OutputFormat::Jpeg: return JpegOptions{quality};
    }
    return BmpOptions{bmpDepth, threshold};
}

std::string OutputFor(const std::string& source, const ConversionRequest& request)
{
    std::string output = OutputPathFor(source, request.destination, request.Format());
    // A page written over its own file would be lost with the first byte.
    if (SameFile(output, source))
        throw Error(OverwritesSourceMessage(output, source));
    return output;
}

void WritePage(RasterImage& page, const std::string& output, const ConversionRequest& request)
{
    SaveWhole(output, [&] { return InfoOf(request.Format()).encode(page, request); });
}

ConvertedPage ConvertPage(const std::string& source, const ConversionRequest& request)
{
    return ConvertPage(source, OutputFor(source, request), request);
}

ConvertedPage ConvertPage(const std::string& source, std::string output, const ConversionRequest& request)
{
    ConvertedPage converted{std::move(output), {}, 1};
    RasterImage page;
    {
        DecodedPage file = DecodePageFile(source);
        converted.pagesInFile = file.pagesInFile;
        DescribedImage decoded(std::move(file.pixels));
        const PixelDepth depth = WorkingDepth(request);
        const OutputFormatInfo& format = InfoOf(request.Format());
        if (format.encodeGray && depth != PixelDepth::DepthMonochrome && HoldsOnlyGrays(decoded.Bitmap())) {
            // A gray page is encoded from its levels: no 24-bit form is made.
            converted.file = format.encodeGray(GrayPage(decoded.Bitmap()), request);
            return converted;
        }
        if (std::optional<EncodedFile> file = format.encodeDecoded(decoded, request)) {
            converted.file = std::move(*file);
            return converted;
        }
        const auto* bmp = std::get_if<BmpOptions>(&request.options);
        if (depth == PixelDepth::DepthMonochrome && bmp && bmp->threshold.kind != WhiteThreshold::Kind::PureWhite) {
            // A threshold judges gray levels: the page's are worked out once,
            // for its histogram and its black and white.
            const GrayPage gray(decoded.Bitmap());
            const WhiteRule rule = RuleFor(bmp->threshold, [&] { return gray.Histogram(); });
            page = gray.Monochrome(*rule.threshold);
        } else {
            page = ComposePage(decoded.Bitmap(), depth);
        }
    } // the decoded page goes before the file is encoded
    converted.file = InfoOf(request.Format()).encode(page, request);
    return converted;
}

int Convert(const std::string& source, const ConversionRequest& request)
{
    ConvertedPage converted = ConvertPage(source, request);
    SaveWhole(converted.output, std::move(converted.file));
    return converted.pagesInFile;
}

} // namespace pdgconv
