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
namespace {

// A BMP file's pixel array composed from the decoded page a band at a time
// as it is written, bottom band first as the file holds them: no page at the
// file's depth is ever made, only the decoded page is held.
class ComposedRows final : public FileBody {
public:
    ComposedRows(DescribedImage decoded, PixelDepth depth) : decoded_(std::move(decoded)), depth_(depth) {}

    void WriteTo(SaveFile& file) const override
    {
        const ClipboardBitmap& page = decoded_.Bitmap();
        for (std::int32_t end = page.height; end > 0; end -= kBandRows) {
            const std::int32_t top = std::max(0, end - kBandRows);
            file.Write(ComposeRows(page, top, end - top, depth_).Pixels());
        }
    }

private:
    DescribedImage decoded_;
    PixelDepth depth_;
};

} // namespace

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
    return InfoOf(request.format).hasBitFormat ? request.bmpDepth : PixelDepth::Depth24Bit;
}

std::string OutputFor(const std::string& source, const ConversionRequest& request)
{
    std::string output = OutputPathFor(source, request.destination, request.format);
    // A page written over its own file would be lost with the first byte.
    if (SameFile(output, source))
        throw Error(OverwritesSourceMessage(output, source));
    return output;
}

void WritePage(RasterImage& page, const std::string& output, const ConversionRequest& request)
{
    SaveWhole(output, [&] { return InfoOf(request.format).encode(page, request); });
}

ConvertedPage ConvertPage(const std::string& source, const ConversionRequest& request)
{
    ConvertedPage converted{OutputFor(source, request), {}, 1};
    RasterImage page;
    {
        DecodedPage file = DecodePageFile(source);
        converted.pagesInFile = file.pagesInFile;
        DescribedImage decoded(std::move(file.image));
        const PixelDepth depth = WorkingDepth(request);
        const OutputFormatInfo& format = InfoOf(request.format);
        if (format.encodeGray && depth != PixelDepth::DepthMonochrome && IsGrayRamp(decoded.Bitmap())) {
            // A gray page is encoded from its own rows: no 24-bit form is made.
            converted.file = format.encodeGray(GrayPage(decoded.Bitmap()), request);
            return converted;
        }
        const ClipboardBitmap& bitmap = decoded.Bitmap();
        if (request.format == OutputFormat::Bmp && depth != PixelDepth::DepthMonochrome &&
            bitmap.bits.size() <= BmpFileSize(bitmap.width, bitmap.height, depth)) {
            // The rows are made as they are written, and the decoded page is
            // what is held meanwhile: the smaller of the two. A colour page
            // going to 256 colours is mapped first instead.
            if (bitmap.width > 0 && bitmap.height > 0) {
                converted.file.bytes = BmpHeaders(bitmap.width, bitmap.height, depth);
                converted.file.body = std::make_unique<ComposedRows>(std::move(decoded), depth);
            }
            return converted;
        }
        if (depth == PixelDepth::DepthMonochrome && request.threshold.kind != WhiteThreshold::Kind::PureWhite) {
            // A threshold judges gray levels: the page's are worked out once,
            // for its histogram and its black and white.
            const GrayPage gray(decoded.Bitmap());
            const WhiteRule rule = RuleFor(request.threshold, [&] { return gray.Histogram(); });
            page = gray.Monochrome(*rule.threshold);
        } else {
            page = ComposePage(decoded.Bitmap(), depth);
        }
    } // the decoded page goes before the file is encoded
    converted.file = InfoOf(request.format).encode(page, request);
    return converted;
}

int Convert(const std::string& source, const ConversionRequest& request)
{
    const ConvertedPage converted = ConvertPage(source, request);
    SaveWhole(converted.output, converted.file);
    return converted.pagesInFile;
}

} // namespace pdgconv
